// The POA tree as a server builds it: child POAs under the Root POA with
// their policies and managers, lookup through adapter activators, manager
// states, the strategies POAs share, and destruction of whole subtrees.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel/Lock.h"
#include "support/Child_Process.h"
#include "support/Counting_Allocator.h"
#include "support/Expect_Raises.h"
#include "support/Own_ORB.h"
#include "support/PortableServer_Doubles.h"
#include "support/Root_POA.h"
#include "zot/orb/ORB.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POA_Manager.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace {

namespace PS = PortableServer;

constexpr CORBA::ULong holding_minor = 0x5A4F0209U;
constexpr CORBA::ULong discarding_minor = 0x5A4F0189U;
constexpr CORBA::ULong inactive_minor = 0x5A4F0909U;

// One ORB with its Root POA for each test.
class POA_Tree : public ::testing::Test {
protected:
  void SetUp() override {
    orb_ = zot_test::own_orb("poa_tree");
    root_ = zot_test::Root_POA(orb_, zot_test::Root_POA::holding);
    ASSERT_FALSE(CORBA::is_nil(root_.in()));
    factory_ = root_->the_POAManagerFactory();
  }
  void TearDown() override {
    factory_ = PS::POAManagerFactory::_nil();
    root_.reset();
    orb_->destroy();
    CORBA::release(orb_);
  }

  PS::POA_ptr child(const char *name,
                    const CORBA::PolicyList &policies = CORBA::PolicyList()) {
    return root_->create_POA(name, PS::POAManager::_nil(), policies);
  }

  std::vector<std::string> manager_ids() {
    std::unique_ptr<PS::POAManagerFactory::POAManagerSeq> list(
        factory_->list());
    std::vector<std::string> ids;
    for (CORBA::ULong i = 0; i < list->length(); ++i) {
      CORBA::String_var id = (*list)[i]->get_id();
      ids.emplace_back(id.in());
    }
    return ids;
  }

  static ZOT_Root_POA &impl(PS::POA_ptr poa) {
    return *dynamic_cast<ZOT_Root_POA *>(poa);
  }

  CORBA::ORB_ptr orb_ = CORBA::ORB::_nil();
  zot_test::Root_POA root_;
  PS::POAManagerFactory_var factory_;
};

// The policy lists of the table, made by the Root POA's factories.
using Policies = std::function<void(PS::POA_ptr, CORBA::PolicyList &)>;

void append(CORBA::PolicyList &list, CORBA::Policy_ptr policy) {
  const CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n] = policy;
}

// Which manager create_POA is given.
enum class Manager { NIL, ROOTS, OTHER_ORBS, OTHER_CLASS };

struct Create_Case {
  const char *what;
  Manager manager;
  Policies policies;
  // The expected refusal; none for a POA that is made.
  enum { MADE, ALREADY_EXISTS, INVALID_POLICY, OBJ_ADAPTER } outcome;
};

void none(PS::POA_ptr, CORBA::PolicyList &) {}

