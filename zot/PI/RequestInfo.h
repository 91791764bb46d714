/*
 * Declares the abstract views through which interceptors inspect a request. The client view
 * extends the common one with the target, the chosen profile, the received exception and a way to
 * add service contexts. Which calls are valid depends on the interception point: a reply status,
 * for instance, does not exist before the reply. An implementation has to refuse calls made too
 * early.
 */
#ifndef ZOT_PI_REQUESTINFO_H
#define ZOT_PI_REQUESTINFO_H

// What an interceptor may ask about a request at an interception point,
// and what a client interceptor may further ask and add. Every result
// marked new is owned by the caller.

#include "zot/standard/IOP.h"
#include "zot/policies/Local_Interface_T.h"
#include "zot/PI/PI_Types.h"
#include "zot/policies/Policy.h"
#include "zot/any_typecode/Dynamic.h"

namespace Dynamic {
// Both names stand for the same string sequence type, so the compiler will not notice one used for
// the other.
typedef CORBA::StringSeq ContextList;
typedef CORBA::StringSeq RequestContext;
} // namespace Dynamic

namespace PortableInterceptor {

// Declared ahead of the classes so that the pointer, var and out names exist before the class
// bodies.
class RequestInfo;
typedef RequestInfo *RequestInfo_ptr;
typedef ZOT_Objref_Var_T<RequestInfo> RequestInfo_var;
typedef ZOT_Objref_Out_T<RequestInfo> RequestInfo_out;
class ClientRequestInfo;
typedef ClientRequestInfo *ClientRequestInfo_ptr;
typedef ZOT_Objref_Var_T<ClientRequestInfo> ClientRequestInfo_var;
typedef ZOT_Objref_Out_T<ClientRequestInfo> ClientRequestInfo_out;

extern CORBA::TypeCode_ptr const _tc_RequestInfo;
extern CORBA::TypeCode_ptr const _tc_ClientRequestInfo;

class RequestInfo : public virtual CORBA::Object {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(RequestInfo)

  virtual CORBA::ULong request_id() = 0;
  virtual char *operation() = 0;                            // new
  // Parameters may be incomplete early on: out values exist only after a successful reply.
  virtual Dynamic::ParameterList *arguments() = 0;          // new
  virtual Dynamic::ExceptionList *exceptions() = 0;         // new
  virtual Dynamic::ContextList *contexts() = 0;             // new
  virtual Dynamic::RequestContext *operation_context() = 0; // new
  virtual CORBA::Any *result() = 0;                         // new
  virtual CORBA::Boolean response_expected() = 0;
  // Matters only when response_expected() is false; it then tells how far the request must get
  // before the client continues.
  virtual CORBA::Short sync_scope() = 0;
  virtual ReplyStatus reply_status() = 0;
  // Has a meaning only when reply_status() is LOCATION_FORWARD.
  virtual CORBA::Object_ptr forward_reference() = 0; // new
  // Reads the request's slots, which are separate from the thread's slots reached through Current.
  virtual CORBA::Any *get_slot(SlotId id) = 0;       // new
  virtual IOP::ServiceContext *
  get_request_service_context(IOP::ServiceId id) = 0;
  virtual IOP::ServiceContext *get_reply_service_context(IOP::ServiceId id) = 0;

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  RequestInfo();
  ~RequestInfo() override;
};

class ClientRequestInfo : public virtual RequestInfo {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(ClientRequestInfo)

  virtual CORBA::Object_ptr target() = 0;           // new reference
  // Differs from target() once the request has been forwarded: target() stays the object the
  // client called, this is the one actually invoked.
  virtual CORBA::Object_ptr effective_target() = 0; // new reference
  virtual IOP::TaggedProfile *effective_profile() = 0;
  // Meaningful only where the client has received an exception, as is the id below.
  virtual CORBA::Any *received_exception() = 0;
  virtual char *received_exception_id() = 0;
  // Yields a single component even if the profile holds several with this id;
  // get_effective_components() yields them all.
  virtual IOP::TaggedComponent *
  get_effective_component(IOP::ComponentId id) = 0;
  virtual IOP::TaggedComponentSeq *
  get_effective_components(IOP::ComponentId id) = 0;
  virtual CORBA::Policy_ptr get_request_policy(CORBA::PolicyType type) = 0;
  // With `replace` false, a context of the same id already present is an error (BAD_INV_ORDER,
  // minor 15); with true, the new one takes its place.
  virtual void add_request_service_context(const IOP::ServiceContext &context,
                                           CORBA::Boolean replace) = 0;

  // RequestInfo's id, then its own, LocalObject's and Object's.
  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  ClientRequestInfo();
  // Protected, so holders of a plain interface pointer cannot delete the object and must release
  // their reference.
  ~ClientRequestInfo() override;
};

} // namespace PortableInterceptor

namespace ZOT {
// A specialisation has to be declared before any use that would instantiate the general template,
// so it sits beside the interface.
template <>
struct Objref_Traits<PortableInterceptor::RequestInfo>
    : Local_Objref_Traits<PortableInterceptor::RequestInfo> {};
template <>
struct Objref_Traits<PortableInterceptor::ClientRequestInfo>
    : Local_Objref_Traits<PortableInterceptor::ClientRequestInfo> {};
} // namespace ZOT

#endif // ZOT_PI_REQUESTINFO_H
