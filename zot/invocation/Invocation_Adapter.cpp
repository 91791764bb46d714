/*
 * Drives a call from the stub's description of it to its end, over as many attempts as it takes.
 * invoke() checks the target and builds the operation details, and invoke_i() loops: it picks a
 * strategy for the current effective target, runs a remote or collocated attempt, and goes round
 * again on a start or restart. Between attempts, follow_forward() moves a received forward into
 * the effective target and the stub's profiles. The details, the time-out and the retry state are
 * created once per call and shared by its attempts, so counts and limits span them.
 */
#include "zot/invocation/Invocation_Adapter.h"

#include <cerrno>

#include "qel/Service_Config.h"
#include "zot/invocation/Collocated_Invocation.h"
#include "zot/orb/Collocation_Resolver.h"
#include "zot/types/Debug.h"
#include "zot/invocation/Invocation_Retry_State.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Operation_Details.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/invocation/Stub.h"
#include "zot/invocation/Synch_Invocation.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Mux_Strategy.h"

namespace ZOT {

// The switch has no default, so a compiler can warn when an enumerator is added without a name
// here. The last return serves values outside the enumeration.
const char *translate_collocation_strategy(Collocation_Strategy strategy) {
  switch (strategy) {
  case ZOT_CS_REMOTE_STRATEGY:
    return "ZOT_CS_REMOTE_STRATEGY";
  case ZOT_CS_THRU_POA_STRATEGY:
    return "ZOT_CS_THRU_POA_STRATEGY";
  case ZOT_CS_DIRECT_STRATEGY:
    return "ZOT_CS_DIRECT_STRATEGY";
  case ZOT_CS_LAST:
    return "ZOT_CS_LAST";
  }
  return "***Unknown enum value, update ZOT::translate_collocation_strategy()";
}

// Puts ELOOP into the minor code to tell a forward loop from other TRANSIENT failures.
void raise_forward_loop() {
  throw CORBA::TRANSIENT(CORBA::SystemException::_zot_minor_code(
                             LOCATION_FORWARD_LOCATION_CODE, ELOOP),
                         CORBA::COMPLETED_NO);
}

// Stores the pointers without copying what they point to, so the target, the argument array and
// the operation name must stay valid until invoke() returns.
Invocation_Adapter::Invocation_Adapter(CORBA::Object *target, Argument **args,
                                       int count, const char *operation,
                                       size_t op_len,
                                       int collocation_opportunity,
                                       Invocation_Type type,
                                       Invocation_Mode mode, bool has_in_args)
    : target_(target), args_(args), number_args_(count),
      has_in_args_(has_in_args), operation_(operation), op_len_(op_len),
      collocation_opportunity_(collocation_opportunity), type_(type),
      mode_(mode) {}

void Invocation_Adapter::invoke(const Exception_Data *ex,
                                unsigned long ex_count) {
  ZOT_Stub *const stub = get_stub();
  // An ORB that has shut down makes no more calls, remote or collocated.
  // The stub holds a counted reference to its core, so the core is there
  // to ask even after destroy().
  stub->orb_core()->check_shutdown();
  ZOT_Operation_Details details(operation_, static_cast<CORBA::ULong>(op_len_),
                                args_, static_cast<CORBA::ULong>(number_args_),
                                has_in_args_, ex,
                                static_cast<CORBA::ULong>(ex_count));
  details.use_stub_args(args_ != nullptr);
  invoke_i(stub, details);
}

// A null target and a target without a stub end alike, before anything is sent, hence
// COMPLETED_NO.
ZOT_Stub *Invocation_Adapter::get_stub() const {
  ZOT_Stub *const stub = target_ == nullptr ? nullptr : target_->_stubobj();
  if (stub == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "Invocation_Adapter::get_stub, raising "
                 "CORBA::INTERNAL because of nil stub.\n");
    throw CORBA::INTERNAL(0x5A4F0011, CORBA::COMPLETED_NO);
  }
  return stub;
}

