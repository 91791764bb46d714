#ifndef ZOT_PI_INTERCEPTOR_H
#define ZOT_PI_INTERCEPTOR_H

// An interceptor, and the client request interceptor the ORB calls at each
// point of an invocation.

#include "zot/policies/Local_Interface_T.h"

namespace PortableInterceptor {

class ClientRequestInfo;
typedef ClientRequestInfo *ClientRequestInfo_ptr;

class Interceptor;
typedef Interceptor *Interceptor_ptr;
typedef ZOT_Objref_Var_T<Interceptor> Interceptor_var;
typedef ZOT_Objref_Out_T<Interceptor> Interceptor_out;
class ClientRequestInterceptor;
typedef ClientRequestInterceptor *ClientRequestInterceptor_ptr;
typedef ZOT_Objref_Var_T<ClientRequestInterceptor> ClientRequestInterceptor_var;
typedef ZOT_Objref_Out_T<ClientRequestInterceptor> ClientRequestInterceptor_out;

extern CORBA::TypeCode_ptr const _tc_Interceptor;
extern CORBA::TypeCode_ptr const _tc_ClientRequestInterceptor;

class Interceptor : public virtual CORBA::Object {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(Interceptor)

  // A new string owned by the caller.
  virtual char *name() = 0;
  virtual void destroy() = 0;

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  Interceptor();
  ~Interceptor() override;
};

class ClientRequestInterceptor : public virtual Interceptor {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(ClientRequestInterceptor)

  virtual void send_request(ClientRequestInfo_ptr ri) = 0;
  // Declared by the standard; this ORB never polls.
  virtual void send_poll(ClientRequestInfo_ptr ri) = 0;
  virtual void receive_reply(ClientRequestInfo_ptr ri) = 0;
  virtual void receive_exception(ClientRequestInfo_ptr ri) = 0;
  virtual void receive_other(ClientRequestInfo_ptr ri) = 0;

  // Interceptor's id, then its own, LocalObject's and Object's.
  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  ClientRequestInterceptor();
  ~ClientRequestInterceptor() override;
};

} // namespace PortableInterceptor

namespace ZOT {
template <>
struct Objref_Traits<PortableInterceptor::Interceptor>
    : Local_Objref_Traits<PortableInterceptor::Interceptor> {};
template <>
struct Objref_Traits<PortableInterceptor::ClientRequestInterceptor>
    : Local_Objref_Traits<PortableInterceptor::ClientRequestInterceptor> {};
} // namespace ZOT

#endif // ZOT_PI_INTERCEPTOR_H
