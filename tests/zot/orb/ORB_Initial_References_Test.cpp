// resolve_initial_references in its order (the core's objects, registered
// references, "-ORBInitRef", <name>IOR), registration, the listed names,
// and the multicast default reference of the discoverable services.

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Arg_Vector.h"
#include "support/Child_Process.h"
#include "support/Discovery_Responder.h"
#include "support/Expect_Raises.h"
#include "support/Log_Capture.h"
#include "support/Network_Namespace.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Test_ORB.h"
#include "zot/types/CORBA_String.h"
#include "zot/policies/LocalObject.h"
#include "zot/policies/Policy_Current.h"
#include "zot/policies/Policy_Manager.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/SystemException.h"

namespace {

using zot_test::foo_ior;

class Named : public CORBA::LocalObject {};

class Initial_References : public ::testing::Test {
protected:
  CORBA::ORB_ptr orb() { return orb_.orb(); }
  // The reference found under `name` written back; "InvalidName" when
  // none; for local objects "local".
  std::string resolve(const char *name) {
    try {
      CORBA::Object_var obj(orb()->resolve_initial_references(name));
      if (dynamic_cast<CORBA::LocalObject *>(obj.in()) != nullptr)
        return "local";
      CORBA::String_var text(orb()->object_to_string(obj.in()));
      return text.in();
    } catch (const CORBA::ORB::InvalidName &) {
      return "InvalidName";
    }
  }
  void init_ref(const char *name, const char *text) {
    orb_.core().init_ref_map().insert(std::make_pair(
        ZOT_ORB_Parameters::String(name), ZOT_ORB_Parameters::String(text)));
  }
  // A default reference no parser reads: the rule gives nil without
  // asking the network.
  void no_default_reference() {
    orb_.core().orb_params()->default_init_ref("");
  }

  zot_test::Test_ORB orb_;
};

TEST_F(Initial_References, ARegisteredNameComesBeforeInitRef) {
  no_default_reference();
  CORBA::Object_var named(new Named);
  orb()->register_initial_reference("Svc", named.in());
  init_ref("Svc", foo_ior);
  init_ref("Given", foo_ior);
  EXPECT_EQ("local", resolve("Svc"));
  EXPECT_EQ(foo_ior, resolve("Given"));
  EXPECT_EQ("InvalidName", resolve("svc"));
  EXPECT_EQ("InvalidName", resolve("Unknown"));
}

// Without an object adapter the core has no root POA of its own.
TEST_F(Initial_References, ARegisteredRootPoaServesOnlyWhenTheCoreHasNone) {
  no_default_reference();
  EXPECT_EQ("InvalidName", resolve("RootPOA"));
  CORBA::Object_var named(new Named);
  orb()->register_initial_reference("RootPOA", named.in());
  EXPECT_EQ("local", resolve("RootPOA"));
  EXPECT_EQ("InvalidName", resolve("rootpoa"));
}

// With the fixture library's object adapter the core makes its own.
TEST(Initial_References_Root, TheCoresRootPoaComesBeforeARegisteredOne) {
  const std::string directive =
      "dynamic Fixture_Adapter_Factory Service_Object * " +
      std::string(ZOT_FIXTURE_DIR) +
      "/zot_fx_poa:_make_Fixture_Adapter_Factory() \"\"";
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
      new QEL_Service_Gestalt(16, true, true));
  {
    zot_test::Test_ORB orb("poa", gestalt);
    orb.core().orb_params()->poa_factory_name("Fixture_Adapter_Factory");
    orb.core().orb_params()->poa_factory_directive(directive.c_str());
    CORBA::Object_var named(new Named);
    orb.orb()->register_initial_reference("RootPOA", named.in());
    CORBA::Object_var root(orb.orb()->resolve_initial_references("RootPOA"));
    CORBA::Object_var core_root(orb.core().root_poa());
    EXPECT_FALSE(CORBA::is_nil(root.in()));
    EXPECT_EQ(core_root.in(), root.in());
    EXPECT_NE(named.in(), root.in());
  }
}

TEST_F(Initial_References, ThePolicyObjectsAreTheCores) {
  CORBA::Object_var manager(
      orb()->resolve_initial_references("ORBPolicyManager"));
  EXPECT_EQ(static_cast<CORBA::Object_ptr>(orb_.core().policy_manager()),
            manager.in());
  CORBA::Object_var current(orb()->resolve_initial_references("PolicyCurrent"));
  EXPECT_EQ(static_cast<CORBA::Object_ptr>(orb_.core().policy_current()),
            current.in());
}

