/*
 * Opens the reading end in two steps, first without blocking and then switched to blocking reads,
 * and optionally keeps a writing handle beside it.
 */
#include "qel/FIFO_Recv.h"

#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_fcntl.h"
#include "qel/QEL.h"

QEL_FIFO_Recv::QEL_FIFO_Recv(const char *rendezvous, int flags, mode_t perms,
                             int persistent, void *security) {
  if (open(rendezvous, flags, perms, persistent, security) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_FIFO_Recv");
}

int QEL_FIFO_Recv::open(const char *rendezvous, int flags, mode_t perms,
                        int persistent, void *security) {
  // A blocking open for reading would wait here until some writer opened the FIFO.
  if (QEL_FIFO::open(rendezvous, flags | O_NONBLOCK, perms, security) == -1)
    return -1;
  // The reading end is already open, so opening the writing one finds a reader and returns at
  // once.
  if (QEL::clr_flags(get_handle(), O_NONBLOCK) == 0 &&
      (persistent == 0 ||
       (aux_handle_ = QEL_OS::open(rendezvous, O_WRONLY, 0, security)) != -1))
    return 0;
  // Keeps the errno of the step that failed from being overwritten by the close.
  const QEL_Errno_Guard keep;
  QEL_FIFO::close();
  return -1;
}

int QEL_FIFO_Recv::close() {
  int result = QEL_FIFO::close();
  if (aux_handle_ != -1) {
    if (::close(aux_handle_) == -1)
      result = -1;
    aux_handle_ = -1;
  }
  return result;
}

ssize_t QEL_FIFO_Recv::recv(void *buffer, size_t length) const {
  return ::read(get_handle(), buffer, length);
}

ssize_t QEL_FIFO_Recv::recv_n(void *buffer, size_t length) const {
  return QEL::recv_n(get_handle(), buffer, length);
}
