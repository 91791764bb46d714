/*
 * Puts the caller's time-out into the options of the connect call and refuses any later wait.
 */
#include "zot/transport/Blocked_Connect_Strategy.h"

#include "qel/Synch_Options.h"
#include "qel/Time_Value.h"

void ZOT_Blocked_Connect_Strategy::synch_options(QEL_Time_Value *time_out,
                                                 QEL_Synch_Options &options) {
  if (time_out != nullptr)
    options.set(QEL_Synch_Options::USE_TIMEOUT, *time_out, nullptr);
  else
    options.set(0, QEL_Time_Value::zero, nullptr);
}

int ZOT_Blocked_Connect_Strategy::wait_i(ZOT_LF_Event *, ZOT_Transport *,
                                         QEL_Time_Value *) {
  // The base class's poll ends here too, so it also reports -1.
  return -1;
}
