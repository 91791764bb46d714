#ifndef QEL_HIGH_RES_TIMER_H
#define QEL_HIGH_RES_TIMER_H

// Short intervals measured with the processor's time-stamp counter. Ticks
// become time through one process-wide scale factor, the number of ticks
// per microsecond, taken from the kernel's processor information, from an
// environment variable the caller names, or from a calibration against the
// system clock.

#include <atomic>
#include <cstdint>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "qel/Time_Value.h"

class QEL_High_Res_Timer {
public:
  // Makes sure the scale factor is determined.
  QEL_High_Res_Timer();

  void reset() { start_ = end_ = total_ = start_incr_ = 0; }

  void start() { start_ = gettime(); }
  void stop() { end_ = gettime(); }
  // Intervals between start_incr and stop_incr add up in a running total.
  void start_incr() { start_incr_ = gettime(); }
  void stop_incr() { total_ += ticks_between(start_incr_, gettime()); }

  // The time from start to stop.
  void elapsed_time(QEL_Time_Value &tv) const;
  void elapsed_time(timespec &ts) const;
  // ticks * (1024000 / factor) / 1024, the quotient taken as an integer.
  void elapsed_time(uint64_t &nanoseconds) const;
  // The running total of the incremental intervals.
  void elapsed_time_incr(uint64_t &nanoseconds) const;
  void elapsed_time_incr(QEL_Time_Value &tv) const;

  // Writes `label` and one line with the time from start to stop and, for
  // a count above 1, the average per count, to `handle`.
  void print_ave(const char *label, int count = 1,
                 int handle = STDOUT_FILENO) const;
  // The same, the average taken from the running total.
  void print_total(const char *label, int count = 1,
                   int handle = STDOUT_FILENO) const;

  // Ticks per microsecond, determined on first use: from the processor
  // information, else by calibrating. 0 when the static-object lock cannot
  // be taken for the first determination.
  static uint32_t global_scale_factor();

  // Sets the factor from the environment variable `name` when it holds a
  // positive decimal number: 0, else -1 (EINVAL for a null name or a bad
  // value, ENOENT when unset). It does not count as determining the factor.
  static int get_env_global_scale_factor(const char *name);

  // The factor that the processor information file at `path` gives (the
  // "cpu MHz" line, or a supported processor's bogomips); 1 when the file
  // cannot be read or tells nothing usable.
  static uint32_t get_cpuinfo(const char *path = "/proc/cpuinfo");

  // Measures the counter against the system clock over `iterations` sleeps
  // of `usec` microseconds, stores the factor and returns it. 0 (nothing
  // stored) when no rate could be measured; EINVAL for no iterations or a
  // sleep below the clock's millisecond resolution.
  static uint32_t calibrate(uint32_t usec = 500000,
                            unsigned int iterations = 10);

  // The counter now, scaled to seconds and microseconds. Its origin is the
  // counter's zero, not the calendar's: only comparable with other readings.
  static QEL_Time_Value gettimeofday_hr();

protected:
  // Counter readings; a derived class may set them to stand for a counter.
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  uint64_t total_ = 0;
  uint64_t start_incr_ = 0;

private:
  static uint64_t gettime() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<uint64_t>(ts.tv_nsec);
#endif
  }
  // A counter that seems to run backwards (readings on different
  // processors) measures nothing rather than an enormous interval.
  static uint64_t ticks_between(uint64_t from, uint64_t to) {
    return to > from ? to - from : 0;
  }
  // The factor for conversions: never 0, so never a division by zero.
  static uint64_t ticks_per_usec();
  static void to_time_value(uint64_t ticks, QEL_Time_Value &tv);
  static uint64_t to_nanoseconds(uint64_t ticks);
  static void print_line(const char *label, int count, uint64_t total_ns,
                         uint64_t sum_ns, int handle);

  // Written under the static-object lock, read without it.
  static std::atomic<uint32_t> global_scale_factor_;
  static std::atomic<int> global_scale_factor_status_;
};

// A time policy on the high-resolution counter (see gettimeofday_hr).
class QEL_HR_Time_Policy {
public:
  QEL_Time_Value operator()() const {
    return QEL_High_Res_Timer::gettimeofday_hr();
  }
  // The counter cannot be replaced; accepted so that every policy offers
  // the same setter.
  void set_gettimeofday(QEL_Time_Value (*)()) {}
};

#endif
