#ifndef ZOT_TEST_SUPPORT_REQUEST_INFO_ADAPTER_H
#define ZOT_TEST_SUPPORT_REQUEST_INFO_ADAPTER_H

// A client request interceptor adapter standing where the interceptor
// library's will: at each interception point it builds the request
// information an interceptor would get and hands it to the test's hook.
// Its reply status follows the library's mapping of the invocation's
// state; a test may have send_request raise a forward to another object
// once, handled as the library does (forward stored, GIOP reply status
// LOCATION_FORWARD, receive_other). Process-wide hooks: one test at a time.
//
//   QEL_Static_Svc_Descriptor d =
//       zot_test::service_descriptor<zot_test::Request_Info_Adapter_Factory>(
//           "ClientRequestInterceptor_Adapter_Factory");

#include <functional>

#include "zot/orb/ClientRequestInterceptor_Adapter.h"
#include "zot/orb/ClientRequestInterceptor_Adapter_Factory.h"
#include "zot/invocation/Invocation_Base.h"
#include "zot/PI/ClientRequestInfo.h"
#include "zot/PI/PI_Types.h"

namespace zot_test {

class Request_Info_Adapter : public ZOT::ClientRequestInterceptor_Adapter {
public:
  typedef std::function<void(const char *point, ZOT_ClientRequestInfo &)>
      Point_Hook;

  void send_request(ZOT::Invocation_Base &invocation) override {
    at("send_request", invocation);
    if (CORBA::is_nil(forward_once.in()))
      return;
    invocation.forwarded_reference(forward_once._retn());
    invocation.reply_status(GIOP::LOCATION_FORWARD);
    receive_other(invocation);
  }
  void receive_reply(ZOT::Invocation_Base &invocation) override {
    at("receive_reply", invocation);
  }
  void receive_exception(ZOT::Invocation_Base &invocation) override {
    at("receive_exception", invocation);
  }
  void receive_other(ZOT::Invocation_Base &invocation) override {
    at("receive_other", invocation);
  }
  void
  add_interceptor(PortableInterceptor::ClientRequestInterceptor *) override {}
  void add_interceptor(PortableInterceptor::ClientRequestInterceptor *,
                       const CORBA::PolicyList &) override {}
  PortableInterceptor::ReplyStatus
  pi_reply_status(const ZOT::Invocation_Base &invocation) override {
    switch (invocation.invoke_status()) {
    case ZOT::ZOT_INVOKE_SUCCESS:
      return PortableInterceptor::SUCCESSFUL;
    case ZOT::ZOT_INVOKE_RESTART:
      return invocation.reply_status() == GIOP::LOCATION_FORWARD ||
                     invocation.reply_status() == GIOP::LOCATION_FORWARD_PERM
                 ? PortableInterceptor::LOCATION_FORWARD
                 : PortableInterceptor::TRANSPORT_RETRY;
    case ZOT::ZOT_INVOKE_USER_EXCEPTION:
      return PortableInterceptor::USER_EXCEPTION;
    case ZOT::ZOT_INVOKE_SYSTEM_EXCEPTION:
      return PortableInterceptor::SYSTEM_EXCEPTION;
    default:
      return PortableInterceptor::UNKNOWN;
    }
  }
  void destroy_interceptors() override {}
  void popTSC(ZOT_ORB_Core *) override {}
  void pushTSC(ZOT_ORB_Core *) override {}

  static inline Point_Hook hook;
  // Taken by the next send_request.
  static inline CORBA::Object_var forward_once;

private:
  static void at(const char *point, ZOT::Invocation_Base &invocation) {
    ZOT_ClientRequestInfo info(invocation);
    if (hook)
      hook(point, info);
  }
};

class Request_Info_Adapter_Factory
    : public ZOT_ClientRequestInterceptor_Adapter_Factory {
public:
  ZOT::ClientRequestInterceptor_Adapter *create() override {
    return new Request_Info_Adapter;
  }
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_REQUEST_INFO_ADAPTER_H
