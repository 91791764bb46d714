#ifndef ZOT_LF_STRATEGY_H
#define ZOT_LF_STRATEGY_H

// How a thread joins and leaves the leader/follower group of an event
// loop. Until the leader/follower machinery overrides them, a thread joins
// and leaves at once.

class QEL_Time_Value;
class ZOT_Leader_Follower;

class ZOT_LF_Strategy {
public:
  virtual ~ZOT_LF_Strategy() = default;

  // A thread leaving its event loop to run an upcall.
  virtual void set_upcall_thread(ZOT_Leader_Follower &) {}
  // Before a thread runs the ORB's event loop: 0, or non-zero with errno
  // (ETIME when `max_wait_time` ran out while waiting to join).
  virtual int set_event_loop_thread(QEL_Time_Value *max_wait_time,
                                    ZOT_Leader_Follower &lf) {
    (void)max_wait_time;
    (void)lf;
    return 0;
  }
  // When it leaves; `call_reset` non-zero after a pass.
  virtual void reset_event_loop_thread(int call_reset,
                                       ZOT_Leader_Follower &lf) {
    (void)call_reset;
    (void)lf;
  }
};

#endif // ZOT_LF_STRATEGY_H
