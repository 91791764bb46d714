#ifndef QEL_OS_NS_SYS_TIME_H
#define QEL_OS_NS_SYS_TIME_H

#include "qel/Time_Value.h"

namespace QEL_OS {

// The calendar time of the system clock, normalised; {-1, 0} when the
// clock cannot be read.
QEL_Time_Value gettimeofday();

} // namespace QEL_OS

#endif
