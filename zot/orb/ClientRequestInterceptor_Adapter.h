#ifndef ZOT_CLIENTREQUESTINTERCEPTOR_ADAPTER_H
#define ZOT_CLIENTREQUESTINTERCEPTOR_ADAPTER_H

// How an invocation runs the client request interceptors (implemented by
// the portable-interceptor library).

#include "zot/policies/Policy.h"
#include "zot/orb/RequestInterceptor_Adapter.h"

namespace PortableInterceptor {
class ClientRequestInterceptor;
typedef CORBA::Short ReplyStatus;
} // namespace PortableInterceptor

namespace ZOT {

class Invocation_Base;

class ClientRequestInterceptor_Adapter : public RequestInterceptor_Adapter {
public:
  virtual void send_request(Invocation_Base &invocation) = 0;
  virtual void receive_reply(Invocation_Base &invocation) = 0;
  virtual void receive_exception(Invocation_Base &invocation) = 0;
  virtual void receive_other(Invocation_Base &invocation) = 0;
  virtual void
  add_interceptor(PortableInterceptor::ClientRequestInterceptor *i) = 0;
  virtual void add_interceptor(PortableInterceptor::ClientRequestInterceptor *i,
                               const CORBA::PolicyList &policies) = 0;
  virtual PortableInterceptor::ReplyStatus
  pi_reply_status(const Invocation_Base &invocation) = 0;
};

} // namespace ZOT

#endif // ZOT_CLIENTREQUESTINTERCEPTOR_ADAPTER_H
