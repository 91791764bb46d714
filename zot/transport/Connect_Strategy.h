#ifndef ZOT_CONNECT_STRATEGY_H
#define ZOT_CONNECT_STRATEGY_H

// How a client thread connects and waits for the connection to complete:
// the base of the three kinds the client strategy factory chooses from
// (blocked, reactive, leader/follower). The connector asks the strategy for
// the options of its connect call, and after a connect left pending makes
// it wait. Waits return -1 when the connection failed or, with errno
// ETIME, when the time ran out.

class QEL_Synch_Options;
class QEL_Time_Value;
class ZOT_Connection_Handler;
class ZOT_LF_Event;
class ZOT_LF_Multi_Event;
class ZOT_ORB_Core;
class ZOT_Transport;

class ZOT_Connect_Strategy {
public:
  explicit ZOT_Connect_Strategy(ZOT_ORB_Core *orb_core) : orb_core_(orb_core) {}
  virtual ~ZOT_Connect_Strategy() = default;

  ZOT_Connect_Strategy(const ZOT_Connect_Strategy &) = delete;
  ZOT_Connect_Strategy &operator=(const ZOT_Connect_Strategy &) = delete;

  // The options of the connect call for the caller's time-out (null: none).
  virtual void synch_options(QEL_Time_Value *time_out,
                             QEL_Synch_Options &options) = 0;

  // Wait for the connection of a handler, of a transport, or the first of
  // a race of connections; -1 at once for a null handler or transport.
  int wait(ZOT_Connection_Handler *ch, QEL_Time_Value *max_wait_time);
  int wait(ZOT_Transport *transport, QEL_Time_Value *max_wait_time);
  int wait(ZOT_LF_Multi_Event *event, QEL_Time_Value *max_wait_time);
  // One look at a race of connections, without waiting.
  int poll(ZOT_LF_Multi_Event *event);

  ZOT_ORB_Core *orb_core() const { return orb_core_; }

protected:
  // Waits until the event completes.
  virtual int wait_i(ZOT_LF_Event *event, ZOT_Transport *transport,
                     QEL_Time_Value *max_wait_time) = 0;

  ZOT_ORB_Core *const orb_core_;
};

#endif // ZOT_CONNECT_STRATEGY_H
