#ifndef ZOT_LF_STRATEGY_H
#define ZOT_LF_STRATEGY_H

// How a thread joins and leaves the leader/follower group of an event
// loop: an event-loop thread counts as a leader until it leaves the loop
// or gives the reactor up to run an upcall.

class QEL_Time_Value;
class ZOT_Leader_Follower;

class ZOT_LF_Strategy {
public:
  virtual ~ZOT_LF_Strategy() = default;

  // Before an upcall: a thread that leads gives leadership up and elects
  // the next leader. A kind that counts no leaders changes nothing.
  virtual void set_upcall_thread(ZOT_Leader_Follower &) {}
  // Before a thread runs the event loop: waits while a client thread leads
  // (unless this one is a client leader), then counts it as a leader. 0,
  // or -1 with errno (ETIME when `max_wait_time` ran out).
  virtual int set_event_loop_thread(QEL_Time_Value *max_wait_time,
                                    ZOT_Leader_Follower &lf) = 0;
  // When a thread leaves the event loop; `call_reset` non-zero after a
  // pass undoes set_event_loop_thread.
  virtual void reset_event_loop_thread(int call_reset,
                                       ZOT_Leader_Follower &lf) = 0;
  // Between two passes of an event loop: the same as
  // reset_event_loop_thread(1, lf) followed by set_event_loop_thread, as
  // if nothing happened in between. A kind may do it in one step.
  virtual int renew_event_loop_thread(QEL_Time_Value *max_wait_time,
                                      ZOT_Leader_Follower &lf) {
    reset_event_loop_thread(1, lf);
    return set_event_loop_thread(max_wait_time, lf);
  }
};

#endif // ZOT_LF_STRATEGY_H
