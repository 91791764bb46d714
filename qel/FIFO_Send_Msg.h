#ifndef QEL_FIFO_SEND_MSG_H
#define QEL_FIFO_SEND_MSG_H

#include "qel/FIFO_Send.h"

// Writes length-prefixed messages into a FIFO: a 4-byte length in host
// byte order, then that many bytes. A message of up to PIPE_BUF - 4 bytes
// is never interleaved with another writer's.
class QEL_FIFO_Send_Msg : public QEL_FIFO_Send {
public:
  QEL_FIFO_Send_Msg() = default;
  // open() with these arguments; a failure is logged.
  QEL_FIFO_Send_Msg(const char *rendezvous, int flags = O_WRONLY,
                    mode_t perms = 0644, void *security = nullptr);

  // The message in one gathering write (finished by more writes if the
  // system took only part): the data's length, or -1 with errno (EINVAL
  // for a length the prefix cannot hold).
  ssize_t send(const QEL_Str_Buf &message) const;
  ssize_t send(const void *buffer, size_t length) const;
};

#endif
