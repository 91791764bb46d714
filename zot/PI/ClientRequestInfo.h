#ifndef ZOT_PI_CLIENTREQUESTINFO_H
#define ZOT_PI_CLIENTREQUESTINFO_H

// What a client interceptor sees at one interception point: a view of the
// invocation, read only when asked, and the point's request-scope slots.
// Built on the stack for each point; it never outlives the invocation.

#include "zot/policies/LocalObject.h"
#include "zot/PI/PICurrent_Impl.h"
#include "zot/PI/RequestInfo.h"

namespace ZOT {
class Invocation_Base;
}

class ZOT_ClientRequestInfo
    : public virtual PortableInterceptor::ClientRequestInfo,
      public virtual CORBA::LocalObject {
public:
  // With PICurrent slots allocated, the request scope starts as a lazy
  // copy of the calling thread's table; without, nothing is touched.
  explicit ZOT_ClientRequestInfo(ZOT::Invocation_Base &invocation);

  CORBA::ULong request_id() override;
  char *operation() override;
  // The arguments after the return value; an out argument is empty until
  // the reply came.
  Dynamic::ParameterList *arguments() override;
  Dynamic::ExceptionList *exceptions() override;
  // Neither is kept: BAD_INV_ORDER.
  Dynamic::ContextList *contexts() override;
  Dynamic::RequestContext *operation_context() override;
  CORBA::Any *result() override;
  CORBA::Boolean response_expected() override;
  CORBA::Short sync_scope() override;
  // BAD_INV_ORDER before any outcome.
  PortableInterceptor::ReplyStatus reply_status() override;
  // BAD_INV_ORDER unless the reply was a location forward.
  CORBA::Object_ptr forward_reference() override;
  // Empty beyond the request-scope table.
  CORBA::Any *get_slot(PortableInterceptor::SlotId id) override;
  // BAD_PARAM when the list has no context with the id.
  IOP::ServiceContext *get_request_service_context(IOP::ServiceId id) override;
  IOP::ServiceContext *get_reply_service_context(IOP::ServiceId id) override;

  CORBA::Object_ptr target() override;
  CORBA::Object_ptr effective_target() override;
  IOP::TaggedProfile *effective_profile() override;
  // BAD_INV_ORDER unless the outcome was an exception.
  CORBA::Any *received_exception() override;
  char *received_exception_id() override;
  // The first component with the tag in the effective target's profile;
  // all of them in the original target's. BAD_PARAM when there is none.
  IOP::TaggedComponent *get_effective_component(IOP::ComponentId id) override;
  IOP::TaggedComponentSeq *
  get_effective_components(IOP::ComponentId id) override;
  CORBA::Policy_ptr get_request_policy(CORBA::PolicyType type) override;
  // BAD_INV_ORDER for an id already there unless `replace`.
  void add_request_service_context(const IOP::ServiceContext &context,
                                   CORBA::Boolean replace) override;

  // The fault-tolerance values kept in the operation details.
  uint64_t zot_ft_expiration_time() const;
  void zot_ft_expiration_time(uint64_t time);
  CORBA::Long zot_ft_retention_id() const;
  void zot_ft_retention_id(CORBA::Long id);

private:
  CORBA::Short raw_reply_status() const;

  ZOT::Invocation_Base &invocation_;
  ZOT::PICurrent_Impl rs_pi_current_;
};

#endif // ZOT_PI_CLIENTREQUESTINFO_H
