/*
 * Leaves the connect to the reactor and waits by running the event loop in single rounds, looking
 * at the event's state before each one.
 */
#include "zot/transport/Reactive_Connect_Strategy.h"

#include <cerrno>

#include "qel/Synch_Options.h"
#include "qel/Time_Value.h"
#include "zot/types/Debug.h"
#include "zot/types/Exception.h"
#include "zot/transport/LF_Event.h"
#include "zot/transport/ORB_Core_Slots.h"

void ZOT_Reactive_Connect_Strategy::synch_options(QEL_Time_Value *time_out,
                                                  QEL_Synch_Options &options) {
  // A non-zero time-out turns USE_TIMEOUT on as well.
  options.set(QEL_Synch_Options::USE_REACTOR,
              time_out != nullptr ? *time_out : QEL_Time_Value::zero, nullptr);
}

int ZOT_Reactive_Connect_Strategy::wait_i(ZOT_LF_Event *event, ZOT_Transport *,
                                          QEL_Time_Value *max_wait_time) {
  if (event == nullptr || orb_core_ == nullptr)
    return -1;
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - Waiting in the Reactor for "
               "connection completion - wait ()\n");
  int result = 0;
  try {
    while (event->successful() == 0 && event->error_detected() == 0) {
      result = ZOT::run_event_loop(*orb_core_, max_wait_time, 1);
      // Time is up only when a round returns 0 and the remaining time is exactly zero; a 0 with
      // time left leads to another look at the event.
      if (result == 0 && max_wait_time != nullptr &&
          *max_wait_time == QEL_Time_Value::zero) {
        errno = ETIME;
        return -1;
      }
      if (result == -1)
        return -1;
    }
  } catch (const CORBA::Exception &) {
    return -1;
  }
  // An event that had already succeeded on entry gives 0 without a round; otherwise success
  // returns the last round's result.
  return event->error_detected() != 0 ? -1 : result;
}