const Create_Case create_cases[] = {
    {"nil manager", Manager::NIL, none, Create_Case::MADE},
    {"the Root POA's manager", Manager::ROOTS, none, Create_Case::MADE},
    {"another ORB's manager", Manager::OTHER_ORBS, none,
     Create_Case::OBJ_ADAPTER},
    {"a manager of another class", Manager::OTHER_CLASS, none,
     Create_Case::OBJ_ADAPTER},
    {"NON_RETAIN with the active object map only", Manager::NIL,
     [](PS::POA_ptr p, CORBA::PolicyList &l) {
       append(l, p->create_servant_retention_policy(PS::NON_RETAIN));
     },
     Create_Case::INVALID_POLICY},
    {"a default servant with UNIQUE_ID", Manager::NIL,
     [](PS::POA_ptr p, CORBA::PolicyList &l) {
       append(l, p->create_request_processing_policy(PS::USE_DEFAULT_SERVANT));
     },
     Create_Case::INVALID_POLICY},
    {"implicit activation with USER_ID", Manager::NIL,
     [](PS::POA_ptr p, CORBA::PolicyList &l) {
       append(l, p->create_implicit_activation_policy(PS::IMPLICIT_ACTIVATION));
       append(l, p->create_id_assignment_policy(PS::USER_ID));
     },
     Create_Case::INVALID_POLICY},
    {"a servant manager", Manager::NIL,
     [](PS::POA_ptr p, CORBA::PolicyList &l) {
       append(l, p->create_request_processing_policy(PS::USE_SERVANT_MANAGER));
     },
     Create_Case::MADE},
    {"every policy given, valid", Manager::NIL,
     [](PS::POA_ptr p, CORBA::PolicyList &l) {
       append(l, p->create_thread_policy(PS::SINGLE_THREAD_MODEL));
       append(l, p->create_lifespan_policy(PS::TRANSIENT));
       append(l, p->create_id_uniqueness_policy(PS::MULTIPLE_ID));
       append(l, p->create_id_assignment_policy(PS::USER_ID));
       append(l,
              p->create_implicit_activation_policy(PS::NO_IMPLICIT_ACTIVATION));
       append(l, p->create_servant_retention_policy(PS::RETAIN));
       append(l, p->create_request_processing_policy(
                     PS::USE_ACTIVE_OBJECT_MAP_ONLY));
     },
     Create_Case::MADE},
};

TEST_F(POA_Tree, CreatePOAByManagerAndPolicies) {
  CORBA::ORB_ptr other_orb = zot_test::own_orb("poa_tree_other");
  zot_test::Root_POA other_root(other_orb, zot_test::Root_POA::holding);
  PS::POAManager_ptr const root_manager = root_.manager();
  PS::POAManager_var foreign = new zot_test::Test_POAManager;

  for (const Create_Case &c : create_cases) {
    SCOPED_TRACE(c.what);
    CORBA::PolicyList policies;
    c.policies(root_.in(), policies);
    PS::POAManager_ptr manager =
        c.manager == Manager::ROOTS         ? root_manager
        : c.manager == Manager::OTHER_ORBS  ? other_root.manager()
        : c.manager == Manager::OTHER_CLASS ? foreign.in()
                                            : PS::POAManager::_nil();
    const std::vector<std::string> managers_before = manager_ids();
    try {
      PS::POA_var made = root_->create_POA("A", manager, policies);
      ASSERT_EQ(Create_Case::MADE, c.outcome);
      CORBA::String_var name = made->the_name();
      EXPECT_STREQ("A", name.in());
      PS::POA_var parent = made->the_parent();
      EXPECT_TRUE(parent->_is_equivalent(root_.in()));
      PS::POAManager_var its = made->the_POAManager();
      if (c.manager == Manager::ROOTS) {
        EXPECT_EQ(root_manager, its.in());
        EXPECT_EQ(managers_before, manager_ids());
      } else {
        // A manager of its own, named by the factory, holding requests.
        EXPECT_NE(root_manager, its.in());
        EXPECT_EQ(PS::POAManager::HOLDING, its->get_state());
        CORBA::String_var id = its->get_id();
        EXPECT_EQ(0, std::string(id.in()).rfind("POAManager", 0)) << id.in();
        EXPECT_EQ(managers_before.size() + 1, manager_ids().size());
      }
      // The same name again: refused, and no manager left over for it.
      const std::vector<std::string> managers_after = manager_ids();
      EXPECT_THROW(root_->create_POA("A", PS::POAManager::_nil(), policies),
                   PS::POA::AdapterAlreadyExists);
      EXPECT_EQ(managers_after, manager_ids());
      made->destroy(false, false);
      EXPECT_EQ(managers_before, manager_ids());
    } catch (const PS::POA::InvalidPolicy &) {
      EXPECT_EQ(Create_Case::INVALID_POLICY, c.outcome);
    } catch (const CORBA::OBJ_ADAPTER &e) {
      EXPECT_EQ(Create_Case::OBJ_ADAPTER, c.outcome);
      EXPECT_EQ(0U, e.minor());
    }
    // A refusal leaves nothing behind: no child, no manager.
    EXPECT_THROW(PS::POA_var(root_->find_POA("A", false)),
                 PS::POA::AdapterNonExistent);
    EXPECT_EQ(managers_before, manager_ids());
  }
  other_root.reset();
  other_orb->destroy();
  CORBA::release(other_orb);
}