void Invocation_Adapter::invoke_i(ZOT_Stub *stub,
                                  ZOT_Operation_Details &details) {
  QEL_Service_Config_Guard config(stub->orb_core()->configuration());
  // Takes a reference of its own, so a forward can replace the effective target while target_
  // stays the object the caller named.
  CORBA::Object_var effective_target = CORBA::Object::_duplicate(target_);
  // One time-out bounds every attempt of the call.
  QEL_Time_Value timeout;
  // A null pointer stands for no time-out. Otherwise the attempts work on the one local value
  // through this pointer.
  QEL_Time_Value *max_wait_time =
      get_timeout(stub, timeout) ? &timeout : nullptr;
  // Made outside the loop so that what it records about retries carries over from one attempt to
  // the next.
  Invocation_Retry_State retry_state(*stub);
  for (;;) {
    // Asked again for each attempt because a forward may have replaced the effective target: a
    // call that began remote can end collocated, and the reverse.
    const Collocation_Strategy strategy =
        collocation_strategy(effective_target.in());
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - Invocation_Adapter::invoke_i, making a %C "
                 "invocation\n",
                 translate_collocation_strategy(strategy));
    Invocation_Status status;
    if (strategy == ZOT_CS_REMOTE_STRATEGY || strategy == ZOT_CS_LAST) {
      status = invoke_remote_i(stub, details, effective_target, max_wait_time,
                               &retry_state);
    } else {
      // The request built for the dispatcher takes the details, so their flags must be set first.
      // A direct call hands the servant no flags, and invoke_remote_i() sets them itself.
      if (strategy == ZOT_CS_THRU_POA_STRATEGY)
        set_response_flags(stub, details);
      status = invoke_collocated_i(stub, details, effective_target, strategy);
    }
    // A start repeats the attempt with its service contexts kept, unlike the restart below.
    if (status == ZOT_INVOKE_START)
      continue;
    if (status != ZOT_INVOKE_RESTART)
      return;
    // A restart is another attempt of the same call: the stub already
    // points at the profile to try (a forward's, the next one, or the same
    // one with a new addressing mode), and the contexts the interceptors
    // added for the last attempt must not go out twice.
    details.reset_request_service_info();
    details.reset_reply_service_info();
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - Invocation_Adapter::invoke_i, "
                 "handling forwarded locations\n");
  }
}

// The hook fills in both values; timeout has a meaning for the caller only when the result is
// true.
bool Invocation_Adapter::get_timeout(ZOT_Stub *stub, QEL_Time_Value &timeout) {
  bool has_timeout = false;
  stub->orb_core()->call_timeout_hook(stub, has_timeout, timeout);
  return has_timeout;
}

// A oneway takes the low byte of the scope the hook supplies, or 1 when it supplies none: a scope
// of 0x0103 would give 0x03. Other invocation types leave the flags as they are.
void Invocation_Adapter::set_response_flags(ZOT_Stub *stub,
                                            ZOT_Operation_Details &details) {
  if (type_ == ZOT_TWOWAY_INVOCATION) {
    details.response_flags(255);
  } else if (type_ == ZOT_ONEWAY_INVOCATION) {
    bool has_scope = false;
    CORBA::Short scope = 0;
    stub->orb_core()->call_sync_scope_hook(stub, has_scope, scope);
    details.response_flags(has_scope ? static_cast<CORBA::Octet>(scope & 0xff)
                                     : 1);
  }
}

