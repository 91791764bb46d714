// The built-in stub, endpoint selector, collocation and thread-lane
// factories.

#include <memory>

#include <gtest/gtest.h>

#include "support/Service_Scope.h"
#include "zot/orb/Default_Collocation_Resolver.h"
#include "zot/invocation/Default_Endpoint_Selector.h"
#include "zot/invocation/Default_Endpoint_Selector_Factory.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/invocation/Default_Stub_Factory.h"
#include "zot/orb/Default_Thread_Lane_Resources_Manager.h"
#include "zot/transport/LF_Strategy_Complete.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/Thread_Lane_Resources.h"

namespace {

TEST(Default_Factories, AreRegisteredUnderTheirServiceNames) {
  qel_test::Service_Scope scope;
  ASSERT_EQ(0, scope.add(qel_svc_desc_ZOT_Default_Stub_Factory));
  ASSERT_EQ(0, scope.add(qel_svc_desc_ZOT_Default_Endpoint_Selector_Factory));
  ASSERT_EQ(0, scope.add(qel_svc_desc_ZOT_Default_Collocation_Resolver));
  ASSERT_EQ(
      0, scope.add(
             qel_svc_desc_ZOT_Default_Thread_Lane_Resources_Manager_Factory));
  // Default-constructed parameters supply the names to look up. This ties each descriptor's
  // registered name to the name the ORB parameters hold by default: if just one of the two
  // changed, the lookup would return null.
  ZOT_ORB_Parameters names;
  EXPECT_NE(nullptr, scope.find<ZOT_Stub_Factory>(names.stub_factory_name()));
  EXPECT_NE(nullptr, scope.find<ZOT_Endpoint_Selector_Factory>(
                         names.endpoint_selector_factory_name()));
  EXPECT_NE(nullptr, scope.find<ZOT_Collocation_Resolver>(
                         names.collocation_resolver_name()));
  EXPECT_NE(nullptr, scope.find<ZOT_Thread_Lane_Resources_Manager_Factory>(
                         names.thread_lane_resources_manager_factory_name()));
}

TEST(Default_Stub_Factory, MakesAStubForTheIdAndCore) {
  ZOT_ORB_Core core("stubs", new QEL_Service_Gestalt);
  ZOT_Default_Stub_Factory factory;
  const ZOT_MProfile profiles;
  ZOT_Stub *const stub = factory.create_stub("IDL:Test:1.0", profiles, &core);
  ASSERT_NE(nullptr, stub);
  EXPECT_STREQ("IDL:Test:1.0", stub->type_id());
  EXPECT_EQ(&core, stub->orb_core());
  EXPECT_EQ(nullptr, stub->collocated_servant());
  // The count left is 0, so the factory handed over the only reference. This has to stay the last
  // use of the stub.
  EXPECT_EQ(0u, stub->_decr_refcnt());
}

TEST(Default_Endpoint_Selector_Factory, SharesOneSelector) {
  ZOT_Default_Endpoint_Selector_Factory factory;
  ZOT_Invocation_Endpoint_Selector *const selector = factory.get_selector();
  EXPECT_NE(nullptr, dynamic_cast<ZOT_Default_Endpoint_Selector *>(selector));
  // The second call returns the same pointer, so callers share the selector and must not delete
  // it.
  EXPECT_EQ(selector, factory.get_selector());
}

TEST(Default_Collocation_Resolver, AsksTheObject) {
  ZOT_Default_Collocation_Resolver resolver;
  CORBA::Object_var object = new CORBA::Object(nullptr, nullptr);
  // The resolver is compared with the object's own answer, not with a fixed value, since
  // delegation is what is being tested. The object has neither stub nor broker.
  EXPECT_EQ(object->_is_collocated(), resolver.is_collocated(object.in()));
}

TEST(Default_Thread_Lane_Resources_Manager, OneLaneForEveryThread) {
  ZOT_ORB_Core core("lanes", new QEL_Service_Gestalt);
  // Port 0 leaves the choice of a free port to the system, so the endpoint names no fixed port
  // that could clash with another process.
  ASSERT_EQ(0, core.orb_params()->add_endpoints("default lane",
                                                "iiop://127.0.0.1:0"));
  ZOT_Default_Thread_Lane_Resources_Manager_Factory factory;
  // The caller owns the manager. It is declared after the core and so destroyed first, which
  // matters because it refers to that core.
  std::unique_ptr<ZOT_Thread_Lane_Resources_Manager> manager(
      factory.create_thread_lane_resources_manager(core));
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(&core, &manager->orb_core());
  // Both accessors give the same object: the lane of the calling thread is the default lane.
  EXPECT_EQ(&manager->lane_resources(), &manager->default_lane_resources());
  EXPECT_EQ(&core, &manager->lane_resources().orb_core());
  EXPECT_EQ(nullptr, manager->lane_resources().new_leader_generator());
  // No resource factory, no acceptor registry to open.
  EXPECT_EQ(-1, manager->open_default_resources());
  // After the failed open, the three shutdown steps still report success, so a manager that never
  // opened can be wound down in the usual way.
  EXPECT_EQ(0, manager->shutdown_reactor());
  EXPECT_EQ(0, manager->close_all_transports());
  EXPECT_EQ(0, manager->finalize());
  // The core has no resource factory yet: no leader/follower strategy.
  EXPECT_EQ(nullptr, manager->lf_strategy());
}

} // namespace
