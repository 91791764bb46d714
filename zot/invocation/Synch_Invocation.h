#ifndef ZOT_SYNCH_INVOCATION_H
#define ZOT_SYNCH_INVOCATION_H

// One remote attempt of a synchronous call. The twoway invocation writes
// the request, waits for its reply and turns the reply status into a
// result, an exception, a forward or a retry on another profile; the
// oneway invocation sends without waiting, or, for the sync scopes
// "server" and "target", behaves as a twoway one.

#include "zot/invocation/Remote_Invocation.h"

class ZOT_Bind_Dispatcher_Guard;
class ZOT_InputCDR;
class ZOT_Synch_Reply_Dispatcher;
class ZOT_Transport;

namespace ZOT {

class Invocation_Retry_State;

class Synch_Twoway_Invocation : public Remote_Invocation {
public:
  Synch_Twoway_Invocation(CORBA::Object_ptr target,
                          Profile_Transport_Resolver &resolver,
                          ZOT_Operation_Details &details,
                          bool response_expected = true);

  // Retries are counted there (none without one).
  void set_retry_state(Invocation_Retry_State *state) { retry_state_ = state; }

  Invocation_Status remote_twoway(QEL_Time_Value *max_wait_time);

protected:
  Invocation_Status wait_for_reply(QEL_Time_Value *max_wait_time,
                                   ZOT_Synch_Reply_Dispatcher &rd,
                                   ZOT_Bind_Dispatcher_Guard &bd);
  Invocation_Status check_reply_status(ZOT_Synch_Reply_Dispatcher &rd);
  Invocation_Status location_forward(ZOT_InputCDR &cdr);
  // A reply asking for another addressing mode: the mode it names is read
  // (CORBA::MARSHAL `unreadable_minor`, COMPLETED_MAYBE, when it cannot
  // be) and becomes the profile's, for a restart. Asked for the mode the
  // request went out with, for none of the three, for any other on a
  // profile of GIOP 1.0 or 1.1 (which can only name an object key), or
  // for a third change in the call, the server will take the request in
  // no form: CORBA::COMM_FAILURE 0x5A4F0347 (EPROTO while receiving the
  // reply), COMPLETED_NO.
  Invocation_Status change_addressing_mode(ZOT_InputCDR &cdr,
                                           CORBA::ULong unreadable_minor);
  Invocation_Status handle_system_exception(ZOT_InputCDR &cdr);
  virtual Invocation_Status handle_user_exception(ZOT_InputCDR &cdr);

private:
  Invocation_Status remote_twoway_i(ZOT_Synch_Reply_Dispatcher &rd,
                                    QEL_Time_Value *max_wait_time);
  // The connection was lost while waiting: another profile when the
  // retry state allows, else CORBA::COMM_FAILURE.
  Invocation_Status connection_lost();
  // After a failed unbind: what the dispatcher's event comes to, waited
  // for on the leader/follower condition.
  enum class Event_Outcome { REPLY, ERROR, TIMED_OUT };
  Event_Outcome await_event(ZOT_Synch_Reply_Dispatcher &rd);
  // Another profile while the limit of retries after a closed connection
  // allows, else the base's COMM_FAILURE.
  Invocation_Status send_lost() override;
  // No transport: another profile when the retry state allows, else
  // CORBA::TRANSIENT 0x4F4D0002.
  Invocation_Status no_transport(const char *retry_text);
  // Whether the reference may try another profile after a system
  // exception of `kind` (and whether that marks the reference).
  bool may_forward(CORBA::ULong kind, CORBA::ULong completion, bool &mark);
  // The status an exception ending the attempt comes to, or a rethrow.
  template <class Body> Invocation_Status with_interception(Body body);

  friend class Synch_Oneway_Invocation;

  Invocation_Retry_State *retry_state_ = nullptr;
};

class Synch_Oneway_Invocation : public Synch_Twoway_Invocation {
public:
  Synch_Oneway_Invocation(CORBA::Object_ptr target,
                          Profile_Transport_Resolver &resolver,
                          ZOT_Operation_Details &details);

  Invocation_Status remote_oneway(QEL_Time_Value *max_wait_time);

private:
  Invocation_Status send_oneway(QEL_Time_Value *max_wait_time);
  // With "-ORBConnectionHandlerCleanup", a blocking wait kind has the
  // reactor watch the connection a oneway went out on, so that its close
  // is noticed.
  void register_for_cleanup(ZOT_Transport &transport);
};

} // namespace ZOT

#endif // ZOT_SYNCH_INVOCATION_H
