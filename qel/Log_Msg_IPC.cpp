#include "qel/Log_Msg_IPC.h"

#include <cerrno>
#include <climits>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

// The logging-server client is the logger's one user of the socket
// classes; they are included here only, so the logger's headers stay below
// them.
#include "qel/INET_Addr.h"
#include "qel/Log_Record.h"
#include "qel/OS_Errno.h"
#include "qel/OutputCDR.h"
#include "qel/SOCK_Connector.h"
#include "qel/SOCK_Stream.h"

namespace {

// The header of a frame: the byte-order octet, fill, the payload length.
constexpr size_t frame_header_size = 8;

// A blocking TCP connection closed on exec, from any local address; the
// handle or -1. A connect that a signal interrupted is made again.
int connect_to(const QEL_INET_Addr &address) {
  QEL_SOCK_Stream stream;
  const QEL_SOCK_Connector connector;
  const int result = QEL_OS::restart_on_eintr([&] {
    if (stream.open(SOCK_STREAM | SOCK_CLOEXEC, AF_INET, 0, 0) == -1)
      return -1;
    return connector.connect(stream, address);
  });
  if (result == -1) {
    QEL_Errno_Guard keep_error;
    stream.close();
    return -1;
  }
  return stream.get_handle();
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
  // "host:port", or a port alone on the wildcard address, which a connect
  // takes as this host.
  QEL_INET_Addr address;
  if (address.set(logger_key) == -1)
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
