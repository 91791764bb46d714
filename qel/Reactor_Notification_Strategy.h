#ifndef QEL_REACTOR_NOTIFICATION_STRATEGY_H
#define QEL_REACTOR_NOTIFICATION_STRATEGY_H

#include "qel/Notification_Strategy.h"

class QEL_Reactor;

// Notifies through a reactor: the handler is called for the mask in the
// reactor's event loop.
class QEL_Reactor_Notification_Strategy : public QEL_Notification_Strategy {
public:
  QEL_Reactor_Notification_Strategy(QEL_Reactor *reactor, QEL_Event_Handler *eh,
                                    unsigned long mask)
      : QEL_Notification_Strategy(eh, mask), reactor_(reactor) {}
  ~QEL_Reactor_Notification_Strategy() override;

  // The reactor's notify without a time-out: its result (-1 with EINVAL
  // when there is no reactor).
  int notify() override;
  int notify(QEL_Event_Handler *eh, unsigned long mask) override;

private:
  QEL_Reactor *reactor_;
};

#endif
