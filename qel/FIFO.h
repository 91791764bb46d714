#ifndef QEL_FIFO_H
#define QEL_FIFO_H

#include <cstddef>
#include <sys/types.h>

#include "qel/IPC_SAP.h"

// A message of the FIFO message classes: the caller's buffer, its size and
// the length of the message in it.
struct QEL_Str_Buf {
  explicit QEL_Str_Buf(void *buffer = nullptr, int length = 0, int capacity = 0)
      : maxlen(capacity), len(length), buf(static_cast<char *>(buffer)) {}

  int maxlen;
  int len;
  char *buf;
};

// The base of the named-FIFO wrappers: a handle and the FIFO's path.
class QEL_FIFO : public QEL_IPC_SAP {
public:
  static constexpr size_t MAX_PATH = 4095;

  // Keeps the path (cut to MAX_PATH characters); with O_CREAT in `flags`
  // makes the FIFO with `perms` (one that exists already will do), then
  // opens it with `flags`. 0, or -1 with errno.
  int open(const char *rendezvous, int flags, mode_t perms,
           void *security = nullptr);
  // Closes an open handle (close's result, the handle -1 afterwards); 0
  // when there is none.
  int close();

protected:
  QEL_FIFO() = default;
  // open() with these arguments; a failure is logged.
  QEL_FIFO(const char *rendezvous, int flags, mode_t perms,
           void *security = nullptr);

private:
  char rendezvous_[MAX_PATH + 1] = {};
};

#endif
