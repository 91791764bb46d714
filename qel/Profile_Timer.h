#ifndef QEL_PROFILE_TIMER_H
#define QEL_PROFILE_TIMER_H

// Wall-clock, user and system time of the process between a start and a
// stop, and the resource counters that changed between two stops.

#include <sys/resource.h>
#include <sys/time.h>

class QEL_Profile_Timer {
public:
  // Seconds, with the microseconds as the fraction.
  struct QEL_Elapsed_Time {
    double real_time = 0;
    double user_time = 0;
    double system_time = 0;
  };

  // Every record zero.
  QEL_Profile_Timer();

  // Takes the process's resource usage and the time of day as the start.
  // 0, or -1 with errno.
  int start();
  // The same as the latest stop; the stop before it becomes the previous
  // one. 0, or -1 with errno (nothing changes then).
  int stop();

  // Real time from the start to the latest stop, and the user and system
  // CPU time used in between. Returns 0.
  int elapsed_time(QEL_Elapsed_Time &elapsed) const;
  // The counters after the maximum resident set size, and the user and
  // system times, as the latest stop minus the previous one; the maximum
  // resident set size is left 0.
  void elapsed_rusage(rusage &usage) const;
  // The resource usage of the latest stop.
  void get_rusage(rusage &usage) const;

  // later - earlier, with the microseconds borrowed into 0 to 999999.
  static void subtract(timeval &result, const timeval &later,
                       const timeval &earlier);

private:
  rusage begin_usage_;
  rusage end_usage_;
  rusage last_usage_;
  timeval begin_time_;
  timeval end_time_;
  timeval last_time_;
};

#endif
