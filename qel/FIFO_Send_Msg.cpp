/*
 * Puts a length in front of the data and writes both together, returning the data's length alone.
 */
#include "qel/FIFO_Send_Msg.h"

#include <cerrno>
#include <cstdint>
#include <sys/uio.h>

#include "qel/Log_Macros.h"
#include "qel/QEL.h"

QEL_FIFO_Send_Msg::QEL_FIFO_Send_Msg(const char *rendezvous, int flags,
                                     mode_t perms, void *security) {
  if (open(rendezvous, flags, perms, security) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_FIFO_Send_Msg");
}

ssize_t QEL_FIFO_Send_Msg::send(const QEL_Str_Buf &message) const {
  // Without this check a length of -1 would turn into the largest size_t.
  if (message.len < 0) {
    errno = EINVAL;
    return -1;
  }
  return send(message.buf, static_cast<size_t>(message.len));
}

ssize_t QEL_FIFO_Send_Msg::send(const void *buffer, size_t length) const {
  if (length > UINT32_MAX || (length > 0 && buffer == nullptr)) {
    errno = EINVAL;
    return -1;
  }
  const uint32_t prefix = static_cast<uint32_t>(length);
  // Prefix and data go in one list so that a small message leaves in a single write, with no other
  // writer's bytes between them.
  iovec iov[2] = {{const_cast<uint32_t *>(&prefix), sizeof prefix},
                  {const_cast<void *>(buffer), length}};
  const ssize_t n = QEL::writev_n(get_handle(), iov, 2);
  if (n <= 0)
    return n;
  // For 10 bytes of data 14 are written and 10 returned; an empty message writes 4 and returns 0.
  return n - static_cast<ssize_t>(sizeof prefix);
}
