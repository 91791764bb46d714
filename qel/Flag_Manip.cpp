#include "qel/QEL.h"

#include <fcntl.h>

int QEL::set_flags(int handle, int flags) {
  const int current = ::fcntl(handle, F_GETFL, 0);
  if (current == -1 || ::fcntl(handle, F_SETFL, current | flags) == -1)
    return -1;
  return 0;
}

int QEL::clr_flags(int handle, int flags) {
  const int current = ::fcntl(handle, F_GETFL, 0);
  if (current == -1 || ::fcntl(handle, F_SETFL, current & ~flags) == -1)
    return -1;
  return 0;
}
