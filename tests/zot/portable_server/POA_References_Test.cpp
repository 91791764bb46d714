// The POA's conversions between servants, ids and references: what they
// refuse (nil, another POA's reference, a policy that forbids the call, a
// POA being destroyed), that servants handed out carry one more reference,
// that the references they make hold a profile per acceptor and lead back
// to the same id, and that a configured acceptor filter factory is used.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/Child_Process.h"
#include "support/Map_Servant.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/portable_server/Acceptor_Filter_Factory.h"
#include "zot/portable_server/Network_Priority_Hook.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/transport/Acceptor_Filter.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;

namespace {

PS::ObjectId oid(const std::string &text) {
  PS::ObjectId id;
  id.length(static_cast<CORBA::ULong>(text.size()));
  for (CORBA::ULong i = 0; i < id.length(); ++i)
    id[i] = static_cast<CORBA::Octet>(text[i]);
  return id;
}

std::string text(const PS::ObjectId &id) {
  return std::string(reinterpret_cast<const char *>(id.get_buffer()),
                     id.length());
}

class POA_References_Test : public ::testing::Test {
protected:
  void start(const char *endpoints, const char *shared_profile = "1") {
    orb_ = zot_test::own_orb("poa_references",
                             {"-ORBListenEndpoints", endpoints,
                              "-ORBUseSharedProfile", shared_profile});
    root_ = zot_test::Root_POA(orb_.in(), zot_test::Root_POA::holding);
    system_ = root_->create_POA("system", PS::POAManager::_nil(),
                                CORBA::PolicyList());
    sibling_ = root_->create_POA("sibling", PS::POAManager::_nil(),
                                 CORBA::PolicyList());
    CORBA::PolicyList policies(1);
    policies.length(1);
    policies[0] = root_->create_id_assignment_policy(PS::USER_ID);
    user_ = root_->create_POA("user", PS::POAManager::_nil(), policies);
  }
  void TearDown() override {
    system_ = PS::POA::_nil();
    sibling_ = PS::POA::_nil();
    user_ = PS::POA::_nil();
    root_.reset();
    if (!CORBA::is_nil(orb_.in()))
      orb_->destroy();
  }

