/*
 * Tries an open once, letting the time-out choose only the flags and the errno reported.
 */
#include "qel/Handle_Ops.h"

#include <cerrno>
#include <fcntl.h>

#include "qel/OS_NS_fcntl.h"
#include "qel/Time_Value.h"

int QEL::handle_timed_open(QEL_Time_Value *timeout, const char *name, int flags,
                           mode_t perms, void *security) {
  if (timeout == nullptr)
    return QEL_OS::open(name, flags, perms, security);
  const int handle = QEL_OS::open(name, flags | O_NONBLOCK, perms, security);
  // Failures other than EAGAIN keep their own errno, whatever the time-out.
  if (handle == -1 && errno == EAGAIN &&
      (timeout->sec() > 0 || timeout->usec() > 0))
    errno = ETIMEDOUT;
  return handle;
}
