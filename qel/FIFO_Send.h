#ifndef QEL_FIFO_SEND_H
#define QEL_FIFO_SEND_H

#include <fcntl.h>

#include "qel/FIFO.h"

// The writing end of a named FIFO. Opening waits for a reader unless
// O_NONBLOCK is asked for (then ENXIO when there is none). Like a pipe, a
// FIFO whose readers are all gone raises SIGPIPE on a write.
class QEL_FIFO_Send : public QEL_FIFO {
public:
  QEL_FIFO_Send() = default;
  // open() with these arguments; a failure is logged.
  QEL_FIFO_Send(const char *rendezvous, int flags = O_WRONLY,
                mode_t perms = 0644, void *security = nullptr);

  // QEL_FIFO::open with O_WRONLY added.
  int open(const char *rendezvous, int flags = O_WRONLY, mode_t perms = 0644,
           void *security = nullptr);

  // One write: its result.
  ssize_t send(const void *buffer, size_t length) const;
  // Writes until all `length` bytes went: the count, or -1 with errno.
  ssize_t send_n(const void *buffer, size_t length) const;
};

#endif
