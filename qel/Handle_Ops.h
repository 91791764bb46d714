#ifndef QEL_HANDLE_OPS_H
#define QEL_HANDLE_OPS_H

#include <sys/types.h>

class QEL_Time_Value;

namespace QEL {

// Opens `name` as QEL_OS::open does. With a time-out the open is made
// non-blocking (O_NONBLOCK is added to `flags` and stays set on the
// handle) and never waits: an open that would have blocked (EAGAIN) then
// reports ETIMEDOUT, unless the time-out is zero. The handle, or -1 with
// errno.
int handle_timed_open(QEL_Time_Value *timeout, const char *name, int flags,
                      mode_t perms = 0644, void *security = nullptr);

} // namespace QEL

#endif