TEST_F(POA_Tree, SharedManagerActivatesEveryPOAOfIt) {
  PS::POAManager_var shared = root_->the_POAManager();
  PS::POA_var a = root_->create_POA("A", shared.in(), CORBA::PolicyList());
  PS::POA_var b = a->create_POA("B", shared.in(), CORBA::PolicyList());
  shared->activate();
  for (PS::POA_ptr poa : {root_.in(), a.in(), b.in()}) {
    PS::POAManager_var its = poa->the_POAManager();
    EXPECT_EQ(PS::POAManager::ACTIVE, its->get_state());
    impl(poa).check_state(); // lets requests through
  }
  // The manager outlives the POAs that leave it while others stay.
  a->destroy(false, false);
  EXPECT_EQ(std::vector<std::string>{"RootPOAManager"}, manager_ids());
}

TEST_F(POA_Tree, AttributesOfTheTree) {
  PS::POA_var parent = root_->the_parent();
  EXPECT_TRUE(CORBA::is_nil(parent.in()));
  std::unique_ptr<PS::POAList> none(root_->the_children());
  EXPECT_EQ(0U, none->length());
  PS::POA_var a = child("A");
  PS::POA_var b = child("B");
  PS::POA_var a1 =
      a->create_POA("A1", PS::POAManager::_nil(), CORBA::PolicyList());
  std::unique_ptr<PS::POAList> children(root_->the_children());
  std::vector<std::string> names;
  for (CORBA::ULong i = 0; i < children->length(); ++i) {
    CORBA::String_var name = (*children)[i]->the_name();
    names.emplace_back(name.in());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), names);
  PS::POA_var found = root_->find_POA("A", false);
  EXPECT_EQ(a.in(), found.in());
  found = a->find_POA("A1", false);
  EXPECT_EQ(a1.in(), found.in());
  // Names are looked up among one POA's own children only.
  EXPECT_THROW(PS::POA_var(root_->find_POA("A1", false)),
               PS::POA::AdapterNonExistent);
  PS::POAManagerFactory_var factory = a1->the_POAManagerFactory();
  EXPECT_EQ(factory_.in(), factory.in());
}

// An adapter activator that records its calls and, when told to, makes
// the child it is asked for.
class Recording_Activator : public zot_test::Test_AdapterActivator {
public:
  explicit Recording_Activator(bool create) : create_(create) {}
  CORBA::Boolean unknown_adapter(PS::POA_ptr parent,
                                 const char *name) override {
    calls.emplace_back(name);
    if (!create_)
      return false;
    PS::POA_var made =
        parent->create_POA(name, PS::POAManager::_nil(), CORBA::PolicyList());
    return true;
  }
  std::vector<std::string> calls;

private:
  const bool create_;
};

