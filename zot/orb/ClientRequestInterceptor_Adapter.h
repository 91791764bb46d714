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
  // Whether a call's send_request, receive_reply and receive_other, and the
  // push and pop of its thread-scope current, would change nothing for
  // `orb_core` (no interceptor, no current slot): an invocation then skips
  // them. By default they always run.
  virtual bool idle(ZOT_ORB_Core *) const { return false; }
};

} // namespace ZOT

#endif // ZOT_CLIENTREQUESTINTERCEPTOR_ADAPTER_H
