#ifndef QEL_FIFO_RECV_MSG_H
#define QEL_FIFO_RECV_MSG_H

#include "qel/FIFO_Recv.h"

// Reads the length-prefixed messages QEL_FIFO_Send_Msg writes, one whole
// message per call.
class QEL_FIFO_Recv_Msg : public QEL_FIFO_Recv {
public:
  QEL_FIFO_Recv_Msg() = default;
  // open() with these arguments; a failure is logged.
  QEL_FIFO_Recv_Msg(const char *rendezvous, int flags = O_CREAT | O_RDONLY,
                    mode_t perms = 0644, int persistent = 1,
                    void *security = nullptr);

  // The next message into `message.buf` (room: `message.maxlen` bytes);
  // `message.len` becomes its length. The length, which may be 0; 0 with
  // `message.len` -1 when every writer is gone. -1 with errno: EMSGSIZE
  // for a message longer than the room (it is read and dropped, and
  // `message.len` tells its length), EBADMSG for one cut short by the end
  // of the file.
  ssize_t recv(QEL_Str_Buf &message) const;
  // The same into `buffer` of `capacity` bytes.
  ssize_t recv(void *buffer, size_t capacity) const;
};

#endif
