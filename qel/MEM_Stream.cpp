/*
 * Ends a stream: marker first, while its pool exists, then fini(), then the socket.
 */
#include "qel/MEM_Stream.h"

#include <cerrno>

int QEL_MEM_Stream::close() {
  if (deliver_strategy() != nullptr &&
      deliver_strategy()->shm_malloc() != nullptr && send_end_marker() == -1)
    errno = ENOMEM;
  fini();
  return QEL_SOCK::close();
}
