/*
 * Gives the flushing operations a failing default, so a derived strategy must override those its
 * transport relies on.
 */
#include "zot/Flushing_Strategy.h"

#include <cerrno>

namespace {

// errno tells a missing operation (ENOTSUP) apart from a time-out (ETIME).
int not_provided() {
  errno = ENOTSUP;
  return -1;
}

} // namespace

int ZOT_Flushing_Strategy::schedule_output(ZOT_Transport *) {
  return not_provided();
}

int ZOT_Flushing_Strategy::cancel_output(ZOT_Transport *) {
  return not_provided();
}

int ZOT_Flushing_Strategy::flush_message(ZOT_Transport *, ZOT_Queued_Message *,
                                         QEL_Time_Value *) {
  return not_provided();
}

int ZOT_Flushing_Strategy::flush_transport(ZOT_Transport *, QEL_Time_Value *) {
  return not_provided();
}
