#ifndef ZOT_FLUSHING_STRATEGY_H
#define ZOT_FLUSHING_STRATEGY_H

// How a transport's queued output is sent: the base of the three kinds the
// resource factory chooses from. The transport calls it with its handler
// lock released. An operation a kind does not provide fails (-1,
// ENOTSUP).

#include <functional>
#include <utility>

class QEL_Time_Value;
class ZOT_Queued_Message;
class ZOT_Transport;

class ZOT_Flushing_Strategy {
public:
  // From schedule_output: the caller is to flush the queue itself, now.
  enum { FLUSH_NOW = -2 };

  virtual ~ZOT_Flushing_Strategy() = default;

  // Arranges for the queue of `transport` to be written: 0, FLUSH_NOW, or
  // -1 on failure.
  virtual int schedule_output(ZOT_Transport *transport);
  // The queue became empty.
  virtual int cancel_output(ZOT_Transport *transport);
  // Returns once `message` has gone out (0), or on failure or time-out
  // (-1; ETIME for the latter).
  virtual int flush_message(ZOT_Transport *transport,
                            ZOT_Queued_Message *message,
                            QEL_Time_Value *max_wait_time);
  // Returns once the queue of `transport` is empty (0), or -1.
  virtual int flush_transport(ZOT_Transport *transport,
                              QEL_Time_Value *max_wait_time);

  // One pass of the ORB's event loop with at most `max_wait_time` (null:
  // no limit) as the ORB core's run(max_wait_time, 1) makes it: the kinds
  // that flush from the reactor run it. The ORB core that owns the
  // strategy sets it.
  using Event_Loop_Pass = std::function<int(QEL_Time_Value *max_wait_time)>;
  void event_loop_pass(Event_Loop_Pass pass) {
    event_loop_pass_ = std::move(pass);
  }

protected:
  // The pass; -1 (ENOTSUP) when none was set.
  int run_event_loop_pass(QEL_Time_Value *max_wait_time);
  // One pass of a flush that waits in the event loop: 0 to look at the
  // output again, -1 on failure or when `max_wait_time` ran out (ETIME).
  // Without a time-out the pass is bounded all the same, and errno kept:
  // the event that would end it (the output upcall, or the notification
  // of a queue emptied elsewhere) may have gone to another thread's pass
  // before this one got the reactor.
  int flush_pass(QEL_Time_Value *max_wait_time);
  // Passes until the queue of `transport` is empty: 0, or -1 as above, or
  // when a pass raised.
  int flush_queue_in_passes(ZOT_Transport *transport,
                            QEL_Time_Value *max_wait_time);
  // Where `message` stands, looked at under the transport's handler lock:
  // 1 all sent, -1 failed (closed, timed out), 0 still going out; a lock
  // that cannot be taken counts as still going out.
  static int message_outcome(ZOT_Transport *transport,
                             ZOT_Queued_Message *message);

private:
  Event_Loop_Pass event_loop_pass_;
};

#endif // ZOT_FLUSHING_STRATEGY_H