TEST_F(Initial_References, RegistrationRefusesBadNamesAndObjects) {
  CORBA::Object_var named(new Named);
  EXPECT_THROW(orb()->register_initial_reference(nullptr, named.in()),
               CORBA::ORB::InvalidName);
  EXPECT_THROW(orb()->register_initial_reference("", named.in()),
               CORBA::ORB::InvalidName);
  zot_test::expect_raises<CORBA::BAD_PARAM>(
      0x4F4D001Bu, [&] { orb()->register_initial_reference("Svc", nullptr); });
  orb()->register_initial_reference("Svc", named.in());
  EXPECT_THROW(orb()->register_initial_reference("Svc", named.in()),
               CORBA::ORB::InvalidName);
  CORBA::Object_var removed(orb()->unregister_initial_reference("Svc"));
  EXPECT_EQ(named.in(), removed.in());
  EXPECT_THROW(orb()->unregister_initial_reference("Svc"),
               CORBA::ORB::InvalidName);
  EXPECT_THROW(orb()->unregister_initial_reference(""),
               CORBA::ORB::InvalidName);
  orb()->register_initial_reference("Svc", named.in());
}

TEST_F(Initial_References, TheListHasTheFixedNamesThenRegisteredThenGiven) {
  CORBA::Object_var named(new Named);
  orb()->register_initial_reference("Registered", named.in());
  init_ref("Given", foo_ior);
  std::unique_ptr<CORBA::ORB_ObjectIdList> list(orb()->list_initial_services());
  ASSERT_EQ(16u, list->length());
  EXPECT_STREQ("NameService", (*list)[0].in());
  EXPECT_STREQ("Registered", (*list)[14].in());
  EXPECT_STREQ("Given", (*list)[15].in());
}

TEST_F(Initial_References, AShutDownOrbResolvesNothing) {
  orb()->shutdown(false);
  zot_test::expect_raises<CORBA::BAD_INV_ORDER>(
      0x4F4D0004u, [&] { orb()->resolve_initial_references("RootPOA"); });
}

// The environment is the process's: each case runs in a child.
TEST(Initial_References_Environment, ANameIorVariableGivesTheReference) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              ::setenv("TradingServiceIOR", foo_ior, 1);
              ::setenv("EmptyIOR", "", 1);
              zot_test::Test_ORB orb;
              orb.core().orb_params()->default_init_ref("");
              CORBA::Object_var obj(
                  orb.orb()->resolve_initial_references("TradingService"));
              CORBA::String_var text(orb.orb()->object_to_string(obj.in()));
              QEL_CHILD_CHECK(std::string(text.in()) == foo_ior);
              try {
                orb.orb()->resolve_initial_references("Empty");
                return 1;
              } catch (const CORBA::ORB::InvalidName &) {
              }
              return 0;
            }));
}

// What resolve_service leaves in the default reference, per service and
// configuration.
TEST(Initial_References_Environment, TheDefaultPointsAtTheServicesPort) {
  struct Row {
    ZOT::MCAST_SERVICEID id;
    const char *default_ref;
    CORBA::UShort configured;
    const char *variable; // "NAME=value" or null
    const char *expected;
  };
  const Row rows[] = {
      {ZOT::MCAST_NAMESERVICE, "mcast://:::", 0, nullptr, "mcast://:10013::"},
      {ZOT::MCAST_TRADINGSERVICE, "mcast://:::", 0, nullptr,
       "mcast://:10016::"},
      {ZOT::MCAST_IMPLREPOSERVICE, "mcast://:::", 0, nullptr,
       "mcast://:10018::"},
      {ZOT::MCAST_INTERFACEREPOSERVICE, "mcast://:::", 0, nullptr,
       "mcast://:10020::"},
      {ZOT::MCAST_NAMESERVICE, "mcast://:::", 2809, "NameServicePort=5000",
       "mcast://:2809::"},
      {ZOT::MCAST_NAMESERVICE, "mcast://:::", 0, "NameServicePort=5000",
       "mcast://:5000::"},
      {ZOT::MCAST_NAMESERVICE, "mcast://:::", 0, "NameServicePort=70000",
       "mcast://:4464::"},
      {ZOT::MCAST_INTERFACEREPOSERVICE, "mcast://:::", 0,
       "InterfaceRepoServicePort=7", "mcast://:7::"},
      {ZOT::MCAST_NAMESERVICE, "mcast://:10013::", 0, nullptr,
       "mcast://:10013::"},
      {ZOT::MCAST_NAMESERVICE, "corbaloc::host:2809", 0, nullptr,
       "corbaloc::host:2809"},
      {ZOT::MCAST_NAMESERVICE, "mcast://:5::", 0, nullptr, "mcast://:5::"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.default_ref) + " " +
                 (row.variable != nullptr ? row.variable : "-"));
    EXPECT_EQ(0, qel_test::run_in_child([&] {
                if (row.variable != nullptr)
                  ::putenv(const_cast<char *>(row.variable));
                zot_test::Test_ORB orb;
                ZOT_ORB_Parameters *const params = orb.core().orb_params();
                params->default_init_ref(row.default_ref);
                params->service_port(row.id, row.configured);
                orb.orb()->resolve_service(row.id);
                QEL_CHILD_CHECK(std::string(params->default_init_ref()) ==
                                row.expected);
                return 0;
              }));
  }
}

