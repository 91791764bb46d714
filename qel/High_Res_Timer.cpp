/*
 * Converts readings of a tick counter into time through one process-wide factor, the ticks per
 * microsecond. Constructing a timer or making a conversion triggers its first determination:
 * processor information is tried, then a calibration that times sleeps against the system clock.
 * The factor is stored before the status is raised, so later calls read it without the lock. The
 * elapsed-time methods convert the start-to-stop interval or the running total, and the print
 * methods format those nanoseconds for a handle.
 */
#include "qel/High_Res_Timer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qel/OS_Errno.h"
#include "qel/OS_NS_stdio.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/OS_NS_unistd.h"
#include "qel/Object_Manager.h"
#include "qel/Stats.h"

// Starts at 1 so that a conversion can still divide by it when the lock for the first
// determination was not obtained.
std::atomic<uint32_t> QEL_High_Res_Timer::global_scale_factor_{1};
std::atomic<int> QEL_High_Res_Timer::global_scale_factor_status_{0};

namespace {

constexpr size_t cpuinfo_line_size = 128;

// value rounded to the nearest whole number (add 0.5, truncate) when that
// is a usable factor, 1 to UINT32_MAX; NaN fails the test too.
bool round_factor(double value, uint32_t &factor) {
  const double rounded = value + 0.5;
  // Tested before the cast, because converting an out-of-range double to an integer is undefined.
  // 2399.996 becomes 2400.496 and yields 2400; 0.4 becomes 0.9 and is refused.
  if (!(rounded >= 1.0 && rounded < 4294967296.0))
    return false;
  factor = static_cast<uint32_t>(rounded);
  return true;
}

// The Pentium models whose bogomips equal their clock rate.
bool supported_pentium(const char *word) {
  return std::strcmp(word, "II") == 0 || std::strcmp(word, "III") == 0 ||
         std::strcmp(word, "IV") == 0 || std::strcmp(word, "Pro") == 0;
}

// One line into `line`; the rest of a longer line is skipped so that its
// tail is not read as a line of its own.
bool read_line(FILE *fp, char *line) {
  if (std::fgets(line, cpuinfo_line_size, fp) == nullptr)
    return false;
  const size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] != '\n') {
    int c;
    while ((c = std::getc(fp)) != EOF && c != '\n') {
    }
  }
  return true;
}

// Samples are signed 32-bit: a long sleep is sampled in units of 2^shift
// ticks so that a counter of up to 16 GHz, over a sleep up to twice as long
// as asked, still fits.
unsigned int tick_shift(uint32_t usec) {
  const uint64_t most = static_cast<uint64_t>(usec) * 2 * 16000;
  unsigned int shift = 0;
  while ((most >> shift) > INT32_MAX)
    ++shift;
  return shift;
}

int32_t clamp_sample(int64_t value) {
  if (value > INT32_MAX)
    return INT32_MAX;
  return value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// The system clock's difference in units of 10 microseconds at millisecond
// precision.
int32_t time_units(const QEL_Time_Value &from, const QEL_Time_Value &to) {
  const QEL_Time_Value diff = to - from;
  // A second is 100000 units and a millisecond 100, so 500 ms gives 50000.
  return clamp_sample(static_cast<int64_t>(diff.sec()) * 100000 +
                      diff.usec() / 1000 * 100);
}

void sleep_usec(uint32_t usec) {
  timespec left = {static_cast<time_t>(usec / 1000000),
                   static_cast<long>(usec % 1000000) * 1000};
  // nanosleep leaves the unslept time in left, so a call repeated after a signal sleeps only the
  // remainder.
  QEL_OS::restart_on_eintr([&] { return ::nanosleep(&left, &left); });
}

} // namespace

QEL_High_Res_Timer::QEL_High_Res_Timer() {
  global_scale_factor();
}

uint32_t QEL_High_Res_Timer::global_scale_factor() {
  if (global_scale_factor_status_.load(std::memory_order_acquire) == 0) {
    QEL_Static_Object_Guard guard;
    if (!guard.locked())
      return 0;
    // Another thread may have determined the factor while this one waited for the lock, so the
    // status is read again.
    if (global_scale_factor_status_.load(std::memory_order_relaxed) == 0) {
      const uint32_t factor = get_cpuinfo();
      // Stored before calibrating so that a failed calibration, which stores nothing, leaves the 1
      // in place. The calibration sleeps ten times half a second, about five seconds, with the
      // lock held.
      global_scale_factor_.store(factor, std::memory_order_relaxed);
      if (factor < 2)
        calibrate(500000, 10);
    }
    // Pairs with the acquire load above: a thread that sees 1 also sees the factor. Set even after
    // a failed calibration, so it is not repeated on each call.
    global_scale_factor_status_.store(1, std::memory_order_release);
  }
  return global_scale_factor_.load(std::memory_order_relaxed);
}

