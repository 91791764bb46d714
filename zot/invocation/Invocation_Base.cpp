/*
 * Holds what the kinds of attempt share: the reply state, the forwarded reference and the calls to
 * the client interceptors. An attempt opens with send_request_interception() and closes with the
 * reply or other point, or with one of the exception handlers. An interceptor can set a forward at
 * these points, and the reply status then turns the outcome into a restart. push_current() and
 * pop_current() keep the adapter's per-thread stack balanced across these paths.
 */
#include "zot/invocation/Invocation_Base.h"

#include <atomic>

#include "zot/orb/ClientRequestInterceptor_Adapter.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Operation_Details.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"

namespace ZOT {
namespace {

// What a non-CORBA exception is reported as.
CORBA::UNKNOWN &unknown_exception() {
  // One static object serves every call, so the pointer that exception() stores stays valid after
  // the handler returns. Threads share it, so it must not be modified.
  static CORBA::UNKNOWN unknown(0, CORBA::COMPLETED_NO);
  return unknown;
}

// Only the uniqueness of the numbers matters, not their order against other memory, so relaxed
// ordering is enough. The first id is 1, and after 4294967295 the count wraps to 0.
CORBA::ULong next_request_id() {
  static std::atomic<CORBA::ULong> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

// The stub must not be null, though its core may be, which leaves the attempt without an adapter.
// Idleness is sampled once, so that a push and its pop make the same choice.
Invocation_Base::Invocation_Base(CORBA::Object_ptr target,
                                 CORBA::Object_ptr effective_target,
                                 ZOT_Stub *stub, ZOT_Operation_Details &details,
                                 bool response_expected, bool is_remote_request)
    : details_(details), response_expected_(response_expected), target_(target),
      effective_target_(effective_target), stub_(stub),
      client_adapter_(
          stub->orb_core() == nullptr
              ? nullptr
              : stub->orb_core()->clientrequestinterceptor_adapter_for_call()),
      client_adapter_idle_(client_adapter_ != nullptr &&
                           client_adapter_->idle(stub->orb_core())),
      is_remote_request_(is_remote_request), request_id_(next_request_id()) {}

Invocation_Base::~Invocation_Base() = default;

ZOT_ORB_Core *Invocation_Base::orb_core() const {
  return stub_->orb_core();
}

IOP::ServiceContextList &Invocation_Base::request_service_context() {
  return details_.request_service_info();
}

IOP::ServiceContextList &Invocation_Base::reply_service_context() {
  return details_.reply_service_info();
}

// Clears an earlier forward, so that a LOCATION_FORWARD found after receive_exception() comes from
// an interceptor. An exception of neither CORBA kind leaves the invoke status unchanged.
void Invocation_Base::exception(CORBA::Exception *ex) {
  if (dynamic_cast<CORBA::SystemException *>(ex) != nullptr)
    invoke_status_ = ZOT_INVOKE_SYSTEM_EXCEPTION;
  else if (dynamic_cast<CORBA::UserException *>(ex) != nullptr)
    invoke_status_ = ZOT_INVOKE_USER_EXCEPTION;
  forwarded_to_ = CORBA::Object::_nil();
  reply_status_ = GIOP::NO_EXCEPTION;
  caught_exception_ = ex;
}

// The caller takes over the reference and must release it. A second call returns nil, since
// _retn() empties the holder.
CORBA::Object_ptr Invocation_Base::steal_forwarded_reference() {
  reply_status_ = GIOP::NO_EXCEPTION;
  return forwarded_to_._retn();
}

void Invocation_Base::push_current() {
  if (client_adapter_ != nullptr) {
    if (!client_adapter_idle_)
      client_adapter_->pushTSC(orb_core());
  } else if (server_adapter_ != nullptr) {
    server_adapter_->pushTSC(orb_core());
  }
  // Set even when nothing was pushed; pop_current() repeats the same tests and skips the same
  // cases.
  current_pushed_ = true;
}

void Invocation_Base::pop_current() {
  if (!current_pushed_)
    return;
  // Cleared first, so a second pop does nothing. That happens when an interceptor throws after the
  // ending point has popped and the exception handler pops again.
  current_pushed_ = false;
  if (client_adapter_ != nullptr) {
    if (!client_adapter_idle_)
      client_adapter_->popTSC(orb_core());
  } else if (server_adapter_ != nullptr) {
    server_adapter_->popTSC(orb_core());
  }
}

PI_Reply_Status Invocation_Base::handle_any_exception(CORBA::Exception *ex) {
  exception(ex);
  pop_current();
  // With no interceptors to ask, the answer is the same for user and system exceptions and leads
  // to no restart.
  if (client_adapter_ == nullptr)
    return PI_SYSTEM_EXCEPTION;
  client_adapter_->receive_exception(*this);
  if (reply_status_ == GIOP::LOCATION_FORWARD)
    return PI_LOCATION_FORWARD;
  return static_cast<PI_Reply_Status>(client_adapter_->pi_reply_status(*this));
}

PI_Reply_Status Invocation_Base::handle_all_exception() {
  exception(&unknown_exception());
  pop_current();
  if (client_adapter_ == nullptr)
    return PI_SYSTEM_EXCEPTION;
  client_adapter_->receive_exception(*this);
  return static_cast<PI_Reply_Status>(client_adapter_->pi_reply_status(*this));
}

// Shows an exception from an interception step to the interceptors before passing it on, so they
// learn of the failure as they would of one from the call.
template <class Call> Invocation_Status Invocation_Base::intercept(Call call) {
  try {
    return call();
  } catch (CORBA::Exception &ex) {
    handle_any_exception(&ex);
    throw;
  } catch (...) {
    handle_all_exception();
    throw;
  }
}

Invocation_Status Invocation_Base::send_request_interception() {
  // An idle adapter's send_request returns at once: the request goes.
  if (client_adapter_ == nullptr || client_adapter_idle_) {
    push_current();
    return ZOT_INVOKE_SUCCESS;
  }
  return intercept([this] {
    client_adapter_->send_request(*this);
    // An interceptor raised a forward request: nothing is sent.
    if (reply_status_ == GIOP::LOCATION_FORWARD)
      return ZOT_INVOKE_RESTART;
    // Pushed after the interceptors have let the request go; on a forward or an exception the flag
    // is still false and a later pop does nothing.
    push_current();
    return ZOT_INVOKE_SUCCESS;
  });
}

Invocation_Status Invocation_Base::receive_reply_interception() {
  // The reply status is not looked at here, so a caller that may hold a forward must test for it
  // itself, as Collocated_Invocation::after_dispatch() does.
  if (client_adapter_ == nullptr) {
    pop_current();
    return ZOT_INVOKE_SUCCESS;
  }
  if (client_adapter_idle_) { // no interceptor on the stack
    pop_current();
    return ending_status();
  }
  return intercept([this] {
    // Popped before the interceptors run, so that they find the stack as it was before the
    // request's push.
    pop_current();
    client_adapter_->receive_reply(*this);
    return ending_status();
  });
}

Invocation_Status Invocation_Base::receive_other_interception() {
  if (client_adapter_ == nullptr) {
    pop_current();
    return ZOT_INVOKE_SUCCESS;
  }
  if (client_adapter_idle_) { // no interceptor on the stack
    pop_current();
    return ending_status();
  }
  return intercept([this] {
    pop_current();
    client_adapter_->receive_other(*this);
    return ending_status();
  });
}

// Covers a forward from the servant as well as one an interceptor set during the ending point, as
// both leave the same reply status.
Invocation_Status Invocation_Base::ending_status() const {
  return reply_status_ == GIOP::LOCATION_FORWARD ? ZOT_INVOKE_RESTART
                                                 : ZOT_INVOKE_SUCCESS;
}

// Gives -1 when there is no adapter to ask.
CORBA::Short Invocation_Base::pi_reply_status() const {
  if (client_adapter_ == nullptr)
    return -1;
  return client_adapter_->pi_reply_status(*this);
}

} // namespace ZOT
