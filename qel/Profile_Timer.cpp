#include "qel/Profile_Timer.h"

#include <cstring>

namespace {

double seconds(const timeval &tv) {
  return static_cast<double>(tv.tv_sec) +
         static_cast<double>(tv.tv_usec) / 1000000;
}

// The usage and the time of day at once; -1 with errno when either fails.
int take(rusage &usage, timeval &time) {
  rusage u;
  timeval t;
  if (::getrusage(RUSAGE_SELF, &u) != 0 || ::gettimeofday(&t, nullptr) != 0)
    return -1;
  usage = u;
  time = t;
  return 0;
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
  last_usage_ = end_usage_;
  last_time_ = end_time_;
  end_usage_ = usage;
  end_time_ = time;
  return 0;
}

int QEL_Profile_Timer::elapsed_time(QEL_Elapsed_Time &elapsed) const {
  timeval difference;
  subtract(difference, end_time_, begin_time_);
  elapsed.real_time = seconds(difference);
  subtract(difference, end_usage_.ru_utime, begin_usage_.ru_utime);
  elapsed.user_time = seconds(difference);
  subtract(difference, end_usage_.ru_stime, begin_usage_.ru_stime);
  elapsed.system_time = seconds(difference);
  return 0;
}

void QEL_Profile_Timer::elapsed_rusage(rusage &usage) const {
  std::memset(&usage, 0, sizeof usage);
  const rusage &now = end_usage_;
  const rusage &then = last_usage_;
  usage.ru_ixrss = now.ru_ixrss - then.ru_ixrss;
  usage.ru_idrss = now.ru_idrss - then.ru_idrss;
  usage.ru_isrss = now.ru_isrss - then.ru_isrss;
  usage.ru_minflt = now.ru_minflt - then.ru_minflt;
  usage.ru_majflt = now.ru_majflt - then.ru_majflt;
  usage.ru_nswap = now.ru_nswap - then.ru_nswap;
  usage.ru_inblock = now.ru_inblock - then.ru_inblock;
  usage.ru_oublock = now.ru_oublock - then.ru_oublock;
  usage.ru_msgsnd = now.ru_msgsnd - then.ru_msgsnd;
  usage.ru_msgrcv = now.ru_msgrcv - then.ru_msgrcv;
  usage.ru_nsignals = now.ru_nsignals - then.ru_nsignals;
  usage.ru_nvcsw = now.ru_nvcsw - then.ru_nvcsw;
  usage.ru_nivcsw = now.ru_nivcsw - then.ru_nivcsw;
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
  if (result.tv_usec < 0) {
    result.tv_usec += 1000000;
    --result.tv_sec;
  }
}
