/*
 * Answers an interceptor's questions about one client invocation. Nearly every answer is read from
 * the invocation or its operation details at the time of the call, so it can change as the request
 * advances from start to reply. Lists and Anys are built under a unique_ptr, which frees them if a
 * later step throws, and are released to the caller at the end. A question asked at the wrong
 * stage raises BAD_INV_ORDER, and one about an absent context, profile or component raises
 * BAD_PARAM.
 */
#include "zot/PI/ClientRequestInfo.h"

#include <memory>
#include <new>

#include "zot/requests/Argument.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/Exception_Data.h"
#include "zot/invocation/Invocation_Base.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Operation_Details.h"
#include "zot/PI/PICurrent.h"
#include "zot/PI/PI_Raise.h"
#include "zot/PI/RequestInfo_Util.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/any_typecode/Standard_Any.h"

using ZOT::PI::raise_bad_inv_order;
using ZOT::PI::raise_bad_param;
using ZOT::PI::raise_no_memory;

namespace {

// Minor codes: the first two accompany BAD_INV_ORDER, the last two BAD_PARAM.
constexpr CORBA::ULong not_valid_now = 14;
constexpr CORBA::ULong context_exists = 15;
constexpr CORBA::ULong no_such_context = 26;
constexpr CORBA::ULong no_such_component = 28;

// A new copy owned by the caller; NO_MEMORY without memory.
template <class T> T *copy_of(const T &value) {
  T *const copy = new (std::nothrow) T(value);
  if (copy == nullptr)
    raise_no_memory();
  return copy;
}

// The profile requests to `obj` go to; BAD_PARAM without one.
ZOT_Profile &profile_of(CORBA::Object_ptr obj) {
  // A nil object, an object without a stub (a local one, for instance) and a stub with no profile
  // in use all end in the same exception, so callers can use the result without a test.
  ZOT_Stub *const stub = obj == nullptr ? nullptr : obj->_stubobj();
  ZOT_Profile *const profile =
      stub == nullptr ? nullptr : stub->profile_in_use();
  if (profile == nullptr)
    raise_bad_param(no_such_component);
  return *profile;
}

// Makes no copy of the components; callers copy the elements they hand out.
const IOP::MultipleComponentProfile &components_of(CORBA::Object_ptr obj) {
  return profile_of(obj).tagged_components().components();
}

} // namespace

ZOT_ClientRequestInfo::ZOT_ClientRequestInfo(ZOT::Invocation_Base &invocation)
    : invocation_(invocation) {
  // When with_slots() gives null there is nothing to copy, and rs_pi_current_ stays as it was
  // constructed.
  if (ZOT::PICurrent *const current =
          ZOT::PICurrent::with_slots(invocation.orb_core()))
    rs_pi_current_.take_lazy_copy(current->tsc());
}

CORBA::ULong ZOT_ClientRequestInfo::request_id() {
  return invocation_.request_id();
}

char *ZOT_ClientRequestInfo::operation() {
  return CORBA::string_dup(invocation_.operation_details().opname());
}

Dynamic::ParameterList *ZOT_ClientRequestInfo::arguments() {
  std::unique_ptr<Dynamic::ParameterList> list(
      ZOT_RequestInfo_Util::make_parameter_list());
  const ZOT_Operation_Details &details = invocation_.operation_details();
  // Entry 0 is the return value; a table without it lists nothing.
  if (details.args_num() == 0)
    return list.release();
  // The return value is left out, so every index shifts down by one: a table of 3 entries gives a
  // list of 2, with args()[1] stored at position 0.
  list->length(details.args_num() - 1);
  const bool before_reply =
      invocation_.invoke_status() == ZOT::ZOT_INVOKE_START;
  for (CORBA::ULong i = 1; i < details.args_num(); ++i) {
    const ZOT::Argument &arg = *details.args()[i];
    Dynamic::Parameter &p = (*list)[i - 1];
    p.mode = arg.mode();
    // Before the request is sent an out argument has no value yet. Its mode is still reported, but
    // its Any is left as it was created.
    if (!(before_reply && p.mode == CORBA::PARAM_OUT))
      arg.interceptor_value(&p.argument);
  }
  return list.release();
}

