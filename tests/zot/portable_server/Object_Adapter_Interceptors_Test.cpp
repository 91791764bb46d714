// The object adapter's dispatch with server request interceptors: they
// see the service contexts before any POA is looked up and may forward
// the request there; an exception the lookup raises reaches them and then
// the caller. No interceptor library exists, so a recording adapter of
// the tests stands where it would.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Service_Gestalt.h"
#include "support/POA_ORB.h"
#include "support/Test_Service.h"
#include "zot/orb/ServerRequestInterceptor_Adapter.h"
#include "zot/orb/ServerRequestInterceptor_Adapter_Factory.h"

namespace {

using zot_test::POA_ORB;

// Records the interception points; forwards to `forward` in the first
// one when it is set.
class Recording_Interceptors : public ZOT::ServerRequestInterceptor_Adapter {
public:
  // Static because the ORB obtains its instance through the factory and the tests hold no pointer
  // to it. The record therefore outlives each instance and has to be cleared between tests.
  static inline std::vector<std::string> points;
  // Owns its reference. The fixture's destructor releases it; while it is null, requests go on to
  // the POA lookup.
  static inline CORBA::Object_ptr forward = nullptr;

  void receive_request_service_contexts(ZOT_ServerRequest &request,
                                        ZOT::Argument *const[], size_t,
                                        ZOT::Portable_Server::Servant_Upcall *,
                                        CORBA::TypeCode *const *,
                                        CORBA::ULong) override {
    points.push_back("receive_request_service_contexts");
    // The request is given a reference of its own, so the one held in the static stays valid for
    // the test's comparison and for the release at the end.
    if (forward != nullptr)
      request.forward_location(CORBA::Object::_duplicate(forward));
  }
  void receive_request(ZOT_ServerRequest &, ZOT::Argument *const[], size_t,
                       ZOT::Portable_Server::Servant_Upcall *,
                       CORBA::TypeCode *const *, CORBA::ULong) override {
    points.push_back("receive_request");
  }
  void send_reply(ZOT_ServerRequest &, ZOT::Argument *const[], size_t,
                  ZOT::Portable_Server::Servant_Upcall *,
                  CORBA::TypeCode *const *, CORBA::ULong) override {
    points.push_back("send_reply");
  }
  void send_exception(ZOT_ServerRequest &request, ZOT::Argument *const[],
                      size_t, ZOT::Portable_Server::Servant_Upcall *,
                      CORBA::TypeCode *const *, CORBA::ULong) override {
    // The reply status goes into the entry so that a test can tell which kind of exception was
    // reported, as in "send_exception 1".
    points.push_back("send_exception " +
                     std::to_string(request.pi_reply_status()));
  }
  void send_other(ZOT_ServerRequest &, ZOT::Argument *const[], size_t,
                  ZOT::Portable_Server::Servant_Upcall *,
                  CORBA::TypeCode *const *, CORBA::ULong) override {
    points.push_back("send_other");
  }
  void
  add_interceptor(PortableInterceptor::ServerRequestInterceptor *) override {}
  void add_interceptor(PortableInterceptor::ServerRequestInterceptor *,
                       const CORBA::PolicyList &) override {}
  // No per-request state is kept, so there is nothing to hand out here and nothing to free in the
  // call below.
  ZOT::PICurrent_Impl *allocate_pi_current() override { return nullptr; }
  void deallocate_pi_current(ZOT::PICurrent_Impl *) override {}
  void run_command(ZOT_ServerRequest &, void *) override {}
  void destroy_interceptors() override {}
  void popTSC(ZOT_ORB_Core *) override {}
  void pushTSC(ZOT_ORB_Core *) override {}
};

class Recording_Interceptors_Factory
    : public ZOT_ServerRequestInterceptor_Adapter_Factory {
public:
  ZOT::ServerRequestInterceptor_Adapter *create() override {
    return new Recording_Interceptors;
  }
};

// Lives at namespace scope, so it outlasts the ORB of each test that is configured with it.
QEL_Static_Svc_Descriptor factory_descriptor =
    zot_test::service_descriptor<Recording_Interceptors_Factory>(
        "ServerRequestInterceptor_Adapter_Factory");

class Intercepted : public ::testing::Test {
protected:
  // The factory is registered once the ORB exists but before a test dispatches anything. Clearing
  // the record last drops what an earlier test left in it.
  Intercepted() : orb_("-ORBPOAMapSize 24") {
    orb_.orb()->orb_core()->configuration()->process_directive(
        factory_descriptor);
    Recording_Interceptors::points.clear();
  }
  // This body runs before the orb_ member is destroyed, so the reference is released while its ORB
  // is still there. Releasing a nil reference is harmless, which covers tests that set none. The
  // reset to null keeps the next test from forwarding.
  ~Intercepted() override {
    CORBA::release(Recording_Interceptors::forward);
    Recording_Interceptors::forward = nullptr;
  }

