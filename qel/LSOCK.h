#ifndef QEL_LSOCK_H
#define QEL_LSOCK_H

#include <sys/types.h>

struct iovec;

// Passing an open descriptor to the process at the other end of a
// UNIX-domain socket. Holds its own copy of the socket's handle; the
// wrappers that combine it with a socket class keep the two equal.
//
// Wire form of a passed descriptor: two data bytes, 0xAB 0xCD, with one
// SCM_RIGHTS control message carrying the descriptor.
class QEL_LSOCK {
public:
  // Sends `handle` with the marker in one sendmsg: sendmsg's result. A
  // closed peer gives EPIPE, not SIGPIPE.
  ssize_t send_handle(int handle) const;
  // When the next message is a passed descriptor: receives it, puts the
  // new descriptor (of the same open file) into `handle` and returns 1.
  // Otherwise peeks at it (into `buffer` of `*length` bytes when both are
  // given), sets `*length` to the bytes peeked, leaves it unread and
  // returns 0. -1 with errno on failure (EBADMSG for a marker that came
  // without a descriptor; it is consumed).
  int recv_handle(int &handle, char *buffer = nullptr,
                  ssize_t *length = nullptr) const;

  int get_handle() const { return aux_handle_; }
  void set_handle(int handle) { aux_handle_ = handle; }

protected:
  QEL_LSOCK() = default;
  explicit QEL_LSOCK(int handle) : aux_handle_(handle) {}

  // One sendmsg of the `count` vectors of `data` (flags MSG_NOSIGNAL) with
  // one SCM_RIGHTS message carrying `passed`: sendmsg's result.
  static ssize_t send_with_handle(int socket, const iovec *data, int count,
                                  int passed);
  // One recvmsg into the `count` vectors of `data` with `flags`: `passed`
  // gets the descriptor that came with it, or -1 when none did (any
  // further descriptors are closed). recvmsg's result.
  static ssize_t recv_with_handle(int socket, iovec *data, int count,
                                  int &passed, int flags);

private:
  int aux_handle_ = -1;
};

#endif