// Chooses the way to reach object from three things: whether its servant's ORB is in this process,
// which strategy that ORB is configured with, and which ways the calling stub allows. A configured
// way that the stub or the reference cannot serve raises INTERNAL rather than falling back, except
// under "best".
Collocation_Strategy
Invocation_Adapter::collocation_strategy(CORBA::Object *object) {
  ZOT_Stub *const stub = object->_stubobj();
  ZOT_ORB_Core *const core = stub == nullptr ? nullptr : stub->servant_core();
  if (core == nullptr)
    return ZOT_CS_REMOTE_STRATEGY;
  ZOT_Collocation_Resolver *const resolver = core->collocation_resolver();
  if (resolver == nullptr || !resolver->is_collocated(object))
    return ZOT_CS_REMOTE_STRATEGY;
  // The opportunity is a bit mask, so a stub may allow both ways, one or neither.
  const bool thru_poa =
      (collocation_opportunity_ & ZOT_CO_THRU_POA_STRATEGY) != 0;
  const bool direct = (collocation_opportunity_ & ZOT_CO_DIRECT_STRATEGY) != 0;
  // The servant's ORB (another of the process) has shut down: its servants
  // went with its POAs, and only the way through them answers for them.
  if (core->has_shutdown()) {
    if (thru_poa)
      return ZOT_CS_THRU_POA_STRATEGY;
    throw CORBA::OBJECT_NOT_EXIST(CORBA::OMGVMCID | 2, CORBA::COMPLETED_NO);
  }
  const bool servant = object->_servant() != nullptr;
  // Set together by the cases that cannot be served; leaving the switch by break leads to the log
  // and the throw below.
  const char *error = nullptr;
  const char *cause = nullptr;
  switch (core->get_collocation_strategy()) {
  case ZOT_CS_THRU_POA_STRATEGY:
    if (thru_poa)
      return ZOT_CS_THRU_POA_STRATEGY;
    error = "Invocation_Adapter::collocation_strategy, request for through "
            "poa collocation without needed collocation opportunity.\n";
    cause = "its stub allows no call through the POA, which "
            "-ORBCollocationStrategy thru_poa (the default) asks for";
    break;
  case ZOT_CS_DIRECT_STRATEGY:
    if (direct && servant)
      return ZOT_CS_DIRECT_STRATEGY;
    error = "Invocation_Adapter::collocation_strategy, request for direct "
            "collocation without needed collocation opportunity.\n";
    // A missing opportunity is named before a missing servant when both apply.
    cause = !direct ? "its stub allows no direct call, which "
                      "-ORBCollocationStrategy direct asks for"
                    : "-ORBCollocationStrategy direct calls the servant the "
                      "reference was made with, and this reference has none";
    break;
  // Falls back instead of raising. With both bits set, a reference with a servant is called
  // directly and one without goes through the POA; with only the direct bit and no servant, the
  // call goes remote.
  case ZOT_CS_LAST: // "best"
    if (direct && servant)
      return ZOT_CS_DIRECT_STRATEGY;
    return thru_poa ? ZOT_CS_THRU_POA_STRATEGY : ZOT_CS_REMOTE_STRATEGY;
  // Includes a configured remote strategy, which sends even a collocated call over a connection.
  default:
    return ZOT_CS_REMOTE_STRATEGY;
  }
  // Said at every debug level: INTERNAL alone leaves the cause to guess.
  ZOTLIB_LOG(LM_ERROR, "%Coperation '%C': %C\n", error,
             operation_ != nullptr ? operation_ : "<null>", cause);
  throw CORBA::INTERNAL(0x5A4F0011, CORBA::COMPLETED_NO);
}

Invocation_Status Invocation_Adapter::invoke_remote_i(
    ZOT_Stub *stub, ZOT_Operation_Details &details,
    CORBA::Object_var &effective_target, QEL_Time_Value *&max_wait_time,
    Invocation_Retry_State *retry_state) {
  set_response_flags(stub, details);
  const CORBA::Octet flags = details.response_flags();
  // Flags of 0 and 254 ask for no blocking. A twoway has 255 and so blocks, as does a oneway left
  // at 1, while a oneway whose scope is 0 does not.
  const bool block = flags != 0 && flags != 254;
  Profile_Transport_Resolver resolver(effective_target.in(), stub, block);
  resolver.resolve(max_wait_time);
  // A used-up time-out is just logged here; the attempt goes on with zero time left.
  if (ZOT_debug_level > 0 && max_wait_time != nullptr &&
      *max_wait_time == QEL_Time_Value::zero)
    ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - Invocation_Adapter::invoke_remote_i, "
                         "max wait time consumed during transport "
                         "resolution\n");
  // The id comes from the transport that is to carry the request, so it can be set only once the
  // resolver has finished. Without a transport the details keep the id they had.
  if (ZOT_Transport *const transport = resolver.transport())
    details.request_id(transport->tms()->request_id());
  if (type_ == ZOT_TWOWAY_INVOCATION)
    return invoke_twoway(details, effective_target, resolver, max_wait_time,
                         retry_state);
  if (type_ == ZOT_ONEWAY_INVOCATION)
    return invoke_oneway(details, effective_target, resolver, max_wait_time);
  // An invocation type that is neither twoway nor oneway sends nothing and ends as a failure
  // without an exception.
  return ZOT_INVOKE_FAILURE;
}

Invocation_Status Invocation_Adapter::invoke_twoway(
    ZOT_Operation_Details &details, CORBA::Object_var &effective_target,
    Profile_Transport_Resolver &resolver, QEL_Time_Value *&max_wait_time,
    Invocation_Retry_State *retry_state) {
  // This implementation handles synchronous twoways alone, so another mode or type is refused
  // before a request goes out.
  if (mode_ != ZOT_SYNCHRONOUS_INVOCATION || type_ != ZOT_TWOWAY_INVOCATION)
    throw CORBA::INTERNAL(0x5A4F0011, CORBA::COMPLETED_NO);
  Synch_Twoway_Invocation synch(target_, resolver, details, true);
  synch.set_retry_state(retry_state);
  // The attempt runs while the arguments are evaluated, so follow_forward() sees its finished
  // state. synch must still exist then, as the forward is taken out of it.
  return follow_forward(synch, synch.remote_twoway(max_wait_time),
                        effective_target, resolver.stub());
}