Dynamic::ExceptionList *ZOT_ClientRequestInfo::exceptions() {
  std::unique_ptr<Dynamic::ExceptionList> list(
      ZOT_RequestInfo_Util::make_exception_list());
  const ZOT_Operation_Details &details = invocation_.operation_details();
  // The list is sized once from the operation's exception table, so an operation that declares
  // none gives an empty list, not an error.
  list->length(details.ex_count());
  // The list releases what it holds: each element gets its own reference.
  for (CORBA::ULong i = 0; i < details.ex_count(); ++i)
    (*list)[i] = CORBA::TypeCode::_duplicate(details.ex_data()[i].tc_ptr);
  return list.release();
}

// Answers at no stage: each call ends in the exception, as does operation_context().
Dynamic::ContextList *ZOT_ClientRequestInfo::contexts() {
  raise_bad_inv_order(not_valid_now);
}

Dynamic::RequestContext *ZOT_ClientRequestInfo::operation_context() {
  raise_bad_inv_order(not_valid_now);
}

CORBA::Any *ZOT_ClientRequestInfo::result() {
  std::unique_ptr<CORBA::Any> any(ZOT_RequestInfo_Util::make_any(false));
  const ZOT_Operation_Details &details = invocation_.operation_details();
  // Entry 0 of the argument table holds the return value. With an empty table the caller still
  // gets an Any, just without a value put in.
  if (details.args_num() != 0)
    details.args()[0]->interceptor_value(any.get());
  return any.release();
}

CORBA::Boolean ZOT_ClientRequestInfo::response_expected() {
  return invocation_.response_expected();
}

CORBA::Short ZOT_ClientRequestInfo::sync_scope() {
  return invocation_.operation_details().response_flags();
}

CORBA::Short ZOT_ClientRequestInfo::raw_reply_status() const {
  return invocation_.pi_reply_status();
}

PortableInterceptor::ReplyStatus ZOT_ClientRequestInfo::reply_status() {
  const CORBA::Short status = raw_reply_status();
  // Both -1 and UNKNOWN count as having no reply status yet. Code in this class that must not
  // throw on them uses raw_reply_status() instead.
  if (status == -1 || status == PortableInterceptor::UNKNOWN)
    raise_bad_inv_order(not_valid_now);
  return status;
}

CORBA::Object_ptr ZOT_ClientRequestInfo::forward_reference() {
  // Only a LOCATION_FORWARD reply has a reference to report. The caller gets its own count on it,
  // to be released separately from the invocation's.
  if (raw_reply_status() != PortableInterceptor::LOCATION_FORWARD)
    raise_bad_inv_order(not_valid_now);
  return CORBA::Object::_duplicate(invocation_.forwarded_reference());
}

CORBA::Any *ZOT_ClientRequestInfo::get_slot(PortableInterceptor::SlotId id) {
  // Reads the slots held for this request, which the constructor set up, without going back to the
  // ORB's current.
  return rs_pi_current_.get_slot(id);
}

IOP::ServiceContext *
ZOT_ClientRequestInfo::get_request_service_context(IOP::ServiceId id) {
  IOP::ServiceContext *context = nullptr;
  // The false result, not a null pointer, is what tells that no context has this id.
  if (!invocation_.operation_details().request_service_context().get_context(
          id, context))
    raise_bad_param(no_such_context);
  return context;
}

IOP::ServiceContext *
ZOT_ClientRequestInfo::get_reply_service_context(IOP::ServiceId id) {
  IOP::ServiceContext *context = nullptr;
  if (!invocation_.operation_details().reply_service_context().get_context(
          id, context))
    raise_bad_param(no_such_context);
  return context;
}

CORBA::Object_ptr ZOT_ClientRequestInfo::target() {
  return CORBA::Object::_duplicate(invocation_.target());
}

CORBA::Object_ptr ZOT_ClientRequestInfo::effective_target() {
  return CORBA::Object::_duplicate(invocation_.effective_target());
}

