#ifndef QEL_NOTIFICATION_STRATEGY_H
#define QEL_NOTIFICATION_STRATEGY_H

class QEL_Event_Handler;

// How a component (a message queue, say) tells someone that something
// happened, without knowing who: notify() reports the stored handler and
// mask, notify(handler, mask) the given ones.
class QEL_Notification_Strategy {
public:
  QEL_Notification_Strategy(QEL_Event_Handler *eh, unsigned long mask)
      : eh_(eh), mask_(mask) {}
  virtual ~QEL_Notification_Strategy();

  QEL_Notification_Strategy(const QEL_Notification_Strategy &) = delete;
  QEL_Notification_Strategy &
  operator=(const QEL_Notification_Strategy &) = delete;

  // 0, or -1 with errno.
  virtual int notify() = 0;
  virtual int notify(QEL_Event_Handler *eh, unsigned long mask) = 0;

protected:
  QEL_Event_Handler *eh_;
  unsigned long mask_;
};

#endif
