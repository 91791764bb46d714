#include "qel/Log_Msg_IPC.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "qel/Log_Record.h"
#include "qel/OutputCDR.h"

namespace {

// The header of a frame: the byte-order octet, fill, the payload length.
constexpr size_t frame_header_size = 8;

// Keeps errno across the clean-up of a failed call.
void close_keeping_errno(int handle) {
  const int error = errno;
  ::close(handle);
  errno = error;
}

// A port of decimal digits (empty meaning 0), else a TCP service name.
int parse_port(const char *text, in_port_t &port) {
  if (std::strspn(text, "0123456789") == std::strlen(text)) {
    unsigned long number = 0;
    for (const char *p = text; *p != '\0'; ++p) {
      number = number * 10 + static_cast<unsigned long>(*p - '0');
      if (number > 65535) {
        errno = EINVAL;
        return -1;
      }
    }
    port = htons(static_cast<uint16_t>(number));
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (::getaddrinfo(nullptr, text, &hints, &found) != 0 || found == nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  port = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_port;
  ::freeaddrinfo(found);
  return 0;
}

int resolve_host(const char *host, in_addr &address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int result = ::getaddrinfo(host, nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    if (result == EAI_MEMORY)
      errno = ENOMEM;
    else if (result != EAI_SYSTEM)
      errno = EHOSTUNREACH;
    return -1;
  }
  address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return 0;
}

// "host:port" (split at the last ':') or a port alone on the wildcard
// address, which a connect takes as this host.
int parse_key(const char *key, sockaddr_in &address) {
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  const char *colon = std::strrchr(key, ':');
  if (colon == nullptr) {
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return parse_port(key, address.sin_port);
  }
  const size_t host_length = static_cast<size_t>(colon - key);
  std::unique_ptr<char[]> host(new (std::nothrow) char[host_length + 1]);
  if (!host) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(host.get(), key, host_length);
  host[host_length] = '\0';
  if (parse_port(colon + 1, address.sin_port) == -1)
    return -1;
  return resolve_host(host.get(), address.sin_addr);
}

// A connect that a signal interrupted goes on by itself: wait for it and
// take its outcome.
int finish_connect(int handle) {
  pollfd ready = {handle, POLLOUT, 0};
  int n;
  while ((n = ::poll(&ready, 1, -1)) == -1 && errno == EINTR) {
  }
  if (n == -1)
    return -1;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) == -1)
    return -1;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

// A blocking TCP connection closed on exec, from any local address; the
// handle or -1.
int connect_to(const sockaddr_in &address) {
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle == -1)
    return -1;
  if (::connect(handle, reinterpret_cast<const sockaddr *>(&address),
                sizeof address) == -1 &&
      (errno != EINTR || finish_connect(handle) == -1)) {
    close_keeping_errno(handle);
    return -1;
  }
  return handle;
}

// Sends every byte of the vectors, advancing them past partial sends; the
// total, or -1. An interrupted send ends the loop, as in the framework's
// other exact-length transfers. A peer that went away gives EPIPE, not a
// SIGPIPE that would end the process.
ssize_t send_all(int handle, iovec *iov, int count) {
  ssize_t total = 0;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = ::sendmsg(handle, &message, MSG_NOSIGNAL);
    if (n == -1)
      return -1;
    total += n;
    for (; count > 0 && static_cast<size_t>(n) >= iov->iov_len; ++iov, --count)
      n -= static_cast<ssize_t>(iov->iov_len);
    if (count > 0) {
      iov->iov_base = static_cast<char *>(iov->iov_base) + n;
      iov->iov_len -= static_cast<size_t>(n);
    }
  }
  return total;
}

} // namespace

QEL_Log_Msg_IPC::~QEL_Log_Msg_IPC() {
  close();
}

int QEL_Log_Msg_IPC::open(const char *logger_key) {
  if (logger_key == nullptr) {
    errno = EINVAL;
    return -1;
  }
  close();
  sockaddr_in address;
  if (parse_key(logger_key, address) == -1)
    return -1;
  handle_ = connect_to(address);
  return handle_ == -1 ? -1 : 0;
}

int QEL_Log_Msg_IPC::reset() {
  return close();
}

int QEL_Log_Msg_IPC::close() {
  if (handle_ == -1)
    return 0;
  const int result = ::close(handle_);
  handle_ = -1;
  return result;
}

int QEL_Log_Msg_IPC::log(QEL_Log_Record &record) {
  if (handle_ == -1) {
    errno = ENOTCONN;
    return -1;
  }
  // The payload in host byte order, then a header that gives its byte
  // order and (aligned, at offset 4) its length.
  QEL_OutputCDR payload(record.msg_data_len() + 37);
  if (!(payload << record))
    return -1;
  const size_t length = payload.total_length();
  if (length > static_cast<size_t>(INT_MAX) - frame_header_size) {
    errno = EMSGSIZE;
    return -1;
  }
  QEL_OutputCDR header(16);
  if (!header.write_octet(static_cast<QEL_CDR::Octet>(payload.byte_order())) ||
      !header.write_ulong(static_cast<QEL_CDR::ULong>(length)))
    return -1;

  // One block is the rule (the stream was sized for the record); a text
  // that outgrew it is gathered into one first.
  if (payload.begin()->cont() != nullptr && payload.consolidate() != 0)
    return -1;
  iovec iov[2];
  iov[0].iov_base = header.begin()->rd_ptr();
  iov[0].iov_len = frame_header_size;
  iov[1].iov_base = payload.begin()->rd_ptr();
  iov[1].iov_len = payload.begin()->length();
  const int count = 2;
  const ssize_t sent = send_all(handle_, iov, count);
  return sent == -1 ? -1 : static_cast<int>(sent);
}
