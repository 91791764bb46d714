/*
 * Puts null checks in front of two C library time conversions and runs mktime under a lock.
 */
#include "qel/OS_NS_time.h"

#include <cerrno>

#include "qel/Object_Manager_Base.h"
#include "qel/Optional_Guard.h"

struct tm *QEL_OS::localtime_r(const time_t *clock, struct tm *res) {
  if (clock == nullptr || res == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return ::localtime_r(clock, res);
}

time_t QEL_OS::mktime(struct tm *t) {
  if (t == nullptr) {
    errno = EINVAL;
    return static_cast<time_t>(-1);
  }
  // Serialised with the other users of the monitor lock.
  QEL_Optional_Guard<QEL_thread_mutex_t> guard(
      QEL_OS_Object_Manager::preallocated_mutex(
          QEL_OS_Object_Manager::QEL_OS_MONITOR_LOCK));
  // The guard is destroyed only after this call has returned, so it covers the whole conversion.
  return ::mktime(t);
}
