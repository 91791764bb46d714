// The strategies real POAs get: shared objects surviving a POA's end, an
// application's replacement used, missing services refusing the POA with
// their lines, and services found in the ORB's own configuration whichever
// thread creates the POA.

#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Dynamic_Service_T.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Svc_Conf_Tokens.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Strategy_Services.h"
#include "zot/portable_server/ThreadStrategy.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;
namespace ZPS = ZOT::Portable_Server;

namespace {

// A thread strategy an application registers before its POAs exist.
class Application_Thread_Strategy : public ZPS::ThreadStrategy {
public:
  int enter() override { return 0; }
  int exit() override { return 0; }
  PS::ThreadPolicyValue type() const override { return PS::ORB_CTRL_MODEL; }
};

} // namespace

QEL_FACTORY_DEFINE(Application_Thread_Strategy)

namespace {

QEL_Static_Svc_Descriptor application_orb_control = {
    "ThreadStrategyORBControl", SVC_OBJ_T, _make_Application_Thread_Strategy,
    DELETE_OBJECT | DELETE_SELF, 0};

ZOT_Root_POA &poa_impl(PS::POA_ptr poa) {
  return *dynamic_cast<ZOT_Root_POA *>(poa);
}

CORBA::PolicyList one_policy(CORBA::Policy_ptr policy) {
  CORBA::PolicyList list(1);
  list.length(1);
  list[0] = policy;
  return list;
}

std::string poa_prefix() {
  return "(" + std::to_string(::getpid()) + "|" +
         std::to_string(static_cast<int>(QEL_OS::thr_gettid())) + ") ";
}

void remove_strategy_services(QEL_Service_Gestalt *gestalt) {
#define ZOT_REMOVE(CLS, NAME) gestalt->remove(NAME);
  ZOT_POA_STRATEGY_SERVICES(ZOT_REMOVE)
#undef ZOT_REMOVE
}

template <class F> int strategies_in_child(F body) {
  return qel_test::run_in_child([&] {
    // The logger names this child, not the process it was forked from.
    QEL_Log_Msg::instance()->sync(nullptr);
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
}

} // namespace

TEST(POA_Strategies, SharedIdUniquenessOutlivesAMultipleIdPOA) {
  CORBA::ORB_var orb = zot_test::own_orb("poa_strategies_multiple");
  const zot_test::Root_POA root(orb.in(), zot_test::Root_POA::holding);
  QEL_Service_Gestalt *const gestalt =
      poa_impl(root.in()).orb_core().configuration();
  const CORBA::PolicyList multiple =
      one_policy(root->create_id_uniqueness_policy(PS::MULTIPLE_ID));

  PS::POA_var first = root->create_POA("M1", PS::POAManager::_nil(), multiple);
  ZPS::IdUniquenessStrategy *const shared =
      poa_impl(first.in()).active_policy_strategies().id_uniqueness_strategy();
  ASSERT_NE(nullptr, shared);
  EXPECT_TRUE(shared->allow_multiple_activations());
  first->destroy(false, false);
  first = PS::POA::_nil();

  // Still the registered service, and handed to the next such POA.
  EXPECT_EQ(shared, QEL_Dynamic_Service<ZPS::IdUniquenessStrategy>::instance(
                        gestalt, "IdUniquenessStrategyMultiple"));
  PS::POA_var second = root->create_POA("M2", PS::POAManager::_nil(), multiple);
  EXPECT_EQ(shared, poa_impl(second.in())
                        .active_policy_strategies()
                        .id_uniqueness_strategy());
  orb->destroy();
}

TEST(POA_Strategies, ApplicationThreadStrategyIsEveryORBControlPOAs) {
  EXPECT_EQ(
      0, strategies_in_child([] {
        // Registered by the application before any POA.
        ASSERT_EQ(0, QEL_Service_Config::global()->process_directive(
                         application_orb_control, true));
        CORBA::ORB_var orb = zot_test::own_orb("poa_strategies_thread");
        const zot_test::Root_POA root(orb.in(), zot_test::Root_POA::holding);
        PS::POA_var child =
            root->create_POA("C", PS::POAManager::_nil(), CORBA::PolicyList());
        for (PS::POA_ptr poa : {root.in(), child.in()})
          EXPECT_NE(
              nullptr,
              dynamic_cast<Application_Thread_Strategy *>(
                  poa_impl(poa).active_policy_strategies().thread_strategy()));
        orb->destroy();
      }));
}

// A service removed after the Root POA exists: the next POA is refused with
// OBJ_ADAPTER minor 0, after the line of the missing service (none for a
// missing top-level factory).
TEST(POA_Strategies, MissingServiceRefusesThePOA) {
  struct Case {
    const char *service;
    std::string line;
  };
  const Case cases[] = {
      {"LifespanStrategyFactory", ""},
      {"LifespanStrategyTransientFactory",
       "ERROR, Unable to get LifespanStrategyTransientFactory\n"},
      {"IdAssignmentStrategySystem",
       "ERROR, Unable to get IdAssignmentStrategySystem\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.service);
    EXPECT_EQ(
        0, strategies_in_child([&] {
          CORBA::ORB_var orb = zot_test::own_orb("poa_strategies_gone");
          const zot_test::Root_POA root(orb.in(), zot_test::Root_POA::holding);
          poa_impl(root.in()).orb_core().configuration()->remove(c.service);
          QEL_Service_Config::global()->remove(c.service);
          qel_test::Log_Capture capture;
          {
            qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
            try {
              PS::POA_var child = root->create_POA("C", PS::POAManager::_nil(),
                                                   CORBA::PolicyList());
              ADD_FAILURE() << "created";
            } catch (const CORBA::OBJ_ADAPTER &e) {
              EXPECT_EQ(0u, e.minor());
            }
          }
          if (c.line.empty()) {
            EXPECT_TRUE(capture.texts.empty()) << capture.last();
          } else {
            ASSERT_EQ(1u, capture.texts.size());
            EXPECT_EQ(poa_prefix() + c.line, capture.texts[0]);
          }
          EXPECT_THROW(PS::POA_var(root->find_POA("C", false)),
                       PS::POA::AdapterNonExistent);
          orb->destroy();
        }));
  }
}

TEST(POA_Strategies, PersistentPOAWithUseIMRAndNoClientLogsAndFails) {
  CORBA::ORB_var orb =
      zot_test::own_orb("poa_strategies_imr", {"-ORBUseIMR", "1"});
  const zot_test::Root_POA root(orb.in(), zot_test::Root_POA::holding);
  qel_test::Log_Capture capture;
  {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    EXPECT_THROW(PS::POA_var(root->create_POA(
                     "P", PS::POAManager::_nil(),
                     one_policy(root->create_lifespan_policy(PS::PERSISTENT)))),
                 CORBA::INTERNAL);
  }
  ASSERT_FALSE(capture.texts.empty());
  EXPECT_EQ(poa_prefix() + "ERROR: No ImR_Client library available but use IMR "
                           "has been specified.\n",
            capture.texts.back());
  orb->destroy();
}

// An ORB with a configuration of its own holds the only strategy services;
// a POA created from a thread whose current configuration is another still
// finds them.
TEST(POA_Strategies, ServicesFoundInTheORBsConfigurationFromAnyThread) {
  EXPECT_EQ(
      0, strategies_in_child([] {
        CORBA::ORB_var orb =
            zot_test::own_orb("poa_strategies_local", {"-ORBGestalt", "LOCAL"});
        const zot_test::Root_POA root(orb.in(), zot_test::Root_POA::holding);
        ASSERT_NE(QEL_Service_Config::global(),
                  poa_impl(root.in()).orb_core().configuration());
        remove_strategy_services(QEL_Service_Config::global());
        std::thread application([&] {
          EXPECT_EQ(QEL_Service_Config::global(),
                    QEL_Service_Config::current());
          try {
            PS::POA_var child = root->create_POA("C", PS::POAManager::_nil(),
                                                 CORBA::PolicyList());
            EXPECT_TRUE(
                poa_impl(child.in()).active_policy_strategies().complete());
          } catch (const CORBA::Exception &e) {
            ADD_FAILURE() << e._info().c_str();
          }
        });
        application.join();
        orb->destroy();
      }));
}

namespace {

// The exception a POA's state check raises now (null: none), as the
// dispatcher calls it, under the adapter lock.
std::string state_failure(PS::POA_ptr poa, CORBA::ULong &minor) {
  ZOT_Root_POA &p = poa_impl(poa);
  p.lock().acquire();
  std::string name;
  try {
    p.check_state();
  } catch (const CORBA::SystemException &e) {
    name = e._name();
    minor = e.minor();
  }
  p.lock().release();
  return name;
}

} // namespace

// A transient POA whose manager is inactive says its objects are gone; a
// persistent one says what the manager says.
TEST(POA_Strategies, StateCheckByLifespanAndManagerState) {
  CORBA::ORB_var orb = zot_test::own_orb("poa_strategies_state");
  const zot_test::Root_POA root(orb.in(), zot_test::Root_POA::holding);
  PS::POA_var transient =
      root->create_POA("T", root.manager(), CORBA::PolicyList());
  PS::POA_var persistent = root->create_POA(
      "P", root.manager(),
      one_policy(root->create_lifespan_policy(PS::PERSISTENT)));
  CORBA::ULong minor = 0;

  // HOLDING at first.
  EXPECT_EQ("TRANSIENT", state_failure(transient.in(), minor));
  EXPECT_EQ(0x5A4F0209U, minor);
  EXPECT_EQ("TRANSIENT", state_failure(persistent.in(), minor));
  EXPECT_EQ(0x5A4F0209U, minor);

  root.manager()->activate();
  EXPECT_EQ("", state_failure(transient.in(), minor));
  EXPECT_EQ("", state_failure(persistent.in(), minor));

  root.manager()->deactivate(false, false);
  EXPECT_EQ("OBJECT_NOT_EXIST", state_failure(transient.in(), minor));
  EXPECT_EQ(0x4F4D0004U, minor);
  EXPECT_EQ("OBJ_ADAPTER", state_failure(persistent.in(), minor));
  EXPECT_EQ(0x5A4F0909U, minor);
  orb->destroy();
}
