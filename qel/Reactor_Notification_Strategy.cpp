/*
 * Forwards notifications to a reactor, using the handler and mask given at construction unless the
 * caller passes others; without a reactor they fail.
 */
#include "qel/Reactor_Notification_Strategy.h"

#include <cerrno>

#include "qel/Reactor.h"

QEL_Reactor_Notification_Strategy::~QEL_Reactor_Notification_Strategy() =
    default;

int QEL_Reactor_Notification_Strategy::notify() {
  return notify(eh_, mask_);
}

int QEL_Reactor_Notification_Strategy::notify(QEL_Event_Handler *eh,
                                              unsigned long mask) {
  if (reactor_ == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return reactor_->notify(eh, mask, nullptr);
}
