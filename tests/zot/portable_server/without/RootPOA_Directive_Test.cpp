// A server program that never links the object adapter library: resolving
// "RootPOA" loads it through the ORB's directive, and its services are
// found in the configuration of whichever ORB asks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/Dynamic_Service_Base.h"
#include "support/Child_Process.h"
#include "support/Own_ORB.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"

namespace {

constexpr char poa_id[] = "IDL:omg.org/PortableServer/POA:2.3";

// The services the library registers when it is loaded, in order.
const char *const poa_services[] = {
    "IdAssignmentStrategySystem",
    "IdAssignmentStrategyUser",
    "IdUniquenessStrategyMultiple",
    "IdUniquenessStrategyUnique",
    "IdUniquenessStrategyUniqueFactory",
    "ImplicitActivationStrategyExplicit",
    "ImplicitActivationStrategyImplicit",
    "ThreadStrategyFactory",
    "ThreadStrategySingleFactory",
    "LifespanStrategyFactory",
    "LifespanStrategyPersistentFactory",
    "LifespanStrategyTransientFactory",
    "IdAssignmentStrategyFactory",
    "IdUniquenessStrategyFactory",
    "ImplicitActivationStrategyFactory",
    "RequestProcessingStrategyFactory",
    "RequestProcessingStrategyAOMOnlyFactory",
    "RequestProcessingStrategyDefaultServantFactory",
    "RequestProcessingStrategyServantActivatorFactory",
    "RequestProcessingStrategyServantLocatorFactory",
    "ServantRetentionStrategyFactory",
    "ServantRetentionStrategyRetainFactory",
    "ServantRetentionStrategyNonRetainFactory",
    "ThreadStrategyORBControl",
    "ThreadStrategySingle",
    "ZOT_Object_Adapter_Factory",
};

// The Root POA of `orb`, used as the plain object it is to this program.
CORBA::Object_ptr root_of(CORBA::ORB_ptr orb) {
  return orb->resolve_initial_references("RootPOA");
}

std::vector<std::string> missing_services(const QEL_Service_Gestalt *g) {
  std::vector<std::string> missing;
  for (const char *name : poa_services)
    if (QEL_Dynamic_Service_Base::instance(g, name, true) == nullptr)
      missing.emplace_back(name);
  return missing;
}

// Loading is once per process: each case runs in a child of its own.
TEST(RootPOA_Directive, ResolvesWithoutLinkingTheLibrary) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              CORBA::ORB_var orb = zot_test::own_orb("unlinked");
              CORBA::Object_var root = root_of(orb.in());
              QEL_CHILD_CHECK(!CORBA::is_nil(root.in()));
              QEL_CHILD_CHECK(root->_is_a(poa_id));
              QEL_CHILD_CHECK(
                  missing_services(orb->orb_core()->configuration()).empty());
              // The same object every time.
              CORBA::Object_var again = root_of(orb.in());
              QEL_CHILD_CHECK(again.in() == root.in());
              orb->destroy();
              return 0;
            }));
}

// The library loaded first for an ORB with a configuration of its own: an
// ORB of the process's configuration still finds every POA service there.
TEST(RootPOA_Directive, EveryORBFindsTheServicesInItsOwnConfiguration) {
  EXPECT_EQ(
      0, qel_test::run_in_child([] {
        CORBA::ORB_var local =
            zot_test::own_orb("local", {"-ORBGestalt", "LOCAL"});
        CORBA::Object_var local_root = root_of(local.in());
        QEL_CHILD_CHECK(!CORBA::is_nil(local_root.in()));
        QEL_CHILD_CHECK(
            missing_services(local->orb_core()->configuration()).empty());

        CORBA::ORB_var global = zot_test::own_orb("global");
        CORBA::Object_var global_root = root_of(global.in());
        QEL_CHILD_CHECK(!CORBA::is_nil(global_root.in()));
        QEL_CHILD_CHECK(global_root->_is_a(poa_id));
        QEL_CHILD_CHECK(
            missing_services(global->orb_core()->configuration()).empty());
        global->destroy();
        local->destroy();
        return 0;
      }));
}

} // namespace