uint64_t QEL_High_Res_Timer::ticks_per_usec() {
  global_scale_factor();
  const uint32_t factor = global_scale_factor_.load(std::memory_order_relaxed);
  return factor == 0 ? 1 : factor;
}

int QEL_High_Res_Timer::get_env_global_scale_factor(const char *name) {
  if (name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const char *text = std::getenv(name);
  if (text == nullptr) {
    errno = ENOENT;
    return -1;
  }
  char *end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  // Trailing text is refused, so 2400MHz fails at the M. strtoll reports overflow only through
  // errno, which is why errno is cleared first.
  if (end == text || *end != '\0' || errno == ERANGE || value <= 0 ||
      value > static_cast<long long>(UINT32_MAX)) {
    errno = EINVAL;
    return -1;
  }
  // The status is left alone: a first determination made after this call replaces the value, while
  // one made before it leaves the value in force.
  global_scale_factor_.store(static_cast<uint32_t>(value),
                             std::memory_order_relaxed);
  return 0;
}

uint32_t QEL_High_Res_Timer::get_cpuinfo(const char *path) {
  FILE *fp = path == nullptr ? nullptr : std::fopen(path, "re");
  if (fp == nullptr)
    return 1;

  uint32_t factor = 1;
  bool supported = false;
  char line[cpuinfo_line_size];
  char word[cpuinfo_line_size];
  double value = 0;
  // A positive cpu MHz or a bogomips line ends the search, whichever comes first. Megahertz are
  // cycles per microsecond, so they need only rounding; bogomips count only if an earlier line
  // named a supported processor.
  while (read_line(fp, line)) {
    if (std::sscanf(line, "cpu : %127s", word) == 1) {
      if (std::strncmp(word, "Alpha", 5) == 0)
        supported = true;
    } else if (!supported &&
               std::sscanf(line, "model name : Pentium %127s", word) == 1) {
      supported = supported_pentium(word);
    } else if (std::sscanf(line, "cpu MHz : %lf", &value) == 1) {
      if (value > 0) {
        if (!round_factor(value, factor))
          factor = 1;
        break;
      }
    } else if (std::sscanf(line, "bogomips : %lf", &value) == 1 ||
               std::sscanf(line, "BogoMIPS : %lf", &value) == 1) {
      // Only the listed processors have bogomips equal to their clock rate.
      if (!supported || !round_factor(value, factor))
        factor = 1;
      break;
    }
  }
  std::fclose(fp);
  return factor;
}

uint32_t QEL_High_Res_Timer::calibrate(uint32_t usec, unsigned int iterations) {
  if (iterations == 0 || usec < 1000) {
    errno = EINVAL;
    return 0;
  }
  const unsigned int shift = tick_shift(usec);
  QEL_Stats ticks;
  QEL_Stats time;
  for (unsigned int i = 0; i < iterations; ++i) {
    const QEL_Time_Value time_before = QEL_OS::gettimeofday();
    const uint64_t ticks_before = gettime();
    sleep_usec(usec);
    const uint64_t ticks_after = gettime();
    const QEL_Time_Value time_after = QEL_OS::gettimeofday();
    const uint64_t elapsed = ticks_between(ticks_before, ticks_after) >> shift;
    const int32_t tick_sample =
        elapsed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(elapsed);
    if (ticks.sample(tick_sample) != 0 ||
        time.sample(time_units(time_before, time_after)) != 0)
      return 0;
  }

  QEL_Stats_Value ticks_mean(0);
  QEL_Stats_Value time_mean(0);
  // A time mean without a whole unit would be a zero divisor below.
  if (ticks.mean(ticks_mean) != 0 || time.mean(time_mean) != 0 ||
      time_mean.whole() == 0)
    return 0;
  // Ticks per 10 microseconds, rounded to ticks per microsecond.
  const uint64_t per_10_usec =
      (static_cast<uint64_t>(ticks_mean.whole()) << shift) / time_mean.whole();
  // For a sleep of 500000 microseconds at 2400 ticks each, the shift is 3 and the samples are
  // 150000000 and 50000. (150000000 << 3) / 50000 is 24000, which gives 2400; adding 5 rounds to
  // nearest.
  const uint64_t factor = (per_10_usec + 5) / 10;
  if (factor == 0 || factor > UINT32_MAX)
    return 0;
  global_scale_factor_.store(static_cast<uint32_t>(factor),
                             std::memory_order_relaxed);
  return static_cast<uint32_t>(factor);
}

void QEL_High_Res_Timer::to_time_value(uint64_t ticks, QEL_Time_Value &tv) {
  const uint64_t factor = ticks_per_usec();
  const uint64_t per_second = 1000000 * factor;
  const uint64_t sec = ticks / per_second;
  // Seconds are passed on in 32 bits, so a longer interval saturates.
  if (sec > INT32_MAX) {
    tv = QEL_Time_Value::max_time;
    return;
  }
  // With a factor of 2400, 6000000000 ticks are 2 seconds, and the 1200000000 left over are 500000
  // microseconds.
  const uint64_t usec = (ticks - sec * per_second) / factor;
  tv.set(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
}

QEL_Time_Value QEL_High_Res_Timer::gettimeofday_hr() {
  QEL_Time_Value now;
  to_time_value(gettime(), now);
  return now;
}

uint64_t QEL_High_Res_Timer::to_nanoseconds(uint64_t ticks) {
  // The integer quotient makes the result slightly low: with a factor of 2400 it is 426, so 2400
  // ticks, one microsecond, come out as 998 nanoseconds.
  return ticks * (1024000 / ticks_per_usec()) / 1024;
}

void QEL_High_Res_Timer::elapsed_time(QEL_Time_Value &tv) const {
  to_time_value(ticks_between(start_, end_), tv);
}

void QEL_High_Res_Timer::elapsed_time(timespec &ts) const {
  const uint64_t ticks = ticks_between(start_, end_);
  const uint64_t factor = ticks_per_usec();
  const uint64_t usec = ticks / factor;
  ts.tv_sec = static_cast<time_t>(usec / 1000000);
  // The ticks short of a whole microsecond are scaled separately to keep nanosecond detail: 6000
  // ticks at 2400 are 2 microseconds with 1200 left, giving 2000 + 500.
  ts.tv_nsec =
      static_cast<long>(usec % 1000000 * 1000 + ticks % factor * 1000 / factor);
}

void QEL_High_Res_Timer::elapsed_time(uint64_t &nanoseconds) const {
  nanoseconds = to_nanoseconds(ticks_between(start_, end_));
}

void QEL_High_Res_Timer::elapsed_time_incr(uint64_t &nanoseconds) const {
  nanoseconds = to_nanoseconds(total_);
}

void QEL_High_Res_Timer::elapsed_time_incr(QEL_Time_Value &tv) const {
  to_time_value(total_, tv);
}

void QEL_High_Res_Timer::print_ave(const char *label, int count,
                                   int handle) const {
  uint64_t total_ns = 0;
  elapsed_time(total_ns);
  print_line(label, count, total_ns, total_ns, handle);
}

void QEL_High_Res_Timer::print_total(const char *label, int count,
                                     int handle) const {
  uint64_t total_ns = 0;
  uint64_t incr_ns = 0;
  elapsed_time(total_ns);
  elapsed_time_incr(incr_ns);
  print_line(label, count, total_ns, incr_ns, handle);
}

void QEL_High_Res_Timer::print_line(const char *label, int count,
                                    uint64_t total_ns, uint64_t sum_ns,
                                    int handle) {
  unsigned long long secs = total_ns / 1000000000;
  // Rounds to the nearest microsecond: 1999999600 ns leaves 999999600, which becomes 1000000 here
  // and carries to 2 seconds below.
  unsigned long long usecs = (total_ns % 1000000000 + 500) / 1000;
  // Rounding may reach a whole second.
  if (usecs == 1000000) {
    ++secs;
    usecs = 0;
  }
  char line[100];
  int length;
  if (count <= 1)
    length = QEL_OS::snprintf(line, sizeof line, " total %3llu.%06llu secs\n",
                              secs, usecs);
  else
    length = QEL_OS::snprintf(
        line, sizeof line,
        " count = %d, total (secs %llu, usecs %llu), avg usecs = %llu\n", count,
        secs, usecs,
        static_cast<unsigned long long>((sum_ns / count + 500) / 1000));
  if (label != nullptr)
    QEL_OS::write_n(handle, label, std::strlen(label));
  // A length that reaches the buffer size means the text was cut, so just the 99 characters before
  // the terminator are written.
  if (length > 0)
    QEL_OS::write_n(handle, line,
                    length < static_cast<int>(sizeof line) ? length
                                                           : sizeof line - 1);
}