  CORBA::ORB_var orb_;
  zot_test::Root_POA root_;
  PS::POA_var system_;
  PS::POA_var sibling_;
  PS::POA_var user_;
  zot_test::Map_Servant servant_;
};

// The id of the exception `call` raises, with its minor code for system
// exceptions; "" when none.
std::string raised(const std::function<void()> &call, CORBA::ULong &minor) {
  minor = 0;
  try {
    call();
    return "";
  } catch (const CORBA::SystemException &ex) {
    minor = ex.minor();
    return ex._rep_id();
  } catch (const CORBA::Exception &ex) {
    return ex._rep_id();
  }
}

TEST_F(POA_References_Test, ConversionsRefuseWhatTheyCannotServe) {
  start("iiop://127.0.0.1:0");
  PS::ObjectId_var id = sibling_->activate_object(&servant_);
  CORBA::Object_var siblings = sibling_->id_to_reference(id.in());
  PS::POA_var dying =
      root_->create_POA("dying", PS::POAManager::_nil(), CORBA::PolicyList());
  dying->destroy(false, false);
  struct Row {
    const char *what;
    std::function<void()> call;
    const char *raised;
    CORBA::ULong minor;
  };
  const Row rows[] = {
      {"reference_to_servant of nil",
       [&] { system_->reference_to_servant(CORBA::Object::_nil()); },
       "IDL:omg.org/CORBA/BAD_PARAM:1.0", 0},
      {"reference_to_id of nil",
       [&] { PS::ObjectId_var r = system_->reference_to_id(nullptr); },
       "IDL:omg.org/CORBA/BAD_PARAM:1.0", 0},
      {"reference_to_servant of a sibling's reference",
       [&] { system_->reference_to_servant(siblings.in()); },
       "IDL:omg.org/PortableServer/POA/WrongAdapter:2.3", 0},
      {"reference_to_id of a sibling's reference",
       [&] { PS::ObjectId_var r = system_->reference_to_id(siblings.in()); },
       "IDL:omg.org/PortableServer/POA/WrongAdapter:2.3", 0},
      {"create_reference on a USER_ID POA",
       [&] { CORBA::Object_var r = user_->create_reference("IDL:T:1.0"); },
       "IDL:omg.org/PortableServer/POA/WrongPolicy:2.3", 0},
      {"id_to_servant of an id not active",
       [&] { system_->id_to_servant(oid("none")); },
       "IDL:omg.org/PortableServer/POA/ObjectNotActive:2.3", 0},
      {"reference_to_id of nil on a destroyed POA (checked before the lock)",
       [&] { PS::ObjectId_var r = dying->reference_to_id(nullptr); },
       "IDL:omg.org/CORBA/BAD_PARAM:1.0", 0},
      {"reference_to_servant of nil on a destroyed POA",
       [&] { dying->reference_to_servant(nullptr); },
       "IDL:omg.org/CORBA/BAD_INV_ORDER:1.0", 0x5A4F0880},
      {"activate_object on a destroyed POA",
       [&] { PS::ObjectId_var r = dying->activate_object(&servant_); },
       "IDL:omg.org/CORBA/BAD_INV_ORDER:1.0", 0x5A4F0880},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    CORBA::ULong minor = 0;
    EXPECT_EQ(row.raised, raised(row.call, minor));
    EXPECT_EQ(row.minor, minor);
  }
  sibling_->deactivate_object(id.in());
}

TEST_F(POA_References_Test, ServantsHandedOutCarryOneMoreReference) {
  start("iiop://127.0.0.1:0");
  PS::ObjectId_var id = system_->activate_object(&servant_);
  CORBA::Object_var reference = system_->id_to_reference(id.in());
  const CORBA::ULong active = servant_._refcount_value();
  const std::function<PS::Servant()> calls[] = {
      [&] { return system_->id_to_servant(id.in()); },
      [&] { return system_->reference_to_servant(reference.in()); },
  };
  for (const auto &call : calls) {
    PS::Servant const got = call();
    EXPECT_EQ(&servant_, got);
    EXPECT_EQ(active + 1, servant_._refcount_value());
    got->_remove_ref();
  }
  system_->deactivate_object(id.in());
  EXPECT_EQ(active - 1, servant_._refcount_value());
}

TEST_F(POA_References_Test, ReferencesLeadBackToTheirIds) {
  start("iiop://127.0.0.1:0");
  PS::ObjectId_var id = system_->activate_object(&servant_);
  CORBA::Object_var by_id = system_->id_to_reference(id.in());
  CORBA::Object_var by_servant = system_->servant_to_reference(&servant_);
  PS::ObjectId_var of_servant = system_->servant_to_id(&servant_);
  EXPECT_EQ(text(id.in()), text(of_servant.in()));
  for (CORBA::Object_ptr reference : {by_id.in(), by_servant.in()}) {
    PS::ObjectId_var back = system_->reference_to_id(reference);
    EXPECT_EQ(text(id.in()), text(back.in()));
    // The stub knows the ORB that serves it.
    EXPECT_EQ(orb_.in(), reference->_stubobj()->servant_orb());
  }
  // Any id makes a reference on a SYSTEM_ID POA too, and one on a USER_ID
  // POA; neither activates anything.
  for (PS::POA_ptr poa : {system_.in(), user_.in()}) {
    CORBA::Object_var made =
        poa->create_reference_with_id(oid("chosen"), "IDL:T:1.0");
    PS::ObjectId_var back = poa->reference_to_id(made.in());
    EXPECT_EQ("chosen", text(back.in()));
    EXPECT_THROW(poa->reference_to_servant(made.in()),
                 PS::POA::ObjectNotActive);
  }
  system_->deactivate_object(id.in());
}

TEST_F(POA_References_Test, AReferenceHasAProfilePerAcceptorInRegistryOrder) {
  start("iiop://127.0.0.1:0;iiop://127.0.0.1:0", "0");
  CORBA::Object_var made = system_->create_reference("IDL:T:1.0");
  const ZOT_MProfile &profiles = made->_stubobj()->base_profiles();
  ZOT_Acceptor_Registry *const registry =
      orb_->orb_core()->lane_resources()->acceptor_registry();
  ASSERT_EQ(2u, registry->endpoint_count());
  ASSERT_EQ(2u, profiles.profile_count());
  CORBA::ULong i = 0;
  for (ZOT_Acceptor *acceptor : *registry) {
    const auto *iiop = dynamic_cast<ZOT_IIOP_Acceptor *>(acceptor);
    ASSERT_NE(nullptr, iiop);
    const auto *endpoint = dynamic_cast<ZOT_IIOP_Endpoint *>(
        profiles.get_profile(i++)->endpoint());
    ASSERT_NE(nullptr, endpoint);
    EXPECT_EQ(iiop->addresses().at(0).get_port_number(), endpoint->port());
  }
}

// Giving its reference back deactivates another object of its POA, once:
// application code run while a POA deactivates all its objects.
class Deactivating_Servant : public zot_test::Map_Servant {
public:
  void _remove_ref() override {
    Map_Servant::_remove_ref();
    if (poa_ == nullptr)
      return;
    PS::POA_ptr const poa = poa_;
    poa_ = nullptr;
    try {
      poa->deactivate_object(other_);
    } catch (const PS::POA::ObjectNotActive &) {
      // the other one went first
    }
  }
  void arm(PS::POA_ptr poa, const PS::ObjectId &other) {
    poa_ = poa;
    other_ = other;
  }
  int refs() const { return static_cast<int>(_refcount_value()); }

private:
  PS::POA_ptr poa_ = nullptr;
  PS::ObjectId other_;
};

TEST_F(POA_References_Test,
       DeactivatingAManagerWhoseServantsDeactivateEachOther) {
  start("iiop://127.0.0.1:0");
  Deactivating_Servant a;
  Deactivating_Servant b;
  PS::ObjectId_var id_a = system_->activate_object(&a);
  PS::ObjectId_var id_b = system_->activate_object(&b);
  a.arm(system_.in(), id_b.in());
  b.arm(system_.in(), id_a.in());
  PS::POAManager_var manager = system_->the_POAManager();
  manager->deactivate(false, false);
  // Each servant was given back exactly once.
  EXPECT_EQ(1, a.refs());
  EXPECT_EQ(1, b.refs());
}

// A filter factory a configuration registers in place of the library's:
// its filters add no profile, or it makes no filter at all.
class No_Profile_Filter : public ZOT_Acceptor_Filter {
public:
  int fill_profile(const ZOT::ObjectKey &, ZOT_MProfile &, ZOT_Acceptor **,
                   ZOT_Acceptor **, CORBA::Short) override {
    return 0;
  }
  int encode_endpoints(ZOT_MProfile &) override { return 0; }
};

class Test_Filter_Factory : public ZOT_Acceptor_Filter_Factory {
public:
  ZOT_Acceptor_Filter *create_object(ZOT_POA_Manager &) override {
    return give_filter ? new No_Profile_Filter : nullptr;
  }
  static bool give_filter;
};

bool Test_Filter_Factory::give_filter = true;

// A network priority hook that counts the POAs it was asked to set up.
class Counting_Hook : public ZOT_Network_Priority_Hook {
public:
  void update_network_priority(ZOT_Root_POA &, ZOT_POA_Policy_Set &) override {
    ++updates;
  }
  static int updates;
};

int Counting_Hook::updates = 0;

} // namespace

