// The default acceptor filter, its factory service and the default network
// priority hook.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Dynamic_Service_Base.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "support/Failing_Nothrow_New.h"
#include "support/POA_ORB.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/orb/Thread_Lane_Resources_Manager.h"
#include "zot/portable_server/Acceptor_Filter_Factory.h"
#include "zot/portable_server/Default_Acceptor_Filter.h"
#include "zot/portable_server/Network_Priority_Hook.h"
#include "zot/portable_server/POA_Manager.h"
#include "zot/transport/Acceptor.h"
#include "zot/transport/Acceptor_Registry.h"

namespace {

// An acceptor that only answers create_profile, as told, and records it.
class Scripted_Acceptor : public ZOT_Acceptor {
public:
  // The acceptors of one case share the calls vector, so it shows the order across all of them and
  // not just a count for each.
  Scripted_Acceptor(std::vector<int> &calls, int id, int result)
      : ZOT_Acceptor(0x7E57), calls_(calls), id_(id), result_(result) {}
  int open(ZOT_ORB_Core *, QEL_Reactor *, int, int, const char *,
           const char *) override {
    return 0;
  }
  int open_default(ZOT_ORB_Core *, QEL_Reactor *, int, int,
                   const char *) override {
    return 0;
  }
  int close() override { return 0; }
  int create_profile(const ZOT::ObjectKey &, ZOT_MProfile &,
                     CORBA::Short priority) override {
    // The filter has to pass its priority argument on unchanged, and the tests in this file give
    // it -1.
    EXPECT_EQ(-1, priority);
    // Recorded before the result is returned, so an acceptor that fails shows up in the list too.
    calls_.push_back(id_);
    return result_;
  }
  int is_collocated(const ZOT_Endpoint *) override { return 0; }
  CORBA::ULong endpoint_count() override { return 1; }
  int object_key(IOP::TaggedProfile &, ZOT::ObjectKey &) override { return -1; }

private:
  // Refers to the test's vector, which must outlive the acceptor.
  std::vector<int> &calls_;
  int id_;
  int result_;
};

// The filter asks every acceptor in order and stops at the first failure.
TEST(Acceptor_Filter, AsksEachAcceptorInOrderUntilOneFails) {
  // The field filled is the filter's expected return value and calls holds the ids of the
  // acceptors asked. Results 0, -1, 0 give -1 and the ids 0, 1, since acceptor 2 is not asked
  // after the failure. With no acceptors at all the filter still succeeds.
  const struct {
    const char *name;
    std::vector<int> results;
    int filled;
    std::vector<int> calls;
  } cases[] = {
      {"none", {}, 0, {}},
      {"all succeed", {0, 0, 0}, 0, {0, 1, 2}},
      {"the middle one fails", {0, -1, 0}, -1, {0, 1}},
      {"the first one fails", {-1, 0}, -1, {0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Comes before the acceptors because each of them keeps a reference to it.
    std::vector<int> calls;
    std::vector<std::unique_ptr<Scripted_Acceptor>> acceptors;
    // The filter walks a begin and end pair of plain pointers, while ownership stays with the
    // vector above.
    std::vector<ZOT_Acceptor *> range;
    for (size_t i = 0; i < c.results.size(); ++i) {
      acceptors.emplace_back(
          new Scripted_Acceptor(calls, static_cast<int>(i), c.results[i]));
      range.push_back(acceptors.back().get());
    }
    ZOT::ObjectKey key;
    ZOT_MProfile mprofile;
    ZOT_Default_Acceptor_Filter filter;
    EXPECT_EQ(c.filled, filter.fill_profile(key, mprofile, range.data(),
                                            range.data() + range.size(), -1));
    EXPECT_EQ(c.calls, calls);
  }
}

// Two open IIOP acceptors give two profiles, in the registry's order, and
// their endpoints encode.
TEST(Acceptor_Filter, TwoAcceptorsGiveTwoProfilesInRegistryOrder) {
  // Port 0 lets the system pick a free port for each endpoint, so the two share a host and differ
  // in port. Shared profiles are switched off so that each endpoint gets a profile of its own.
  CORBA::ORB_var orb =
      zot_test::own_orb("filter", {"-ORBListenEndpoints", "iiop://127.0.0.1:0",
                                   "-ORBListenEndpoints", "iiop://127.0.0.1:0",
                                   "-ORBUseSharedProfile", "0"});
  ZOT_ORB_Core *const core = orb->orb_core();
  // Opens the endpoints named in the options, which fills the registry read below.
  ASSERT_EQ(0, core->thread_lane_resources_manager()->open_default_resources());
  ZOT_Acceptor_Registry *const registry =
      core->lane_resources()->acceptor_registry();
  ASSERT_EQ(2, registry->end() - registry->begin());

  // The profiles go before the ORB, whose key table they share.
  {
    ZOT::ObjectKey key;
    key.length(3);
    key[0] = 'k';
    key[1] = 'e';
    key[2] = 'y';
    // Sized the way a POA sizes it for a new reference.
    ZOT_MProfile mprofile(
        static_cast<CORBA::ULong>(registry->endpoint_count()));
    ZOT_Default_Acceptor_Filter filter;
    ASSERT_EQ(0, filter.fill_profile(key, mprofile, registry->begin(),
                                     registry->end(), -1));
    ASSERT_EQ(2u, mprofile.profile_count());
    for (CORBA::ULong i = 0; i < 2; ++i) {
      // The acceptor at position i makes a profile by itself as the yardstick. Finding its equal
      // at index i of the filter's result checks the content and the order at once.
      ZOT_MProfile alone(1);
      ASSERT_EQ(0, registry->begin()[i]->create_profile(key, alone, -1));
      ASSERT_EQ(1u, alone.profile_count());
      EXPECT_TRUE(mprofile.get_profile(i)->is_equivalent(alone.get_profile(0)))
          << i;
    }
    // Backs up the loop above: if the two profiles were equivalent, a swapped order would pass
    // there unnoticed.
    EXPECT_FALSE(
        mprofile.get_profile(0)->is_equivalent(mprofile.get_profile(1)))
        << "both profiles name one endpoint";
    EXPECT_EQ(0, filter.encode_endpoints(mprofile));
  }
  orb->destroy();
}

// The factory makes default filters, reports ENOMEM, and registers itself
// without replacing a factory the configuration already has.
TEST(Acceptor_Filter, FactoryMakesDefaultFiltersAndRegistersOnce) {
  // Loading the library registered both services already.
  for (const char *name :
       {"ZOT_Acceptor_Filter_Factory", "ZOT_Network_Priority_Hook"})
    EXPECT_NE(nullptr, QEL_Dynamic_Service_Base::instance(name)) << name;

  zot_test::POA_ORB orb;
  ASSERT_TRUE(orb.ready());
  PortableServer::POAManager_var manager = orb.root().the_POAManager();
  // create_object takes the implementation class, while the POA only hands out the interface,
  // hence the cast.
  ZOT_POA_Manager *const manager_impl =
      dynamic_cast<ZOT_POA_Manager *>(manager.in());
  ASSERT_NE(nullptr, manager_impl);
  ZOT_Acceptor_Filter_Factory factory;
  ZOT_Acceptor_Filter *const made = factory.create_object(*manager_impl);
  // The exact kind of filter matters here, so the result is cast and not just tested for null. The
  // caller owns it and deletes it.
  EXPECT_NE(nullptr, dynamic_cast<ZOT_Default_Acceptor_Filter *>(made));
  delete made;

  // Cleared first, so that ENOMEM can only come from the call below.
  errno = 0;
  qel_test::fail_after(0);
  ZOT_Acceptor_Filter *const none = factory.create_object(*manager_impl);
  // Switched off before the checks, which may allocate memory themselves.
  qel_test::fail_after(-1);
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(ENOMEM, errno);

  QEL_Service_Gestalt *const config = QEL_Service_Config::current();
  // Registering again reports success, yet the lookups below must still find the library's own
  // descriptors. Addresses are compared, so an equal copy would not do.
  ASSERT_EQ(0, ZOT_Acceptor_Filter_Factory::initialize());
  ASSERT_EQ(0, ZOT_Network_Priority_Hook::initialize());
  EXPECT_EQ(&qel_svc_desc_ZOT_Acceptor_Filter_Factory,
            config->find_processed_static_svc("ZOT_Acceptor_Filter_Factory"));
  EXPECT_EQ(&qel_svc_desc_ZOT_Network_Priority_Hook,
            config->find_processed_static_svc("ZOT_Network_Priority_Hook"));
}

// The default hook puts a POA's network priority fields back to their
// initial values.
TEST(Network_Priority_Hook, UpdateSetsTheInitialValues) {
  zot_test::POA_ORB orb;
  ASSERT_TRUE(orb.ready());
  // A reference to the POA's own fields, so the values set here are the ones the hook changes.
  ZOT::Portable_Server::Cached_Policies &cached = orb.root().cached_policies();
  // All three fields get values other than their initial ones, since otherwise a hook that did
  // nothing would pass.
  cached.network_priority_model(
      ZOT::Portable_Server::Cached_Policies::SERVER_DECLARED_NETWORK_PRIORITY);
  cached.request_dscp(12);
  cached.reply_dscp(34);
  // Nothing is added to this set, so the values expected below do not come from a policy.
  ZOT_POA_Policy_Set policies;
  ZOT_Network_Priority_Hook hook;
  hook.update_network_priority(orb.root(), policies);
  EXPECT_EQ(ZOT::Portable_Server::Cached_Policies::NO_NETWORK_PRIORITY,
            cached.network_priority_model());
  EXPECT_EQ(0, cached.request_dscp());
  EXPECT_EQ(0, cached.reply_dscp());
}

} // namespace
