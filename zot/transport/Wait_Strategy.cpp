/*
 * Refuses registration and waiting with ENOTSUP unless a derived kind overrides them.
 */
#include "zot/transport/Wait_Strategy.h"

#include <cerrno>

int ZOT_Wait_Strategy::register_handler() {
  errno = ENOTSUP;
  return -1;
}

int ZOT_Wait_Strategy::wait(QEL_Time_Value *, ZOT_Synch_Reply_Dispatcher &) {
  errno = ENOTSUP;
  return -1;
}