TEST_F(POA_Tree, FindPOAAsksTheActivator) {
  PS::POAManager_var manager = root_->the_POAManager();
  struct Case {
    const char *what;
    bool creates;
    bool activate;
    bool found;
    std::vector<std::string> calls;
  } const cases[] = {
      {"activator makes the child", true, true, true, {"X"}},
      {"activator answers false", false, true, false, {"X"}},
      {"activate false", true, false, false, {}},
  };
  manager->activate();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Recording_Activator *const activator = new Recording_Activator(c.creates);
    PS::AdapterActivator_var held = activator;
    root_->the_activator(activator);
    PS::AdapterActivator_var set = root_->the_activator();
    EXPECT_EQ(held.in(), set.in());
    try {
      PS::POA_var found = root_->find_POA("X", c.activate);
      EXPECT_TRUE(c.found);
      CORBA::String_var name = found->the_name();
      EXPECT_STREQ("X", name.in());
      // Found as a child now, without asking again.
      PS::POA_var again = root_->find_POA("X", true);
      EXPECT_EQ(found.in(), again.in());
      found->destroy(false, false);
    } catch (const PS::POA::AdapterNonExistent &) {
      EXPECT_FALSE(c.found);
    }
    EXPECT_EQ(c.calls, activator->calls);
  }
}

TEST_F(POA_Tree, FindPOAWhileHoldingNeverAsksTheActivator) {
  Recording_Activator *const activator = new Recording_Activator(true);
  PS::AdapterActivator_var held = activator;
  root_->the_activator(activator);
  // The Root POA's manager holds requests until activated.
  zot_test::expect_raises<CORBA::TRANSIENT>(
      holding_minor, [&] { PS::POA_var(root_->find_POA("X", true)); });
  EXPECT_TRUE(activator->calls.empty());
}

// What each state change does from each state, and what a request (the
// manager's check) meets afterwards.
TEST_F(POA_Tree, ManagerStateTable) {
  using State = PS::POAManager::State;
  enum Change { ACTIVATE, HOLD, DISCARD, DEACTIVATE };
  struct Case {
    State from;
    Change change;
    bool refused; // AdapterInactive
    State to;
  } const cases[] = {
      {PS::POAManager::HOLDING, ACTIVATE, false, PS::POAManager::ACTIVE},
      {PS::POAManager::HOLDING, DISCARD, false, PS::POAManager::DISCARDING},
      {PS::POAManager::HOLDING, DEACTIVATE, false, PS::POAManager::INACTIVE},
      {PS::POAManager::ACTIVE, HOLD, false, PS::POAManager::HOLDING},
      {PS::POAManager::ACTIVE, ACTIVATE, false, PS::POAManager::ACTIVE},
      {PS::POAManager::DISCARDING, ACTIVATE, false, PS::POAManager::ACTIVE},
      {PS::POAManager::DISCARDING, HOLD, false, PS::POAManager::HOLDING},
      {PS::POAManager::INACTIVE, ACTIVATE, true, PS::POAManager::INACTIVE},
      {PS::POAManager::INACTIVE, HOLD, true, PS::POAManager::INACTIVE},
      {PS::POAManager::INACTIVE, DISCARD, true, PS::POAManager::INACTIVE},
      {PS::POAManager::INACTIVE, DEACTIVATE, false, PS::POAManager::INACTIVE},
  };
  auto change = [](PS::POAManager_ptr m, Change c) {
    switch (c) {
    case ACTIVATE:
      m->activate();
      break;
    case HOLD:
      m->hold_requests(false);
      break;
    case DISCARD:
      m->discard_requests(false);
      break;
    case DEACTIVATE:
      m->deactivate(false, false);
      break;
    }
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    const std::string name = "P" + std::to_string(n++);
    PS::POA_var poa = child(name.c_str());
    PS::POAManager_var manager = poa->the_POAManager();
    ZOT_POA_Manager &ours = *dynamic_cast<ZOT_POA_Manager *>(manager.in());
    const Change reach[] = {HOLD, ACTIVATE, DISCARD, DEACTIVATE};
    if (c.from != PS::POAManager::HOLDING)
      change(manager.in(), reach[c.from]);
    ASSERT_EQ(c.from, manager->get_state());
    if (c.refused)
      EXPECT_THROW(change(manager.in(), c.change),
                   PS::POAManager::AdapterInactive);
    else
      change(manager.in(), c.change);
    EXPECT_EQ(c.to, manager->get_state());
    switch (c.to) {
    case PS::POAManager::ACTIVE:
      ours.check_state();
      impl(poa.in()).check_state();
      break;
    case PS::POAManager::HOLDING:
      zot_test::expect_raises<CORBA::TRANSIENT>(holding_minor,
                                                [&] { ours.check_state(); });
      break;
    case PS::POAManager::DISCARDING:
      zot_test::expect_raises<CORBA::TRANSIENT>(discarding_minor,
                                                [&] { ours.check_state(); });
      break;
    case PS::POAManager::INACTIVE:
      zot_test::expect_raises<CORBA::OBJ_ADAPTER>(inactive_minor,
                                                  [&] { ours.check_state(); });
      // A transient POA's objects never come back.
      zot_test::expect_raises<CORBA::OBJECT_NOT_EXIST>(
          0x4F4D0004U, [&] { impl(poa.in()).check_state(); });
      break;
    }
  }
}

