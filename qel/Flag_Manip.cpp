#include "qel/QEL.h"

#include <fcntl.h>

namespace {

// Writes the status flags only when they change: the common case (a handle
// already in the wanted mode) then costs one system call, not two.
int update_flags(int handle, int set, int clear) {
  const int current = ::fcntl(handle, F_GETFL, 0);
  if (current == -1)
    return -1;
  const int wanted = (current | set) & ~clear;
  if (wanted != current && ::fcntl(handle, F_SETFL, wanted) == -1)
    return -1;
  return 0;
}

} // namespace

int QEL::set_flags(int handle, int flags) {
  return update_flags(handle, flags, 0);
}

int QEL::clr_flags(int handle, int flags) {
  return update_flags(handle, 0, flags);
}
