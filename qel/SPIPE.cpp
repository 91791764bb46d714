/*
 * Closes a pipe handle and unlinks its rendezvous path.
 */
#include "qel/SPIPE.h"

#include <unistd.h>

int QEL_SPIPE::close() {
  const int handle = get_handle();
  if (handle == -1)
    return 0;
  // Cleared before closing, so a second close() cannot hit a descriptor number since reused.
  set_handle(-1);
  return ::close(handle);
}

int QEL_SPIPE::remove() {
  const int closed = close();
  const int removed = ::unlink(local_addr_.get_path_name());
  return closed == -1 || removed == -1 ? -1 : 0;
}

int QEL_SPIPE::get_local_addr(QEL_SPIPE_Addr &addr) const {
  addr = local_addr_;
  return 0;
}
