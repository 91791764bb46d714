#ifndef ZOT_WAIT_STRATEGY_H
#define ZOT_WAIT_STRATEGY_H

// How an invoking thread waits for its reply: the base of the four kinds
// the client strategy factory chooses from.
//
// Built so far: what the transport asks of it. The operations have the
// behaviour of the most common kinds (the leader/follower and reactor
// waits) until a kind says otherwise; the waiting itself arrives with the
// reply dispatchers.

class ZOT_Wait_Strategy {
public:
  virtual ~ZOT_Wait_Strategy() = default;

  // Registers the transport's handler with the reactor when needed: 0, or
  // -1 (ENOTSUP until a kind provides it).
  virtual int register_handler();
  // Whether the transport's socket is used in non-blocking mode.
  virtual bool non_blocking() const { return true; }
  // Whether the waiting thread may process input (upcalls) while it waits.
  virtual bool can_process_upcalls() const { return true; }

  // The exclusive multiplexing strategy's request ended (its reply came, or
  // it was a oneway): a kind that registered only for it may let go.
  virtual void finished_request() {}

  // Whether the transport's handler is registered with the reactor for
  // input; the transport sets and clears it.
  bool is_registered() const { return is_registered_; }
  void is_registered(bool registered) { is_registered_ = registered; }

private:
  bool is_registered_ = false;
};

#endif // ZOT_WAIT_STRATEGY_H
