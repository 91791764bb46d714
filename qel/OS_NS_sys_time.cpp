/*
 * Reads the system clock into a timeval and returns it as QEL_Time_Value.
 */
#include "qel/OS_NS_sys_time.h"

#include <sys/time.h>

namespace QEL_OS {

QEL_Time_Value gettimeofday() {
  timeval tv;
  if (::gettimeofday(&tv, nullptr) == -1)
    return QEL_Time_Value(-1, 0);
  return QEL_Time_Value(tv);
}

} // namespace QEL_OS
