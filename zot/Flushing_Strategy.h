#ifndef ZOT_FLUSHING_STRATEGY_H
#define ZOT_FLUSHING_STRATEGY_H

// How a transport's queued output is sent: the base of the three kinds the
// resource factory chooses from. The transport calls it with its handler
// lock released.
//
// Built so far: the operations the transport calls. A kind that does not
// provide one fails it (-1, ENOTSUP); the kinds' own behaviour arrives
// with the leader/follower machinery.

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
};

#endif // ZOT_FLUSHING_STRATEGY_H
