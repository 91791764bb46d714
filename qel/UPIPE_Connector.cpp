/*
 * Tries to open the address's path, so that a failing open is reported with its own error before
 * the connect is refused.
 */
#include "qel/UPIPE_Connector.h"

#include <cerrno>
#include <unistd.h>

#include "qel/Handle_Ops.h"

int QEL_UPIPE_Connector::connect(QEL_UPIPE_Stream &, const QEL_SPIPE_Addr &addr,
                                 QEL_Time_Value *timeout, const QEL_Addr &, int,
                                 int flags, mode_t perms) const {
  const int handle =
      QEL::handle_timed_open(timeout, addr.get_path_name(), flags, perms);
  if (handle == -1)
    return -1;
  // Nothing would ever use or close it.
  ::close(handle);
  // Set after ::close, which may change errno itself.
  errno = EOPNOTSUPP;
  return -1;
}
