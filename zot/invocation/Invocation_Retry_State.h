#ifndef ZOT_INVOCATION_RETRY_STATE_H
#define ZOT_INVOCATION_RETRY_STATE_H

// How many more times one call may be repeated on the target's next
// profile: after certain system exceptions, after a connection closed
// while the reply was awaited, or when no profile could be connected. One
// per call on the caller's stack, shared by every attempt of the call.

#include "qel/Time_Value.h"
#include "zot/orb/Invocation_Retry_Params.h"

class ZOT_ORB_Core;
class ZOT_Stub;

namespace ZOT {

class Invocation_Retry_State {
public:
  // The limits and delay for the stub's ORB: each value from the ORB's
  // options when it differs from the default, else from the client
  // strategy factory's when that differs, else the default.
  // They are looked up on first use: most calls never need them.
  explicit Invocation_Retry_State(ZOT_Stub &stub);

  Invocation_Retry_State(const Invocation_Retry_State &) = delete;
  Invocation_Retry_State &operator=(const Invocation_Retry_State &) = delete;

  // Whether any exception kind may be retried at all.
  bool forward_on_exception_limit_used() const { return limits().used; }
  // Counts and allows one more retry for the exception kind, if its limit
  // allows it; kinds without a limit never.
  bool forward_on_exception_increment(CORBA::Long kind);
  // Counts and allows one more retry after a closed connection.
  bool forward_on_reply_closed_increment();

  // Moves the stub to the profile of the next try (back to the first when
  // none is left), sleeping when that is the first.
  void next_profile_retry(ZOT_Stub &stub) const;
  void sleep_at_starting_profile(const ZOT_Stub &stub) const;
  void sleep() const;

  // The values in force, as a parameter set.
  Invocation_Retry_Params params() const;

private:
  // The four kinds that have limits; plain arrays indexed by kind keep the
  // state of every call off the heap.
  static constexpr int kind_count = 4;
  static int index_of(CORBA::Long kind);

  struct Limits {
    CORBA::Long of_kind[kind_count] = {};
    CORBA::Long reply_closed = 0;
    QEL_Time_Value init_retry_delay;
    bool used = false; // some kind has a limit
  };
  const Limits &limits() const;

  ZOT_ORB_Core *const core_;
  mutable Limits limits_;
  mutable bool loaded_ = false;
  CORBA::Long counts_[kind_count] = {};
  CORBA::Long reply_closed_count_ = 0;
};

} // namespace ZOT

#endif // ZOT_INVOCATION_RETRY_STATE_H