QEL_FACTORY_DEFINE(Test_Filter_Factory)
QEL_FACTORY_DEFINE(Counting_Hook)

namespace {

TEST(POA_Filter_Factory, POAsUseTheFactoryTheConfigurationHolds) {
  static QEL_Static_Svc_Descriptor test_factory = {
      "ZOT_Acceptor_Filter_Factory", SVC_OBJ_T, _make_Test_Filter_Factory,
      DELETE_OBJECT | DELETE_SELF, 0};
  struct Row {
    const char *what;
    bool give_filter;
    const char *raised;
    CORBA::ULong minor;
  };
  const Row rows[] = {
      {"filters without profiles", true, "IDL:omg.org/CORBA/BAD_PARAM:1.0",
       0x5A4F0400},
      {"no filter", false, "IDL:omg.org/CORBA/NO_MEMORY:1.0", 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(
        0, qel_test::run_in_child([&row] {
          Test_Filter_Factory::give_filter = row.give_filter;
          if (QEL_Service_Config::global()->process_directive(test_factory,
                                                              true) != 0)
            return 2;
          CORBA::ORB_var orb = zot_test::own_orb(
              "poa_filter", {"-ORBListenEndpoints", "iiop://127.0.0.1:0"});
          const zot_test::Root_POA root(orb.in(), zot_test::Root_POA::holding);
          CORBA::ULong minor = 1;
          EXPECT_EQ(row.raised, raised(
                                    [&] {
                                      CORBA::Object_var r =
                                          root->create_reference("IDL:T:1.0");
                                    },
                                    minor));
          EXPECT_EQ(row.minor, minor);
          orb->destroy();
          return ::testing::Test::HasFailure() ? 1 : 0;
        }));
  }
}

TEST(POA_Filter_Factory, EveryPOABuiltAsksTheConfiguredNetworkPriorityHook) {
  static QEL_Static_Svc_Descriptor counting_hook = {
      "ZOT_Network_Priority_Hook", SVC_OBJ_T, _make_Counting_Hook,
      DELETE_OBJECT | DELETE_SELF, 0};
  EXPECT_EQ(0, qel_test::run_in_child([] {
              if (QEL_Service_Config::global()->process_directive(counting_hook,
                                                                  true) != 0)
                return 2;
              CORBA::ORB_var orb = zot_test::own_orb("poa_hook");
              const zot_test::Root_POA root(orb.in(),
                                            zot_test::Root_POA::holding);
              PS::POA_var child = root->create_POA(
                  "child", PS::POAManager::_nil(), CORBA::PolicyList());
              EXPECT_EQ(2, Counting_Hook::updates);
              orb->destroy();
              return ::testing::Test::HasFailure() ? 1 : 0;
            }));
}

} // namespace
