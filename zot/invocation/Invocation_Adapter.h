#ifndef ZOT_INVOCATION_ADAPTER_H
#define ZOT_INVOCATION_ADAPTER_H

// The entry point of every static operation call. A stub puts one on its
// stack, describes the call and calls invoke(): the adapter runs attempts
// (collocated or over a connection) until one succeeds, raises or fails,
// following forwards and retries on other profiles. It owns nothing it is
// given and keeps no state beyond the call.
//
// The states of a call (invoke_i's loop; an attempt's Invocation_Status
// on the arrows):
//
//   invoke()
//     |
//     v
//   ATTEMPT <----------------------------------------------------------+
//     | collocated? (decided anew each time)                           |
//     |   yes: the servant's upcall, then the reply as below           |
//     | remote: resolve a profile and a connection                     |
//     |   none, retries left: next profile ---------> RESTART ---------+
//     | SENDING (the connection's output lock)                         |
//     |   send failed: connection closed,                              |
//     |   profiles reset -----------------------------> RESTART -------+
//     | WAITING (the wait strategy: leader or follower)                |
//     |   time-out ----------------------------------> TIMEOUT raised  |
//     |   connection lost, retries left: next profile -> RESTART ------+
//     |   connection lost otherwise -----------------> COMM_FAILURE    |
//     | REPLY                                                          |
//     |   NO_EXCEPTION ------------------------------> SUCCESS         |
//     |   USER_ / SYSTEM_EXCEPTION ------------------> raised, or      |
//     |     a retried one on the next profile -------> RESTART --------+
//     |   LOCATION_FORWARD[_PERM]: forward is target -> RESTART -------+
//     |     the 33rd forward of the call -------------> TRANSIENT      |
//     |   NEEDS_ADDRESSING_MODE, another mode (at most                 |
//     |     twice a call): profile's mode set --------> RESTART -------+
//     |     the mode in use, or once too often -------> COMM_FAILURE   |
//     |   an interception point left it undecided ---> START ----------+
//
// A RESTART drops the service contexts of the attempt; the time-out spans
// every attempt of the call.

#include "zot/types/Basic_Types.h"
#include "zot/invocation/Invocation_Utils.h"
#include "zot/policies/Object.h"

class QEL_Time_Value;
class ZOT_Operation_Details;
class ZOT_Stub;

namespace ZOT {

class Argument;
struct Exception_Data;
class Invocation_Base;
class Invocation_Retry_State;
class LocateRequest_Invocation_Adapter;
class Profile_Transport_Resolver;

class Invocation_Adapter {
public:
  // `args[0]` is the return value (a void return for none), then the
  // parameters in declaration order; `count` includes the return value.
  Invocation_Adapter(CORBA::Object *target, Argument **args, int count,
                     const char *operation, size_t op_len,
                     int collocation_opportunity,
                     Invocation_Type type = ZOT_TWOWAY_INVOCATION,
                     Invocation_Mode mode = ZOT_SYNCHRONOUS_INVOCATION,
                     bool has_in_args = true);
  virtual ~Invocation_Adapter() = default;

  Invocation_Adapter(const Invocation_Adapter &) = delete;
  Invocation_Adapter &operator=(const Invocation_Adapter &) = delete;

  // Runs the call; every failure reaching the caller is a raised
  // exception (or, for a failed attempt without one, a silent end).
  virtual void invoke(const Exception_Data *ex, unsigned long ex_count);

protected:
  virtual void invoke_i(ZOT_Stub *stub, ZOT_Operation_Details &details);
  virtual Invocation_Status
  invoke_remote_i(ZOT_Stub *stub, ZOT_Operation_Details &details,
                  CORBA::Object_var &effective_target,
                  QEL_Time_Value *&max_wait_time,
                  Invocation_Retry_State *retry_state);
  virtual Invocation_Status
  invoke_collocated_i(ZOT_Stub *stub, ZOT_Operation_Details &details,
                      CORBA::Object_var &effective_target,
                      Collocation_Strategy strategy);
  virtual Invocation_Status invoke_twoway(ZOT_Operation_Details &details,
                                          CORBA::Object_var &effective_target,
                                          Profile_Transport_Resolver &resolver,
                                          QEL_Time_Value *&max_wait_time,
                                          Invocation_Retry_State *retry_state);
  virtual Invocation_Status invoke_oneway(ZOT_Operation_Details &details,
                                          CORBA::Object_var &effective_target,
                                          Profile_Transport_Resolver &resolver,
                                          QEL_Time_Value *&max_wait_time);

  // The target's stub; CORBA::INTERNAL without one.
  ZOT_Stub *get_stub() const;
  // Whether the call has a relative time-out, and its value.
  bool get_timeout(ZOT_Stub *stub, QEL_Time_Value &timeout);
  void set_response_flags(ZOT_Stub *stub, ZOT_Operation_Details &details);
  Collocation_Strategy collocation_strategy(CORBA::Object *object);
  // Records a forward in `stub` and moves it to the forwarded profiles.
  static void object_forwarded(CORBA::Object_var &effective_target,
                               ZOT_Stub *stub, bool permanent_forward);
  // After an attempt that asks for a restart: a forward it received
  // becomes the effective target, recorded in `stub`. Returns `status`.
  // One forward more than max_forwards in the call resets `stub`'s
  // profiles and raises raise_forward_loop()'s TRANSIENT.
  static Invocation_Status follow_forward(Invocation_Base &attempt,
                                          Invocation_Status status,
                                          CORBA::Object_var &effective_target,
                                          ZOT_Stub *stub);
  // follow_forward's work for a restart.
  static void take_forward(Invocation_Base &attempt,
                           CORBA::Object_var &effective_target, ZOT_Stub *stub);

  CORBA::Object *const target_;
  Argument **const args_;
  const int number_args_;
  const bool has_in_args_;
  const char *const operation_;
  const size_t op_len_;
  const int collocation_opportunity_;
  const Invocation_Type type_;
  const Invocation_Mode mode_;

  // Follows a locate reply's forward the same way.
  friend class LocateRequest_Invocation_Adapter;
};

} // namespace ZOT

#endif // ZOT_INVOCATION_ADAPTER_H