  // A key with our prefix whose POA does not exist.
  ZOT::ObjectKey missing_poa_key() const {
    // The name length 3 agrees with the three bytes of "abc" that follow, so the key parses and
    // the lookup fails with OBJECT_NOT_EXIST. A length running past the end would give OBJ_ADAPTER
    // instead.
    const CORBA::Octet bytes[] = {0x14, 0x01, 0x0F, 0x00, 'N', 'U', 'P',
                                  0,    0,    0,    3,    'a', 'b', 'c'};
    ZOT::ObjectKey key;
    key.length(sizeof bytes);
    for (CORBA::ULong i = 0; i < key.length(); ++i)
      key[i] = bytes[i];
    return key;
  }

  POA_ORB orb_;
};

TEST_F(Intercepted, ForwardFromTheServiceContextsSkipsThePOA) {
  ASSERT_TRUE(orb_.ready());
  // The static takes over the reference returned here. The target is not called; the test only
  // compares the pointer.
  Recording_Interceptors::forward =
      orb_.orb()->string_to_object("corbaloc:iiop:127.0.0.1:9/elsewhere");
  ZOT::ObjectKey key = missing_poa_key();
  ZOT_OutputCDR output;
  int parse_error = 0;
  // Built by hand, not through orb_.dispatch, because the test needs the request afterwards to ask
  // whether it was forwarded, and the forward reference that dispatch hands out.
  ZOT_ServerRequest request(nullptr, 1, true, false, key, "op", output, nullptr,
                            orb_.orb()->orb_core(), parse_error);
  CORBA::Object_var forward;
  // The key names no existing POA, so a lookup would have raised OBJECT_NOT_EXIST. Getting the
  // result 3 and no exception shows that the forward was taken first.
  EXPECT_EQ(3, orb_.adapter().dispatch(key, request, forward.out()));
  EXPECT_EQ(Recording_Interceptors::forward, forward.in());
  EXPECT_TRUE(request.is_forwarded());
  // One entry only: once forwarded at the first point, the request reaches neither receive_request
  // nor one of the send points.
  EXPECT_EQ(std::vector<std::string>{"receive_request_service_contexts"},
            Recording_Interceptors::points);
}

TEST_F(Intercepted, LookupFaultsReachTheInterceptorsThenTheCaller) {
  ASSERT_TRUE(orb_.ready());
  ZOT::ObjectKey key = missing_poa_key();
  CORBA::ULong minor = 0;
  // No forward is set in this test, so the first interception point lets the request through and
  // the lookup raises. The exception must be both recorded and passed on to the caller.
  EXPECT_EQ("IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0",
            orb_.dispatch(key, minor));
  EXPECT_EQ(0x4F4D0002U, minor);
  // A system exception: reply status 1.
  EXPECT_EQ((std::vector<std::string>{"receive_request_service_contexts",
                                      "send_exception 1"}),
            Recording_Interceptors::points);

  // A key of another adapter never reaches the interceptors.
  Recording_Interceptors::points.clear();
  ZOT::ObjectKey foreign;
  foreign.length(5);
  EXPECT_EQ("mismatch", orb_.dispatch(foreign, minor));
  // The record was emptied after the first dispatch, so an entry here could only come from the
  // foreign key. Finding none shows that the key is turned away before the first interception
  // point.
  EXPECT_TRUE(Recording_Interceptors::points.empty());
}

} // namespace
