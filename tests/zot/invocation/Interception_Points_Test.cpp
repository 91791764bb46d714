// What a collocated call asks of the client interceptor adapter: the
// thread-scope current is pushed once after a successful send_request and
// popped exactly once for that push, whether the call ends in a reply, an
// exception from the servant or one from the interceptors; a failed or
// forwarded send_request pushes nothing and pops nothing. What the caller
// sees is the exception raised, never one caused by an extra pop.

#include <gtest/gtest.h>

#include <string>

#include "support/Collocated_Servant.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Own_ORB.h"
#include "support/Test_Service.h"
#include "zot/invocation/Invocation_Base.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ClientRequestInterceptor_Adapter.h"
#include "zot/orb/ClientRequestInterceptor_Adapter_Factory.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"

namespace {

// Counts pushes and pops, and has the point the test names raise
// NO_PERMISSION (send_request may forward to `forward_to` instead, once).
// A pop without a push raises INTERNAL, as PICurrent's pop does.
class Push_Pop_Adapter : public ZOT::ClientRequestInterceptor_Adapter {
public:
  void send_request(ZOT::Invocation_Base &invocation) override {
    if (!CORBA::is_nil(forward_to.in())) {
      invocation.forwarded_reference(forward_to._retn());
      invocation.reply_status(GIOP::LOCATION_FORWARD);
      return;
    }
    at("send_request");
  }
  void receive_reply(ZOT::Invocation_Base &) override { at("receive_reply"); }
  void receive_exception(ZOT::Invocation_Base &) override {
    ++exceptions_heard;
  }
  void receive_other(ZOT::Invocation_Base &) override {}
  void
  add_interceptor(PortableInterceptor::ClientRequestInterceptor *) override {}
  void add_interceptor(PortableInterceptor::ClientRequestInterceptor *,
                       const CORBA::PolicyList &) override {}
  PortableInterceptor::ReplyStatus
  pi_reply_status(const ZOT::Invocation_Base &invocation) override {
    switch (invocation.invoke_status()) {
    case ZOT::ZOT_INVOKE_SUCCESS:
      return 0;
    case ZOT::ZOT_INVOKE_SYSTEM_EXCEPTION:
      return 1;
    case ZOT::ZOT_INVOKE_USER_EXCEPTION:
      return 2;
    default:
      return 5;
    }
  }
  void destroy_interceptors() override {}
  bool idle(ZOT_ORB_Core *) const override { return idle_now; }
  void pushTSC(ZOT_ORB_Core *) override { ++pushes; }
  void popTSC(ZOT_ORB_Core *) override {
    if (pops == pushes)
      throw CORBA::INTERNAL();
    ++pops;
  }

  static inline int pushes = 0;
  static inline int pops = 0;
  static inline int exceptions_heard = 0;
  static inline bool idle_now = false;
  static inline std::string raise_at;
  static inline CORBA::Object_var forward_to;

private:
  static void at(const char *point) {
    if (raise_at == point)
      throw CORBA::NO_PERMISSION();
  }
};

class Push_Pop_Factory : public ZOT_ClientRequestInterceptor_Adapter_Factory {
public:
  ZOT::ClientRequestInterceptor_Adapter *create() override {
    return new Push_Pop_Adapter;
  }
};

class Interception_Points : public ::testing::Test {
protected:
  void SetUp() override {
    orb_ = zot_test::own_orb(
        "interception-points",
        {"-ORBGestalt", "LOCAL", "-ORBCollocationStrategy", "direct"});
    // Replaces the interceptor library's factory, which its registry
    // registers while the ORB starts when the library can be loaded.
    ASSERT_EQ(0, orb_->orb_core()->configuration()->process_directive(factory_,
                                                                      true));
  }
  void TearDown() override {
    Push_Pop_Adapter::forward_to = CORBA::Object::_nil();
    Push_Pop_Adapter::idle_now = false;
    orb_->destroy();
    CORBA::release(orb_);
  }

  CORBA::Object_var collocated(zot_test::Servant_Double &servant,
                               const char *endpoint) {
    return zot_test::collocated_reference(orb_, servant, endpoint);
  }

