#ifndef QEL_OS_NS_TIME_H
#define QEL_OS_NS_TIME_H

#include <ctime>

namespace QEL_OS {

// The C library's; null arguments fail with EINVAL.
struct tm *localtime_r(const time_t *clock, struct tm *res);

// The C library's mktime, run under the operating-system object manager's
// monitor lock (without it while that manager is starting up): mktime
// reads and may reload the process's time-zone state.
time_t mktime(struct tm *t);

} // namespace QEL_OS

#endif
