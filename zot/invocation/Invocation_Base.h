#ifndef ZOT_INVOCATION_BASE_H
#define ZOT_INVOCATION_BASE_H

// What every invocation attempt reports its outcome through (reply
// status, forwarded reference, invocation status, caught exception), and
// the object request interceptors see. Without the interceptor library
// the interception points report success.

#include "zot/standard/GIOP.h"
#include "zot/invocation/Invocation_Utils.h"
#include "zot/policies/Object.h"
#include "zot/standard/Service_Context.h"

class ZOT_Operation_Details;
class ZOT_Stub;

namespace CORBA {
class Exception;
}

namespace ZOT {

class ClientRequestInterceptor_Adapter;
class RequestInterceptor_Adapter;

// The interceptors' view of an outcome.
enum PI_Reply_Status : CORBA::Short {
  PI_SUCCESSFUL = 0,
  PI_SYSTEM_EXCEPTION = 1,
  PI_USER_EXCEPTION = 2,
  PI_LOCATION_FORWARD = 3,
  PI_TRANSPORT_RETRY = 4,
  PI_UNKNOWN = 5
};

class Invocation_Base {
public:
  virtual ~Invocation_Base();

  Invocation_Base(const Invocation_Base &) = delete;
  Invocation_Base &operator=(const Invocation_Base &) = delete;

  IOP::ServiceContextList &request_service_context();
  IOP::ServiceContextList &reply_service_context();

  // Records `ex` as the outcome: its kind sets the invocation status; the
  // forward is dropped.
  void exception(CORBA::Exception *ex);
  CORBA::Exception *caught_exception() const { return caught_exception_; }
  // The interceptors' verdict on an exception that ended the attempt.
  PI_Reply_Status handle_any_exception(CORBA::Exception *ex);
  PI_Reply_Status handle_all_exception();

  Invocation_Status send_request_interception();
  Invocation_Status receive_reply_interception();
  Invocation_Status receive_other_interception();
  // -1 without interceptors.
  CORBA::Short pi_reply_status() const;

  GIOP::ReplyStatusType reply_status() const { return reply_status_; }
  void reply_status(GIOP::ReplyStatusType s) { reply_status_ = s; }
  Invocation_Status invoke_status() const { return invoke_status_; }
  void invoke_status(Invocation_Status s) { invoke_status_ = s; }

  CORBA::Object_ptr forwarded_reference() const { return forwarded_to_.in(); }
  // Keeps `o` (its reference taken over), dropping any earlier one.
  void forwarded_reference(CORBA::Object_ptr o) { forwarded_to_ = o; }
  // The forward, now the caller's; the reply status is NO_EXCEPTION again.
  CORBA::Object_ptr steal_forwarded_reference();

  CORBA::Object_ptr target() const { return target_; }
  CORBA::Object_ptr effective_target() const { return effective_target_; }
  ZOT_Stub *stub() const { return stub_; }
  ZOT_Operation_Details &operation_details() const { return details_; }
  bool response_expected() const { return response_expected_; }
  bool is_remote_request() const { return is_remote_request_; }
  // Unique among the invocations in progress in the process (taken from a
  // process-wide counter: addresses are 64 bits wide).
  CORBA::ULong request_id() const { return request_id_; }
  // How many client interceptors the outcome is still owed to (kept by
  // the client adapter).
  CORBA::ULong stack_size() const { return stack_size_; }
  void stack_size(CORBA::ULong size) { stack_size_ = size; }
  ZOT_ORB_Core *orb_core() const;

protected:
  Invocation_Base(CORBA::Object_ptr target, CORBA::Object_ptr effective_target,
                  ZOT_Stub *stub, ZOT_Operation_Details &details,
                  bool response_expected, bool is_remote_request);

  ZOT_Operation_Details &details_;

private:
  // Ends an interception after an exception from the interceptors.
  template <class Call> Invocation_Status intercept(Call call);
  // The thread-scope current is pushed once, after a successful
  // send_request, and popped only while that push is outstanding: an
  // exception may pass several ending points.
  void push_current();
  void pop_current();
  // How a call goes on after its reply's interception point: again, to
  // the forward's target, or to its end.
  Invocation_Status ending_status() const;

  CORBA::Object_var forwarded_to_;
  const bool response_expected_;
  GIOP::ReplyStatusType reply_status_ = GIOP::NO_EXCEPTION;
  CORBA::Object_ptr const target_;
  CORBA::Object_ptr const effective_target_;
  ZOT_Stub *const stub_;
  // The core's, which keeps it until the core goes (after destroy(), with
  // its last reference): the stub holds the core for the whole call.
  ClientRequestInterceptor_Adapter *client_adapter_;
  // The adapter's calls on the way of a call without exception change
  // nothing (ClientRequestInterceptor_Adapter::idle): they are skipped.
  const bool client_adapter_idle_;
  RequestInterceptor_Adapter *server_adapter_ = nullptr;
  Invocation_Status invoke_status_ = ZOT_INVOKE_START;
  CORBA::Exception *caught_exception_ = nullptr;
  const bool is_remote_request_;
  const CORBA::ULong request_id_;
  CORBA::ULong stack_size_ = 0;
  bool current_pushed_ = false;
};

} // namespace ZOT

#endif // ZOT_INVOCATION_BASE_H
