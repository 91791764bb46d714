#ifndef ZOT_SENDFILE_WRITER_H
#define ZOT_SENDFILE_WRITER_H

// Writing an output vector whose buffers lie in the mapped output
// allocator straight from its backing file, without copying them through
// user space.
//
// The write stops at the first call that sends less than its whole buffer
// (or fails): the next buffer must not start while part of this one is
// still unsent, and bytes already sent must be reported as sent so that
// they are not sent again. A closed peer gives EPIPE, never SIGPIPE.

#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

class QEL_Time_Value;
class ZOT_MMAP_Allocator;

namespace ZOT {

// True when `allocator` is set, its file drops the pages of freed buffers,
// and every buffer of the vector lies wholly in its mapped file (empty
// buffers anywhere); otherwise the vector must go out with an ordinary
// send.
bool sendfile_covers(ZOT_MMAP_Allocator *allocator, const iovec *iov,
                     int iovcnt);

// Sends the buffers in order to `socket` from the allocator's file. With a
// `timeout`, each buffer first waits at most that long for the socket to
// take data and is then sent without blocking (the socket's mode is put
// back). `bytes_transferred` is set to the bytes sent; the result is that
// count when above 0, else the failing call's result (-1 with errno:
// EWOULDBLOCK, ETIME, EPIPE...). An unusable file gives -1 (EBADF).
// `transport_id` names the transport in the debug log.
ssize_t sendfile_vector(int socket, ZOT_MMAP_Allocator &allocator,
                        const iovec *iov, int iovcnt, size_t &bytes_transferred,
                        const QEL_Time_Value *timeout, long transport_id = 0);

} // namespace ZOT

#endif // ZOT_SENDFILE_WRITER_H
