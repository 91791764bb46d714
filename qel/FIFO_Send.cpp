/*
 * Opens the writing end of a FIFO and offers a single write, which may take only part of the data,
 * or a full one.
 */
#include "qel/FIFO_Send.h"

#include <sys/uio.h>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/QEL.h"

QEL_FIFO_Send::QEL_FIFO_Send(const char *rendezvous, int flags, mode_t perms,
                             void *security) {
  if (open(rendezvous, flags, perms, security) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_FIFO_Send::QEL_FIFO_Send");
}

int QEL_FIFO_Send::open(const char *rendezvous, int flags, mode_t perms,
                        void *security) {
  return QEL_FIFO::open(rendezvous, flags | O_WRONLY, perms, security);
}

ssize_t QEL_FIFO_Send::send(const void *buffer, size_t length) const {
  return ::write(get_handle(), buffer, length);
}

ssize_t QEL_FIFO_Send::send_n(const void *buffer, size_t length) const {
  // writev_n takes a gather list, so the buffer becomes a list of one; iov_base is not const, but
  // writing only reads from it.
  iovec iov = {const_cast<void *>(buffer), length};
  return QEL::writev_n(get_handle(), &iov, 1);
}
