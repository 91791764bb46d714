#include "qel/FIFO_Recv_Msg.h"

#include <cerrno>
#include <climits>
#include <cstdint>

#include "qel/Log_Macros.h"
#include "qel/QEL.h"

namespace {

// Reads exactly `length` bytes (into a scratch buffer, dropped, when
// `buffer` is null): 1 when they all came, 0 when the end of the file came
// first, -1 with errno.
int read_exactly(const QEL_FIFO_Recv &fifo, void *buffer, size_t length) {
  char scratch[4096];
  size_t done = 0;
  while (done < length) {
    size_t want = length - done;
    char *to = scratch;
    if (buffer != nullptr)
      to = static_cast<char *>(buffer) + done;
    else if (want > sizeof scratch)
      want = sizeof scratch;
    const ssize_t n = fifo.recv_n(to, want);
    if (n <= 0)
      return static_cast<int>(n);
    done += static_cast<size_t>(n);
  }
  return 1;
}

} // namespace

QEL_FIFO_Recv_Msg::QEL_FIFO_Recv_Msg(const char *rendezvous, int flags,
                                     mode_t perms, int persistent,
                                     void *security) {
  if (open(rendezvous, flags, perms, persistent, security) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_FIFO_Recv_Msg");
}

ssize_t QEL_FIFO_Recv_Msg::recv(QEL_Str_Buf &message) const {
  uint32_t length = 0;
  size_t got = 0;
  if (QEL::recv_n(get_handle(), &length, sizeof length, nullptr, &got) == -1)
    return -1;
  if (got == 0) {
    message.len = -1; // no writer left
    return 0;
  }
  if (got < sizeof length) {
    errno = EBADMSG;
    return -1;
  }
  // The length comes from outside: it is never trusted beyond the room.
  const bool fits = message.maxlen >= 0 &&
                    length <= static_cast<uint32_t>(message.maxlen) &&
                    (length == 0 || message.buf != nullptr);
  const int read = read_exactly(*this, fits ? message.buf : nullptr, length);
  if (read == -1)
    return -1;
  if (read == 0) {
    errno = EBADMSG;
    return -1;
  }
  message.len = length <= INT_MAX ? static_cast<int>(length) : INT_MAX;
  if (!fits) {
    errno = EMSGSIZE;
    return -1;
  }
  return static_cast<ssize_t>(length);
}

ssize_t QEL_FIFO_Recv_Msg::recv(void *buffer, size_t capacity) const {
  QEL_Str_Buf message(
      buffer, 0, capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity));
  return recv(message);
}
