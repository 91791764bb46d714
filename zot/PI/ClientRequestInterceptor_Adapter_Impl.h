#ifndef ZOT_PI_CLIENTREQUESTINTERCEPTOR_ADAPTER_IMPL_H
#define ZOT_PI_CLIENTREQUESTINTERCEPTOR_ADAPTER_IMPL_H

// Runs an ORB's client request interceptors around each invocation. The
// invocation's flow stack counts the interceptors whose send_request
// completed (or that were skipped by their processing mode); only those
// see the request's outcome, most recent first. Once the interceptors are
// destroyed (with the ORB, while calls of other threads may still be in
// flight) no point calls them: a call's remaining points pass them by.

#include "zot/orb/ClientRequestInterceptor_Adapter.h"
#include "zot/PI/ClientRequestDetails.h"
#include "zot/PI/Interception_Gate.h"
#include "zot/PI/Interceptor.h"
#include "zot/PI/Interceptor_List.h"
#include "zot/PI/RequestInterceptor_Adapter_Impl.h"

namespace PortableInterceptor {
class ForwardRequest;
}

namespace ZOT {

class ClientRequestInterceptor_Adapter_Impl
    : public ClientRequestInterceptor_Adapter,
      public ZOT_RequestInterceptor_Adapter_Impl {
public:
  // Once: waits for the points other threads are in, then destroys and
  // lets go of the interceptors.
  void destroy_interceptors() override;
  void popTSC(ZOT_ORB_Core *orb_core) override;
  void pushTSC(ZOT_ORB_Core *orb_core) override;

  // A ForwardRequest is followed here (the later interceptors are not
  // called); any other exception reaches the caller.
  void send_request(Invocation_Base &invocation) override;
  // Lets every exception through, the interceptors not yet called still
  // on the stack.
  void receive_reply(Invocation_Base &invocation) override;
  // An interceptor's exception becomes the outcome the rest see; the one
  // raised last reaches the caller unless the outcome is no exception.
  void receive_exception(Invocation_Base &invocation) override;
  void receive_other(Invocation_Base &invocation) override;

  void
  add_interceptor(PortableInterceptor::ClientRequestInterceptor *i) override;
  void add_interceptor(PortableInterceptor::ClientRequestInterceptor *i,
                       const CORBA::PolicyList &policies) override;
  PortableInterceptor::ReplyStatus
  pi_reply_status(const Invocation_Base &invocation) override;
  // No interceptor was registered and the ORB's current has no slot.
  bool idle(ZOT_ORB_Core *orb_core) const override;

  // Records the forward (the invocation status stays) and runs
  // receive_other on the interceptors still on the stack.
  void process_forward_request(
      Invocation_Base &invocation,
      const PortableInterceptor::ForwardRequest &forward_request);

private:
  typedef void (PortableInterceptor::ClientRequestInterceptor::*Point)(
      PortableInterceptor::ClientRequestInfo_ptr);

  // Pops the stack, calling `point` on each interceptor it takes off.
  void unwind(Invocation_Base &invocation, Point point);
  // receive_exception and receive_other: unwind, handling what the
  // interceptors raise.
  void unwind_handling(Invocation_Base &invocation, Point point);

  Interceptor_List<PortableInterceptor::ClientRequestInterceptor,
                   ClientRequestDetails>
      interceptor_list_;
  Interception_Gate gate_;
};

} // namespace ZOT

#endif // ZOT_PI_CLIENTREQUESTINTERCEPTOR_ADAPTER_IMPL_H