TEST_F(POA_Tree, ManagerFactoryIdsAndList) {
  // The Root POA's manager comes first.
  EXPECT_EQ(std::vector<std::string>{"RootPOAManager"}, manager_ids());
  PS::POAManager_var named =
      factory_->create_POAManager("POAManager1", CORBA::PolicyList());
  EXPECT_THROW(PS::POAManager_var(factory_->create_POAManager(
                   "POAManager1", CORBA::PolicyList())),
               PS::POAManagerFactory::ManagerAlreadyExists);
  // Generated ids differ from each other and from ids taken by name.
  PS::POAManager_var first =
      factory_->create_POAManager(nullptr, CORBA::PolicyList());
  PS::POAManager_var second =
      factory_->create_POAManager(nullptr, CORBA::PolicyList());
  CORBA::String_var first_id = first->get_id();
  CORBA::String_var second_id = second->get_id();
  EXPECT_STRNE(first_id.in(), second_id.in());
  EXPECT_STRNE("POAManager1", first_id.in());
  EXPECT_STRNE("POAManager1", second_id.in());
  EXPECT_EQ((std::vector<std::string>{"RootPOAManager", "POAManager1",
                                      first_id.in(), second_id.in()}),
            manager_ids());
  PS::POAManager_var found = factory_->find(second_id.in());
  EXPECT_EQ(second.in(), found.in());
  found = factory_->find("none");
  EXPECT_TRUE(CORBA::is_nil(found.in()));
  // A refused policy list makes no manager.
  CORBA::PolicyList invalid;
  append(invalid, root_->create_servant_retention_policy(PS::NON_RETAIN));
  EXPECT_THROW(PS::POAManager_var(factory_->create_POAManager("bad", invalid)),
               PS::POA::InvalidPolicy);
  found = factory_->find("bad");
  EXPECT_TRUE(CORBA::is_nil(found.in()));

  // A manager leaves the factory with its last POA.
  PS::POA_var a = root_->create_POA("A", named.in(), CORBA::PolicyList());
  PS::POA_var b = root_->create_POA("B", named.in(), CORBA::PolicyList());
  a->destroy(false, false);
  found = factory_->find("POAManager1");
  EXPECT_EQ(named.in(), found.in());
  b->destroy(false, false);
  found = factory_->find("POAManager1");
  EXPECT_TRUE(CORBA::is_nil(found.in()));
}

