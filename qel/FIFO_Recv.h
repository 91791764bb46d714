#ifndef QEL_FIFO_RECV_H
#define QEL_FIFO_RECV_H

#include <fcntl.h>

#include "qel/FIFO.h"

// The reading end of a named FIFO. Opening never waits for a writer; a
// persistent reader also holds a writing handle of its own, so that its
// reads wait for data instead of seeing the end of the file when the last
// other writer goes.
class QEL_FIFO_Recv : public QEL_FIFO {
public:
  QEL_FIFO_Recv() = default;
  // open() with these arguments; a failure is logged.
  QEL_FIFO_Recv(const char *rendezvous, int flags = O_CREAT | O_RDONLY,
                mode_t perms = 0644, int persistent = 1,
                void *security = nullptr);

  // Opens without waiting for a writer, then makes the handle blocking.
  // 0, or -1 with errno and nothing left open.
  int open(const char *rendezvous, int flags = O_CREAT | O_RDONLY,
           mode_t perms = 0644, int persistent = 1, void *security = nullptr);
  // Both handles: -1 when either close failed.
  int close();

  // One read: its result (0 at the end of the file).
  ssize_t recv(void *buffer, size_t length) const;
  // Reads until `length` bytes came: the count, 0 when the end of the
  // file came first, -1 with errno.
  ssize_t recv_n(void *buffer, size_t length) const;

private:
  int aux_handle_ = -1;
};

#endif