IOP::TaggedProfile *ZOT_ClientRequestInfo::effective_profile() {
  // The exception covers both a target with no profile in use, raised inside profile_of(), and a
  // profile that yields no tagged form.
  const IOP::TaggedProfile *const tagged =
      profile_of(invocation_.effective_target()).create_tagged_profile();
  if (tagged == nullptr)
    raise_bad_param(no_such_component);
  // The caller owns this copy and may free it without touching the profile's result.
  return copy_of(*tagged);
}

CORBA::Any *ZOT_ClientRequestInfo::received_exception() {
  const CORBA::Short status = raw_reply_status();
  // Both kinds of exception reply are accepted; other states, including no reply yet, are refused
  // before an Any is made.
  if (status != PortableInterceptor::SYSTEM_EXCEPTION &&
      status != PortableInterceptor::USER_EXCEPTION)
    raise_bad_inv_order(not_valid_now);
  std::unique_ptr<CORBA::Any> any(ZOT_RequestInfo_Util::make_any(false));
  // With an exception status but no caught exception, the Any is returned without one inserted.
  if (invocation_.caught_exception() != nullptr)
    *any <<= *invocation_.caught_exception();
  return any.release();
}

char *ZOT_ClientRequestInfo::received_exception_id() {
  const CORBA::Exception *const caught = invocation_.caught_exception();
  // Depends on the caught exception alone and not on the reply status, unlike
  // received_exception().
  if (caught == nullptr)
    raise_bad_inv_order(not_valid_now);
  return CORBA::string_dup(caught->_rep_id());
}

IOP::TaggedComponent *
ZOT_ClientRequestInfo::get_effective_component(IOP::ComponentId id) {
  const IOP::MultipleComponentProfile &components =
      components_of(invocation_.effective_target());
  // Stops at the first component with the tag, so later ones with the same tag are not seen.
  for (CORBA::ULong i = 0; i < components.length(); ++i)
    if (components[i].tag == id)
      return copy_of(components[i]);
  raise_bad_param(no_such_component);
}

IOP::TaggedComponentSeq *
ZOT_ClientRequestInfo::get_effective_components(IOP::ComponentId id) {
  const IOP::MultipleComponentProfile &components =
      components_of(invocation_.target());
  std::unique_ptr<IOP::TaggedComponentSeq> found(
      copy_of(IOP::TaggedComponentSeq()));
  for (CORBA::ULong i = 0; i < components.length(); ++i) {
    if (components[i].tag != id)
      continue;
    const CORBA::ULong n = found->length();
    // Grows by one for each match and keeps the components' order: with tags 5, 7, 5 and id 5, the
    // result holds the first and third.
    found->length(n + 1);
    (*found)[n] = components[i];
  }
  // No match is an error, never an empty sequence; the unique_ptr frees the unused one.
  if (found->length() == 0)
    raise_bad_param(no_such_component);
  return found.release();
}

CORBA::Policy_ptr
ZOT_ClientRequestInfo::get_request_policy(CORBA::PolicyType type) {
  return invocation_.target()->_get_policy(type);
}

void ZOT_ClientRequestInfo::add_request_service_context(
    const IOP::ServiceContext &context, CORBA::Boolean replace) {
  // A result of 0 means the context was not stored, which is reported as one with that id being
  // there already.
  if (invocation_.operation_details().request_service_context().set_context(
          context, replace) == 0)
    raise_bad_inv_order(context_exists);
}

// The expiration time and the retention id live in the operation details, not here, so a value set
// through this object is seen by whatever else reads those details.
uint64_t ZOT_ClientRequestInfo::zot_ft_expiration_time() const {
  return invocation_.operation_details().ft_expiration_time();
}

void ZOT_ClientRequestInfo::zot_ft_expiration_time(uint64_t time) {
  invocation_.operation_details().ft_expiration_time(time);
}

CORBA::Long ZOT_ClientRequestInfo::zot_ft_retention_id() const {
  return invocation_.operation_details().ft_retention_id();
}

void ZOT_ClientRequestInfo::zot_ft_retention_id(CORBA::Long id) {
  invocation_.operation_details().ft_retention_id(id);
}
