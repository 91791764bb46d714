/*
 * The base registers nothing and reports that through errno and -1.
 */
#include "zot/Wait_Strategy.h"

#include <cerrno>

int ZOT_Wait_Strategy::register_handler() {
  errno = ENOTSUP;
  return -1;
}