Invocation_Status Invocation_Adapter::invoke_oneway(
    ZOT_Operation_Details &details, CORBA::Object_var &effective_target,
    Profile_Transport_Resolver &resolver, QEL_Time_Value *&max_wait_time) {
  Synch_Oneway_Invocation synch(target_, resolver, details);
  return follow_forward(synch, synch.remote_oneway(max_wait_time),
                        effective_target, resolver.stub());
}

Invocation_Status Invocation_Adapter::invoke_collocated_i(
    ZOT_Stub *stub, ZOT_Operation_Details &details,
    CORBA::Object_var &effective_target, Collocation_Strategy strategy) {
  Collocated_Invocation coll(target_, effective_target.in(), stub, details,
                             type_ == ZOT_TWOWAY_INVOCATION);
  return follow_forward(coll, coll.invoke(strategy), effective_target, stub);
}

Invocation_Status Invocation_Adapter::follow_forward(
    Invocation_Base &attempt, Invocation_Status status,
    CORBA::Object_var &effective_target, ZOT_Stub *stub) {
  // Most attempts end the call: the test is all they pay.
  if (status == ZOT_INVOKE_RESTART)
    take_forward(attempt, effective_target, stub);
  return status;
}

void Invocation_Adapter::take_forward(Invocation_Base &attempt,
                                      CORBA::Object_var &effective_target,
                                      ZOT_Stub *stub) {
  // Read before the forward is stolen, because steal_forwarded_reference() sets the reply status
  // back to NO_EXCEPTION. The saved value also decides below whether the forward is permanent.
  const GIOP::ReplyStatusType reply = attempt.reply_status();
  // A restart may have another cause, such as a retry on the next profile; there is then no
  // reference to take, and the effective target stays.
  if (reply != GIOP::LOCATION_FORWARD && reply != GIOP::LOCATION_FORWARD_PERM)
    return;
  // Through a holder of its own: the holder's assignment keeps nothing of
  // a pointer it already holds, and a forward to the object of the attempt
  // (a servant forwarding to itself) comes with a reference of its own to
  // that same object.
  effective_target = CORBA::Object_var(attempt.steal_forwarded_reference());
  // The count lives in the call's details and so covers forwards from all its attempts. With a
  // limit of 32, matching the header's diagram, the 32nd forward passes because 32 > 32 is false,
  // and the 33rd raises.
  if (attempt.operation_details().count_forward() > max_forwards) {
    // A loop: the forward lists it left go with the call, and the
    // reference starts again from its own profiles (or its permanent
    // forward's).
    stub->reset_profiles();
    raise_forward_loop();
  }
  object_forwarded(effective_target, stub,
                   reply == GIOP::LOCATION_FORWARD_PERM);
}

void Invocation_Adapter::object_forwarded(CORBA::Object_var &effective_target,
                                          ZOT_Stub *stub,
                                          bool permanent_forward) {
  // A forward that leaves no profile to try cannot succeed by restarting:
  // TRANSIENT tells the caller to try later instead of looping here.
  CORBA::Object_ptr const target = effective_target.in();
  if (target == nullptr || CORBA::Object::is_nil_i(target))
    throw CORBA::TRANSIENT(0x5A4F0080, CORBA::COMPLETED_NO);
  // A reference that is not nil but has no stub is reported as INTERNAL, since trying later would
  // not help.
  ZOT_Stub *const forward_stub = target->_stubobj();
  if (forward_stub == nullptr)
    throw CORBA::INTERNAL(0x5A4F0091, CORBA::COMPLETED_NO);
  if (forward_stub->base_profiles().profile_count() == 0)
    throw CORBA::TRANSIENT(0x5A4F0080, CORBA::COMPLETED_NO);
  // The profiles must be added before next_profile() is called, which moves the stub on to them
  // for the coming attempt.
  stub->add_forward_profiles(forward_stub->base_profiles(), permanent_forward);
  if (stub->next_profile() == nullptr)
    throw CORBA::TRANSIENT(0x5A4F0080, CORBA::COMPLETED_NO);
}

} // namespace ZOT