TEST_F(POA_Tree, StrategiesSharedUnlessPerPOA) {
  CORBA::PolicyList single;
  append(single, root_->create_thread_policy(PS::SINGLE_THREAD_MODEL));
  PS::POA_var orb_a = child("OrbA");
  PS::POA_var orb_b = child("OrbB");
  PS::POA_var single_a = child("SingleA", single);
  PS::POA_var single_b = child("SingleB", single);
  auto &sa = impl(orb_a.in()).active_policy_strategies();
  auto &sb = impl(orb_b.in()).active_policy_strategies();
  // Stateless strategies of ORB_CTRL_MODEL, SYSTEM_ID POAs: one object.
  EXPECT_EQ(sa.thread_strategy(), sb.thread_strategy());
  EXPECT_EQ(sa.id_assignment_strategy(), sb.id_assignment_strategy());
  EXPECT_EQ(sa.implicit_activation_strategy(),
            sb.implicit_activation_strategy());
  // Each SINGLE_THREAD_MODEL POA serialises its own upcalls.
  EXPECT_NE(impl(single_a.in()).active_policy_strategies().thread_strategy(),
            impl(single_b.in()).active_policy_strategies().thread_strategy());
  // Per-POA state: each has its own lifespan and retention strategy.
  EXPECT_NE(sa.lifespan_strategy(), sb.lifespan_strategy());
  EXPECT_NE(sa.servant_retention_strategy(), sb.servant_retention_strategy());
}

TEST_F(POA_Tree, DestroyTakesTheSubtree) {
  PS::POA_var a = child("A");
  PS::POA_var b =
      a->create_POA("B", PS::POAManager::_nil(), CORBA::PolicyList());
  PS::POA_var c =
      b->create_POA("C", PS::POAManager::_nil(), CORBA::PolicyList());
  EXPECT_EQ(4U, manager_ids().size());
  a->destroy(true, true);
  EXPECT_THROW(PS::POA_var(root_->find_POA("A", false)),
               PS::POA::AdapterNonExistent);
  // Their managers went with their last POAs.
  EXPECT_EQ(std::vector<std::string>{"RootPOAManager"}, manager_ids());
  // A second destroy is no error; the name is free again.
  a->destroy(false, false);
  c->destroy(false, false);
  PS::POA_var again = child("A");
}

// A request in flight is stood in for by the POA's outstanding count, as
// the servant upcall keeps it. hold_requests(true) waits for it; meanwhile
// the POA is destroyed and its last reference dropped. The waiting walk
// must still find the POA alive (ASan: no use after free).
TEST_F(POA_Tree, HoldWaitOutlivesAPOADestroyedMeanwhile) {
  PS::POA_var a = child("A");
  PS::POAManager_var manager = a->the_POAManager();
  ZOT_Root_POA &poa = impl(a.in());
  QEL_Lock &lock = poa.lock();
  lock.acquire();
  poa.increment_outstanding_requests();
  lock.release();

  std::thread holder([&manager] { manager->hold_requests(true); });
  // Until the holder waits for the request (the lock is then free).
  for (;;) {
    lock.acquire();
    const bool waiting = poa.wait_for_completion_pending();
    lock.release();
    if (waiting)
      break;
    std::this_thread::yield();
  }
  a->destroy(false, false); // waits for the request to end
  lock.acquire();
  // The request ends: the upcall's clean-up completes the destruction.
  poa.decrement_outstanding_requests();
  ASSERT_TRUE(poa.waiting_destruction());
  poa.complete_destruction_i();
  poa.outstanding_requests_condition().broadcast();
  a = PS::POA::_nil(); // the application's last reference
  lock.release();
  holder.join();
  EXPECT_EQ(PS::POAManager::HOLDING, manager->get_state());
}

// A child its parent's map cannot take (no memory) was already registered
// with its manager and bound in the adapter: both are undone, so the same
// persistent name binds again once memory is back.
TEST_F(POA_Tree, ChildTheParentCannotHoldIsUndone) {
  // Outlives the parent, whose children map allocates from it.
  static qel_test::Counting_Allocator allocator;
  PS::POA_var parent;
  {
    qel_test::Default_Allocator_Scope scope(&allocator);
    parent = child("Parent");
  }
  CORBA::PolicyList persistent;
  append(persistent, root_->create_lifespan_policy(PS::PERSISTENT));
  const std::vector<std::string> managers_before = manager_ids();
  allocator.fail_after(0);
  zot_test::expect_raises<CORBA::OBJ_ADAPTER>(0, [&] {
    PS::POA_var(parent->create_POA("C", PS::POAManager::_nil(), persistent));
  });
  allocator.fail_after(-1);
  EXPECT_EQ(managers_before, manager_ids());
  EXPECT_THROW(PS::POA_var(parent->find_POA("C", false)),
               PS::POA::AdapterNonExistent);
  PS::POA_var again =
      parent->create_POA("C", PS::POAManager::_nil(), persistent);
  PS::POA_var found = parent->find_POA("C", false);
  EXPECT_EQ(again.in(), found.in());
}

