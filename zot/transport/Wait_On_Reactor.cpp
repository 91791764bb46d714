#include "zot/transport/Wait_On_Reactor.h"

#include <cerrno>

#include "qel/Countdown_Time_T.h"
#include "qel/Reactor.h"
#include "zot/transport/LF_Event.h"
#include "zot/transport/Transport.h"

int ZOT_Wait_On_Reactor::wait(QEL_Time_Value *max_wait_time,
                              ZOT_Synch_Reply_Dispatcher &rd) {
  QEL_Reactor *const reactor = transport_->parts().reactor;
  if (reactor == nullptr) {
    errno = ENOTSUP;
    return -1;
  }
  QEL_Countdown_Time countdown(max_wait_time);
  const ZOT_LF_Event &event = ZOT::event_of(rd);
  int result = 0;
  for (;;) {
    result = reactor->handle_events(max_wait_time);
    if (event.successful() || event.error_detected())
      break;
    countdown.update();
    if (result == 0 && max_wait_time != nullptr &&
        *max_wait_time == QEL_Time_Value::zero)
      break;
    if (result == -1)
      return -1;
  }
  if (result == -1 || event.error_detected())
    return -1;
  if (max_wait_time != nullptr && !event.successful()) {
    countdown.update();
    if (*max_wait_time == QEL_Time_Value::zero) {
      errno = ETIME;
      return -1;
    }
  }
  return result;
}

int ZOT_Wait_On_Reactor::register_handler() {
  return is_registered() ? 1 : transport_->register_handler();
}