// Runs `body` in a child with a network of its own (in_multicast_network);
// skipped where no such network can be made.
template <class F> void in_multicast_child(F body) {
  const int status = zot_test::in_multicast_network(body);
  if (status == 77)
    GTEST_SKIP() << "no network namespace here";
  EXPECT_EQ(0, status);
}

// A real ORB finds the naming service by multicast on the well-known group
// and port, in a network of the test's own where the group is routed over
// the loopback interface; afterwards its default reference names the port.
// With "-ORBDefaultInitRef" the default stays as given.
TEST(Initial_References_Discovery, TheNamingServiceIsFoundOnItsGroup) {
  in_multicast_child([] {
    ::unsetenv("NameServiceIOR");
    ::unsetenv("NameServicePort");
    zot_test::Responder responder(nullptr, 10013, "224.9.9.2");
    QEL_CHILD_CHECK(responder.bound());
    responder.answer(foo_ior);
    char name[] = "prog";
    char *words[] = {name, nullptr};
    int count = 1;
    CORBA::ORB_ptr orb = CORBA::ORB_init(count, words);
    QEL_CHILD_CHECK(orb != nullptr);
    QEL_Time_Value wait(30);
    CORBA::Object_var found(
        orb->resolve_initial_references("NameService", &wait));
    responder.join();
    CORBA::String_var text(orb->object_to_string(found.in()));
    QEL_CHILD_CHECK(std::string(text.in()) == foo_ior);
    QEL_CHILD_CHECK(
        std::string(orb->orb_core()->orb_params()->default_init_ref()) ==
        "mcast://:10013::");

    char option[] = "-ORBDefaultInitRef";
    char value[] = "file:///nonexistent/refs";
    char *given[] = {name, option, value, nullptr};
    int given_count = 3;
    CORBA::ORB_ptr other = CORBA::ORB_init(given_count, given, "given");
    try {
      other->resolve_initial_references("NameService");
      return 1;
    } catch (const CORBA::ORB::InvalidName &) {
    }
    QEL_CHILD_CHECK(
        std::string(other->orb_core()->orb_params()->default_init_ref()) ==
        value);
    other->destroy();
    CORBA::release(other);
    orb->destroy();
    CORBA::release(orb);
    return 0;
  });
}

