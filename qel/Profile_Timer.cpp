/*
 * Takes snapshots of the process's resource usage and the time of day, and works out differences
 * between them. start() fills the begin record, while a successful stop() moves the end record to
 * last and stores a new end. elapsed_time() then measures from begin to end, but elapsed_rusage()
 * from last to end.
 */
#include "qel/Profile_Timer.h"

#include <cstring>

namespace {

// The usage and the time of day at once; -1 with errno when either fails.
int take(rusage &usage, timeval &time) {
  // Both calls fill locals first, so when the second one fails the caller's records are still
  // untouched.
  rusage u;
  timeval t;
  if (::getrusage(RUSAGE_SELF, &u) != 0 || ::gettimeofday(&t, nullptr) != 0)
    return -1;
  usage = u;
  time = t;
  return 0;
}

// The counters after the maximum resident set size.
long rusage::*const counters[] = {
    &rusage::ru_ixrss,   &rusage::ru_idrss,    &rusage::ru_isrss,
    &rusage::ru_minflt,  &rusage::ru_majflt,   &rusage::ru_nswap,
    &rusage::ru_inblock, &rusage::ru_oublock,  &rusage::ru_msgsnd,
    &rusage::ru_msgrcv,  &rusage::ru_nsignals, &rusage::ru_nvcsw,
    &rusage::ru_nivcsw};

double seconds_between(const timeval &later, const timeval &earlier) {
  timeval difference;
  QEL_Profile_Timer::subtract(difference, later, earlier);
  return static_cast<double>(difference.tv_sec) +
         static_cast<double>(difference.tv_usec) / 1000000;
}

} // namespace

QEL_Profile_Timer::QEL_Profile_Timer() {
  std::memset(&begin_usage_, 0, sizeof begin_usage_);
  std::memset(&end_usage_, 0, sizeof end_usage_);
  std::memset(&last_usage_, 0, sizeof last_usage_);
  begin_time_ = end_time_ = last_time_ = timeval{0, 0};
}

int QEL_Profile_Timer::start() {
  return take(begin_usage_, begin_time_);
}

int QEL_Profile_Timer::stop() {
  rusage usage;
  timeval time;
  if (take(usage, time) != 0)
    return -1;
  // On the first stop this copies the zeroes from the constructor, so elapsed_rusage() then
  // reports totals since the process began.
  last_usage_ = end_usage_;
  last_time_ = end_time_;
  end_usage_ = usage;
  end_time_ = time;
  return 0;
}

int QEL_Profile_Timer::elapsed_time(QEL_Elapsed_Time &elapsed) const {
  elapsed.real_time = seconds_between(end_time_, begin_time_);
  elapsed.user_time =
      seconds_between(end_usage_.ru_utime, begin_usage_.ru_utime);
  elapsed.system_time =
      seconds_between(end_usage_.ru_stime, begin_usage_.ru_stime);
  return 0;
}

void QEL_Profile_Timer::elapsed_rusage(rusage &usage) const {
  // ru_maxrss is absent from counters, so without this the caller's old value would remain in it.
  std::memset(&usage, 0, sizeof usage);
  const rusage &now = end_usage_;
  const rusage &then = last_usage_;
  for (long rusage::*counter : counters)
    usage.*counter = now.*counter - then.*counter;
  subtract(usage.ru_utime, now.ru_utime, then.ru_utime);
  subtract(usage.ru_stime, now.ru_stime, then.ru_stime);
}

void QEL_Profile_Timer::get_rusage(rusage &usage) const {
  usage = end_usage_;
}

void QEL_Profile_Timer::subtract(timeval &result, const timeval &later,
                                 const timeval &earlier) {
  result.tv_sec = later.tv_sec - earlier.tv_sec;
  result.tv_usec = later.tv_usec - earlier.tv_usec;
  // For example, 5 s 100000 us minus 3 s 900000 us first gives 2 s and -800000 us; the borrow
  // turns that into 1 s 200000 us.
  if (result.tv_usec < 0) {
    result.tv_usec += 1000000;
    --result.tv_sec;
  }
}
