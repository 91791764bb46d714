#ifndef ZOT_TEST_SUPPORT_COUNTING_INTERCEPTOR_ADAPTER_H
#define ZOT_TEST_SUPPORT_COUNTING_INTERCEPTOR_ADAPTER_H

// A client request interceptor adapter standing where the interceptor
// library's would, with its factory: it runs no interceptors and counts
// the interception points the calls pass (process-wide: a test resets the
// count before the calls it watches).
//
//   QEL_Static_Svc_Descriptor d =
//       zot_test::service_descriptor<zot_test::Counting_Interceptors_Factory>(
//           "ClientRequestInterceptor_Adapter_Factory");

#include <atomic>

#include "zot/orb/ClientRequestInterceptor_Adapter.h"
#include "zot/orb/ClientRequestInterceptor_Adapter_Factory.h"

namespace zot_test {

class Counting_Interceptors : public ZOT::ClientRequestInterceptor_Adapter {
public:
  void send_request(ZOT::Invocation_Base &) override { ++points; }
  void receive_reply(ZOT::Invocation_Base &) override { ++points; }
  void receive_exception(ZOT::Invocation_Base &) override { ++points; }
  void receive_other(ZOT::Invocation_Base &) override { ++points; }
  void
  add_interceptor(PortableInterceptor::ClientRequestInterceptor *) override {}
  void add_interceptor(PortableInterceptor::ClientRequestInterceptor *,
                       const CORBA::PolicyList &) override {}
  PortableInterceptor::ReplyStatus
  pi_reply_status(const ZOT::Invocation_Base &) override {
    return 0;
  }
  void destroy_interceptors() override {}
  void popTSC(ZOT_ORB_Core *) override {}
  void pushTSC(ZOT_ORB_Core *) override {}

  static inline std::atomic<int> points{0};
};

class Counting_Interceptors_Factory
    : public ZOT_ClientRequestInterceptor_Adapter_Factory {
public:
  ZOT::ClientRequestInterceptor_Adapter *create() override {
    return new Counting_Interceptors;
  }
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_COUNTING_INTERCEPTOR_ADAPTER_H
