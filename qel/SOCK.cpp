/*
 * Wraps one socket handle: opening and closing it, reading its two addresses, its options, and
 * receiving into a buffer sized to the pending input. The constructors and the shorter open all
 * end in the longer open, which stores the handle before setting an option on it. For a sized
 * receive the caller runs allocate_pending, receives into the buffer, then passes the result to
 * keep_received.
 */
#include "qel/SOCK.h"

#include <cerrno>
#include <new>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/Addr.h"
#include "qel/Log_Macros.h"
#include "qel/QEL.h"

namespace {

using name_call = int (*)(int, sockaddr *, socklen_t *);

// Shared by the local and remote lookups, which differ only in the system call passed in. The size
// of sa is the buffer's capacity going in and the address's length coming out: a 28-byte buffer
// that receives an IPv4 address ends with size 16 and type AF_INET.
int get_name(int handle, QEL_Addr &sa, name_call call) {
  // A negative size would become a huge capacity when cast to socklen_t.
  if (sa.get_size() < 0) {
    errno = EINVAL;
    return -1;
  }
  auto *addr = static_cast<sockaddr *>(sa.get_addr());
  socklen_t len = static_cast<socklen_t>(sa.get_size());
  if (call(handle, addr, &len) == -1)
    return -1;
  sa.set_size(static_cast<int>(len));
  if (addr != nullptr)
    sa.set_type(addr->sa_family);
  return 0;
}

} // namespace

QEL_SOCK::QEL_SOCK(int type, int protocol_family, int protocol,
                   int reuse_addr) {
  if (open(type, protocol_family, protocol, reuse_addr) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK::QEL_SOCK");
}

QEL_SOCK::QEL_SOCK(int type, int protocol_family, int protocol,
                   void *protocolinfo, int g, unsigned long flags,
                   int reuse_addr) {
  if (open(type, protocol_family, protocol, protocolinfo, g, flags,
           reuse_addr) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_SOCK::QEL_SOCK");
}

int QEL_SOCK::open(int type, int protocol_family, int protocol,
                   int reuse_addr) {
  return open(type, protocol_family, protocol, nullptr, 0, 0,
              protocol_family != AF_UNIX ? reuse_addr : 0);
}

int QEL_SOCK::open(int type, int protocol_family, int protocol,
                   void * /*protocolinfo*/, int /*g*/, unsigned long /*flags*/,
                   int reuse_addr) {
  set_handle(::socket(protocol_family, type, protocol));
  if (get_handle() == -1)
    return -1;
  int one = 1;
  if (reuse_addr != 0 &&
      set_option(SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == -1) {
    // Closed first and errno set after, since close may change errno.
    close();
    errno = ENOTSUP;
    return -1;
  }
  return 0;
}

int QEL_SOCK::close() {
  if (get_handle() == -1)
    return 0;
  const int result = ::close(get_handle());
  // Forgotten even when close fails, so a second close cannot hit a descriptor number the system
  // has since given to something else.
  set_handle(-1);
  return result;
}

int QEL_SOCK::get_local_addr(QEL_Addr &sa) const {
  return get_name(get_handle(), sa, ::getsockname);
}

int QEL_SOCK::get_remote_addr(QEL_Addr &sa) const {
  return get_name(get_handle(), sa, ::getpeername);
}

ssize_t QEL_SOCK::allocate_pending(iovec *io_vec,
                                   const QEL_Time_Value *timeout) const {
  if (io_vec == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Cleared before anything can fail, so the caller can tell from the base whether there is a
  // buffer to free.
  io_vec->iov_base = nullptr;
  if (QEL::handle_ready(get_handle(), timeout, 1, 0, 0) != 1)
    return -1;
  int pending = 0;
  if (::ioctl(get_handle(), FIONREAD, &pending) == -1)
    return -1;
  // A handle can be ready with no bytes to read, as when the peer has closed; no buffer is made
  // then.
  if (pending <= 0)
    return 0;
  io_vec->iov_base = new (std::nothrow) char[pending];
  if (io_vec->iov_base == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  return pending;
}

ssize_t QEL_SOCK::keep_received(iovec *io_vec, ssize_t result) {
  // A result of 0 is not a failure: the buffer stays, with length 0, and still has to be freed by
  // the caller.
  if (result < 0) {
    delete[] static_cast<char *>(io_vec->iov_base);
    io_vec->iov_base = nullptr;
  } else {
    io_vec->iov_len = static_cast<size_t>(result);
  }
  return result;
}

int QEL_SOCK::set_option(int level, int option, void *optval,
                         int optlen) const {
  if (::setsockopt(get_handle(), level, option, optval,
                   static_cast<socklen_t>(optlen)) == -1) {
    errno = ENOTSUP;
    return -1;
  }
  return 0;
}

int QEL_SOCK::get_option(int level, int option, void *optval,
                         int *optlen) const {
  if (optlen == nullptr || *optlen < 0) {
    errno = EINVAL;
    return -1;
  }
  socklen_t len = static_cast<socklen_t>(*optlen);
  // The length is written back only on success, so a failed call leaves the caller's value alone.
  if (::getsockopt(get_handle(), level, option, optval, &len) == -1)
    return -1;
  *optlen = static_cast<int>(len);
  return 0;
}