  QEL_Static_Svc_Descriptor factory_ =
      zot_test::service_descriptor<Push_Pop_Factory>(
          "ClientRequestInterceptor_Adapter_Factory");
  CORBA::ORB_ptr orb_ = nullptr;
};

TEST_F(Interception_Points, EveryPushIsPoppedOnceAndNothingElse) {
  struct Case {
    const char *name;
    zot_test::Act act;
    const char *raise_at;
    bool forward;
    const char *outcome;
    int pushes;
    int exceptions_heard;
  };
  const Case cases[] = {
      {"reply", zot_test::RETURN, "", false, "returned 5", 1, 0},
      {"servant raises", zot_test::RAISE_BAD_PARAM, "", false,
       "BAD_PARAM 0x7 YES", 1, 1},
      {"non-CORBA exception", zot_test::RAISE_NON_CORBA, "", false, "not CORBA",
       1, 1},
      {"send_request raises", zot_test::RETURN, "send_request", false,
       "NO_PERMISSION 0x0 NO", 0, 1},
      // Heard by the interception point and again by the invocation.
      {"receive_reply raises", zot_test::RETURN, "receive_reply", false,
       "NO_PERMISSION 0x0 NO", 1, 2},
      // The forwarded attempt pushes nothing; the next one does.
      {"send_request forwards", zot_test::RETURN, "", true, "returned 5", 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zot_test::Servant_Double servant(c.act);
    CORBA::Object_var target = collocated(servant, "iiop://here:1");
    zot_test::Servant_Double elsewhere(zot_test::RETURN);
    CORBA::Object_var moved = collocated(elsewhere, "iiop://elsewhere:1");
    Push_Pop_Adapter::pushes = Push_Pop_Adapter::pops = 0;
    Push_Pop_Adapter::exceptions_heard = 0;
    Push_Pop_Adapter::raise_at = c.raise_at;
    if (c.forward)
      Push_Pop_Adapter::forward_to = CORBA::Object::_duplicate(moved.in());
    zot_test::Add_Call call;
    EXPECT_EQ(call.run(target.in(), ZOT::ZOT_CO_DIRECT_STRATEGY,
                       ZOT::ZOT_TWOWAY_INVOCATION),
              c.outcome);
    EXPECT_EQ(Push_Pop_Adapter::pushes, c.pushes);
    EXPECT_EQ(Push_Pop_Adapter::pops, c.pushes);
    EXPECT_EQ(Push_Pop_Adapter::exceptions_heard, c.exceptions_heard);
  }
}

// An adapter that says it is idle (no interceptor, no current slot) is
// not asked on the way of a call that ends in its reply: no push, no pop,
// no send_request, no receive_reply. An exception still reaches it.
TEST_F(Interception_Points, AnIdleAdapterIsSkippedUnlessAnExceptionPasses) {
  struct Case {
    const char *name;
    zot_test::Act act;
    const char *raise_at; // never reached
    const char *outcome;
    int exceptions_heard;
  };
  const Case cases[] = {
      {"reply", zot_test::RETURN, "", "returned 5", 0},
      {"send_request", zot_test::RETURN, "send_request", "returned 5", 0},
      {"receive_reply", zot_test::RETURN, "receive_reply", "returned 5", 0},
      {"servant raises", zot_test::RAISE_BAD_PARAM, "", "BAD_PARAM 0x7 YES", 1},
  };
  Push_Pop_Adapter::idle_now = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zot_test::Servant_Double servant(c.act);
    CORBA::Object_var target = collocated(servant, "iiop://here:1");
    Push_Pop_Adapter::pushes = Push_Pop_Adapter::pops = 0;
    Push_Pop_Adapter::exceptions_heard = 0;
    Push_Pop_Adapter::raise_at = c.raise_at;
    zot_test::Add_Call call;
    EXPECT_EQ(call.run(target.in(), ZOT::ZOT_CO_DIRECT_STRATEGY,
                       ZOT::ZOT_TWOWAY_INVOCATION),
              c.outcome);
    EXPECT_EQ(Push_Pop_Adapter::pushes, 0);
    EXPECT_EQ(Push_Pop_Adapter::pops, 0);
    EXPECT_EQ(Push_Pop_Adapter::exceptions_heard, c.exceptions_heard);
  }
}

} // namespace
