/*
 * Adds to a stream socket a close by reset and queries for the addresses at either end. Both
 * queries share get_addrs, which differs only in the system call it is handed, and which converts
 * a temporary sockaddr_in array into the caller's address objects.
 */
#include "qel/SOCK_SEQPACK_Association.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>

#include "qel/INET_Addr.h"

namespace {

using name_call = int (*)(int, sockaddr *, socklen_t *);

// The addresses `call` (getsockname or getpeername) gives for `handle`,
// each a 16-byte IPv4 socket address.
int get_addrs(int handle, name_call call, QEL_INET_Addr *addrs, size_t &size) {
  // The division rejects a count whose size in bytes would overflow size_t, before it is
  // multiplied below.
  if (size == 0 || size > static_cast<size_t>(-1) / sizeof(sockaddr_in) ||
      addrs == nullptr) {
    errno = EINVAL;
    return -1;
  }
  sockaddr_in *const buffer = new (std::nothrow) sockaddr_in[size]();
  if (buffer == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  socklen_t len = static_cast<socklen_t>(size * sizeof(sockaddr_in));
  int result = call(handle, reinterpret_cast<sockaddr *>(buffer), &len);
  // The buffer starts zeroed, so an entry the call never filled is rejected here too, as its
  // family is not AF_INET.
  if (result == 0 && buffer[0].sin_family != AF_INET) {
    errno = EAFNOSUPPORT;
    result = -1;
  }
  if (result == 0) {
    // The system reports the whole length even when it cut the list.
    const size_t found = len / sizeof(sockaddr_in);
    // With room for 4 and len 32, found is 2 and size becomes 2. With room for 1 and len 48, found
    // is 3 but size stays 1, which keeps the loop inside the buffer.
    size = found < size ? found : size;
    for (size_t i = 0; i < size; ++i)
      addrs[i].set_addr(&buffer[i], static_cast<int>(sizeof(sockaddr_in)));
  }
  delete[] buffer;
  return result;
}

} // namespace

int QEL_SOCK_SEQPACK_Association::abort() {
  // The first value turns lingering on and the second sets zero seconds. It must be set before
  // close(), which acts on it.
  linger reset = {1, 0};
  if (set_option(SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == -1)
    return -1;
  return close();
}

int QEL_SOCK_SEQPACK_Association::get_local_addrs(QEL_INET_Addr *addrs,
                                                  size_t &size) const {
  return get_addrs(get_handle(), &::getsockname, addrs, size);
}

int QEL_SOCK_SEQPACK_Association::get_remote_addrs(QEL_INET_Addr *addrs,
                                                   size_t &size) const {
  return get_addrs(get_handle(), &::getpeername, addrs, size);
}
