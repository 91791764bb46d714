#ifndef QEL_SEND_NO_SIGNAL_H
#define QEL_SEND_NO_SIGNAL_H

// Sends that a peer's closed end makes fail with EPIPE instead of raising
// SIGPIPE, whose default action ends the process: a library call leaves
// that decision to its caller. Sends that take flags add MSG_NOSIGNAL
// themselves; these two stand in for write() and writev() in the send
// forms that take none.
//
// On a handle that is no socket (MSG_NOSIGNAL means nothing there) they
// write as write() and writev() do, after one refused socket call; a pipe
// whose reader is gone still raises SIGPIPE.

#include <sys/types.h>
#include <sys/uio.h>

ssize_t qel_send_no_signal(int handle, const void *buffer, size_t length);
// -1 with EINVAL for a count below 0 or above IOV_MAX, as writev() gives.
ssize_t qel_sendv_no_signal(int handle, const iovec *vector, int count);

#endif
