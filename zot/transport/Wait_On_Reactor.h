#ifndef ZOT_WAIT_ON_REACTOR_H
#define ZOT_WAIT_ON_REACTOR_H

// Waits by running the ORB's reactor in the calling thread ("ST"). Several
// threads that wait at once take turns: one runs the reactor and reads
// every reply, the others sleep in the transport's leader/follower group
// until their reply has been dispatched to them or the reactor is theirs
// to run. Without the turns a thread could sleep in the reactor's select
// for a reply another thread had already read.

#include "qel/Countdown_Time_T.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Wait_Strategy.h"

class QEL_Reactor;
class ZOT_Transport;

class ZOT_Wait_On_Reactor : public ZOT_Wait_Strategy {
public:
  explicit ZOT_Wait_On_Reactor(ZOT_Transport *transport)
      : transport_(transport) {}

  ZOT_Transport *transport() const { return transport_; }

  // Passes of the reactor until the event completes. A time that ran out
  // with the event incomplete is -1 (ETIME) even when the last pass
  // returned 0; a reply in that last pass counts.
  int wait(QEL_Time_Value *max_wait_time,
           ZOT_Synch_Reply_Dispatcher &rd) override;
  // 1 when registered already, else the transport's registration.
  int register_handler() override;

private:
  // The wait among the other threads of `lf`: the last pass's result, or
  // -1 with errno.
  int wait_in_turn(QEL_Reactor &reactor, ZOT_Leader_Follower &lf,
                   ZOT_LF_Event &event, QEL_Time_Value *max_wait_time,
                   QEL_Countdown_Time &countdown);
  // Sleeps while another thread runs the reactor: 0 once the event
  // completed, the reactor is free or the time ran out; -1 with errno.
  static int follow(ZOT_Leader_Follower &lf, ZOT_LF_Event &event,
                    QEL_Time_Value *max_wait_time,
                    QEL_Countdown_Time &countdown) QEL_REQUIRES(lf.lock());
  // Runs the reactor (the lock released) until the event completes, the
  // time runs out or an upcall on this thread gives the turn up: the last
  // pass's result.
  static int lead(QEL_Reactor &reactor, ZOT_Leader_Follower &lf,
                  ZOT_LF_Event &event, QEL_Time_Value *max_wait_time,
                  QEL_Countdown_Time &countdown,
                  const ZOT_Leader_Follower::Thread_Depths &depths)
      QEL_REQUIRES(lf.lock());

  ZOT_Transport *transport_;
};

#endif // ZOT_WAIT_ON_REACTOR_H