// Not only the four services: any name that nothing else resolves is
// sought by multicast (on the naming service's port), and a name nobody
// answers for costs the whole time allowed unless the caller shortens it.
TEST(Initial_References_Discovery, AnyUnknownNameIsSoughtByMulticast) {
  in_multicast_child([] {
    ::unsetenv("NopeIOR");
    ::unsetenv("NameServicePort");
    zot_test::Responder responder(nullptr, 10013, "224.9.9.2");
    QEL_CHILD_CHECK(responder.bound());
    responder.answer(foo_ior);
    qel_test::Arg_Vector words{"prog"};
    int count = words.argc();
    CORBA::ORB_ptr orb = CORBA::ORB_init(count, words.argv());
    QEL_CHILD_CHECK(orb != nullptr);
    QEL_Time_Value wait(30);
    CORBA::Object_var found(orb->resolve_initial_references("Nope", &wait));
    responder.join();
    CORBA::String_var text(orb->object_to_string(found.in()));
    QEL_CHILD_CHECK(std::string(text.in()) == foo_ior);
    const std::string asked(responder.request.begin() + 4,
                            responder.request.end());
    QEL_CHILD_CHECK(asked == std::string("Nope", 5));

    // Nobody answers now: the time-out given ends the wait.
    qel_test::Quiet_Log quiet;
    QEL_Time_Value brief(0, 200000);
    try {
      CORBA::release(orb->resolve_initial_references("Other", &brief));
      return 1;
    } catch (const CORBA::ORB::InvalidName &) {
    }
    QEL_CHILD_CHECK(quiet.text().find("multicast discovery of Other failed.") !=
                    std::string::npos);
    orb->destroy();
    CORBA::release(orb);
    return 0;
  });
}

// An empty "-ORBDefaultInitRef" turns the discovery off: an unknown name
// is InvalidName at once, and nothing is sent.
TEST(Initial_References_Options, AnEmptyDefaultInitRefMakesUnknownNamesFail) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              ::unsetenv("NopeIOR");
              ::unsetenv("NameServiceIOR");
              qel_test::Arg_Vector words{"prog", "-ORBDefaultInitRef", ""};
              int count = words.argc();
              CORBA::ORB_ptr orb = CORBA::ORB_init(count, words.argv());
              QEL_CHILD_CHECK(orb != nullptr && count == 1);
              qel_test::Quiet_Log quiet;
              for (const char *name : {"Nope", "NameService"}) {
                try {
                  CORBA::release(orb->resolve_initial_references(name));
                  return 1;
                } catch (const CORBA::ORB::InvalidName &) {
                }
              }
              QEL_CHILD_CHECK(quiet.text().find("multicast") ==
                              std::string::npos);
              orb->destroy();
              CORBA::release(orb);
              return 0;
            }));
}

// Threads resolving a discoverable service at once all rewrite and read
// the ORB's default reference; nobody answers, so each ends without one.
TEST(Initial_References_Discovery, ConcurrentResolutionsShareTheDefault) {
  in_multicast_child([] {
    ::unsetenv("NameServiceIOR");
    ::unsetenv("TradingServiceIOR");
    char name[] = "prog";
    char *words[] = {name, nullptr};
    int count = 1;
    CORBA::ORB_ptr orb = CORBA::ORB_init(count, words);
    QEL_CHILD_CHECK(orb != nullptr);
    std::atomic<int> invalid{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&, i] {
        QEL_Time_Value none(0);
        try {
          CORBA::release(orb->resolve_initial_references(
              i % 2 == 0 ? "NameService" : "TradingService", &none));
        } catch (const CORBA::ORB::InvalidName &) {
          ++invalid;
        }
      });
    for (std::thread &t : threads)
      t.join();
    QEL_CHILD_CHECK(invalid == 4);
    const std::string left = orb->orb_core()->orb_params()->default_init_ref();
    QEL_CHILD_CHECK(left == "mcast://:10013::" || left == "mcast://:10016::");
    orb->destroy();
    CORBA::release(orb);
    return 0;
  });
}

// "-ORBInitRef" through ORB_init's option parsing, then a registration of
// the same name taking precedence.
TEST(Initial_References_Options, InitRefGivesTheReferenceUntilOneIsRegistered) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              char name[] = "prog";
              char option[] = "-ORBInitRef";
              std::string value = std::string("Given=") + foo_ior;
              char *words[] = {name, option, &value[0], nullptr};
              int count = 3;
              CORBA::ORB_ptr orb = CORBA::ORB_init(count, words);
              QEL_CHILD_CHECK(orb != nullptr && count == 1);
              CORBA::Object_var given(orb->resolve_initial_references("Given"));
              CORBA::String_var text(orb->object_to_string(given.in()));
              QEL_CHILD_CHECK(std::string(text.in()) == foo_ior);
              CORBA::Object_var named(new Named);
              orb->register_initial_reference("Given", named.in());
              CORBA::Object_var again(orb->resolve_initial_references("Given"));
              QEL_CHILD_CHECK(again.in() == named.in());
              orb->destroy();
              CORBA::release(orb);
              return 0;
            }));
}

} // namespace