// The names under which POAs look up outside services: process-wide, so
// changed in a child process only.
TEST(POA_Service_Names, SettersKeepOrReplaceTheName) {
  EXPECT_EQ(
      0, qel_test::run_in_child([] {
        using Get = const char *(*)();
        using Set = void (*)(const char *);
        struct Name {
          Get get;
          Set set;
          const char *initial;
        } const names[] = {
            {&ZOT_Root_POA::ort_adapter_factory_name,
             &ZOT_Root_POA::ort_adapter_factory_name, "ORT_Adapter_Factory"},
            {&ZOT_Root_POA::imr_client_adapter_name,
             &ZOT_Root_POA::imr_client_adapter_name, "ImR_Client_Adapter"},
        };
        for (const Name &n : names) {
          QEL_CHILD_CHECK(std::string(n.get()) == n.initial);
          n.set("X");
          QEL_CHILD_CHECK(std::string(n.get()) == "X");
          n.set(nullptr); // changes nothing
          QEL_CHILD_CHECK(std::string(n.get()) == "X");
          const std::string longer(300, 'L');
          n.set(longer.c_str());
          QEL_CHILD_CHECK(n.get() == longer);
          n.set("");
          QEL_CHILD_CHECK(std::string(n.get()).empty());
        }
        return 0;
      }));
}

// A POA whose start-up fails after it was registered and bound is taken
// out of both: trying again fails the same way, not on a stale binding.
TEST(POA_Tree_Startup, FailedStartupUndoesRegistrationAndBinding) {
  CORBA::ORB_var orb = zot_test::own_orb("poa_tree_imr", {"-ORBUseIMR", "1"});
  const zot_test::Root_POA root(orb.in(), zot_test::Root_POA::holding);
  CORBA::PolicyList persistent;
  append(persistent, root->create_lifespan_policy(PS::PERSISTENT));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    // No implementation repository adapter is loaded.
    EXPECT_THROW(PS::POA_var(root->create_POA("P", root.manager(), persistent)),
                 CORBA::INTERNAL);
    EXPECT_THROW(PS::POA_var(root->find_POA("P", false)),
                 PS::POA::AdapterNonExistent);
  }
  // The shared manager still serves the Root POA alone.
  PS::POA_var transient =
      root->create_POA("P", root.manager(), CORBA::PolicyList());
  orb->destroy();
}

// The ORB's end destroys a three-level tree; LeakSanitizer checks that
// nothing of it stays.
TEST(POA_Tree_End, ORBDestroyTakesTheWholeTree) {
  CORBA::ORB_var orb = zot_test::own_orb("poa_tree_end");
  const zot_test::Root_POA root(orb.in(), zot_test::Root_POA::holding);
  PS::POA_var a =
      root->create_POA("A", PS::POAManager::_nil(), CORBA::PolicyList());
  PS::POA_var b = a->create_POA("B", root.manager(), CORBA::PolicyList());
  PS::POA_var c =
      b->create_POA("C", PS::POAManager::_nil(), CORBA::PolicyList());
  Recording_Activator *const activator = new Recording_Activator(true);
  c->the_activator(activator);
  CORBA::release(activator);
  root.manager()->activate();
  orb->destroy();
  // What the application still holds is released afterwards.
}

} // namespace
