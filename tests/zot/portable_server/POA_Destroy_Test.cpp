// Destroying POAs while their objects serve requests: destroy without
// waiting returns at once and the last request completes it (until then a
// persistent POA's name cannot be taken again); waiting from
// inside an upcall (a servant's, an adapter activator's, a servant
// activator's etherealize) is refused; a subtree etherealizes its children
// first; a child destroyed by another thread while its parent's
// destruction waits, parent and child destroyed from two threads under
// load, and the ORB's end with live objects all leave nothing behind (ASan,
// TSan, LeakSanitizer).

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Expect_Raises.h"
#include "support/Gate_Servant.h"
#include "support/Owning_Activator.h"
#include "support/Map_Servant.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Active_Object_Map_Entry.h"
#include "zot/portable_server/AdapterActivator.h"
#include "zot/portable_server/Id_Hint_Strategy.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/ServantActivator.h"
#include "zot/requests/ServerRequest.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;

namespace {

constexpr CORBA::ULong gone_minor = 0x4F4D0002U;
constexpr CORBA::ULong waits_for_itself_minor = 0x4F4D0003U;
const std::string no_object = "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0";
const std::string bad_inv_order = "IDL:omg.org/CORBA/BAD_INV_ORDER:1.0";

using zot_test::Gate_Servant;

// An adapter activator that runs a test's action and creates nothing.
class Acting_Activator : public virtual PS::AdapterActivator,
                         public virtual CORBA::LocalObject {
public:
  explicit Acting_Activator(std::function<void()> action)
      : action_(std::move(action)) {}
  CORBA::Boolean unknown_adapter(PS::POA_ptr, const char *) override {
    action_();
    return false;
  }

private:
  std::function<void()> action_;
};

// A servant activator that incarnates nothing and runs a test's action
// when it etherealizes.
class Acting_Servant_Activator : public virtual PS::ServantActivator,
                                 public virtual CORBA::LocalObject {
public:
  PS::Servant incarnate(const PS::ObjectId &, PS::POA_ptr) override {
    throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  }
  void etherealize(const PS::ObjectId &, PS::POA_ptr, PS::Servant,
                   CORBA::Boolean, CORBA::Boolean) override {
    if (action)
      action();
  }
  std::function<void()> action;
};

class POA_Destroy_Test : public ::testing::Test {
protected:
  void SetUp() override {
    orb_ = zot_test::own_orb("poa_destroy");
    root_ = zot_test::Root_POA(orb_.in());
    adapter_ =
        dynamic_cast<ZOT_Object_Adapter *>(orb_->orb_core()->poa_adapter());
    ASSERT_NE(nullptr, adapter_);
  }
  void TearDown() override {
    root_.reset();
    orb_->destroy();
  }

  // A child of `parent` under the Root POA's (active) manager.
  PS::POA_ptr child(PS::POA_ptr parent, const char *name) {
    return parent->create_POA(name, root_.manager(), CORBA::PolicyList());
  }

  static ZOT_Root_POA &impl(PS::POA_ptr poa) {
    return *dynamic_cast<ZOT_Root_POA *>(poa);
  }

  // A child of the Root POA with USER_ID and `activator` as its servant
  // activator.
  PS::POA_ptr activated(const char *name, PS::ServantActivator_ptr activator) {
    CORBA::PolicyList policies(2);
    policies.length(2);
    policies[0] =
        root_->create_request_processing_policy(PS::USE_SERVANT_MANAGER);
    policies[1] = root_->create_id_assignment_policy(PS::USER_ID);
    PS::POA_var poa = root_->create_POA(name, root_.manager(), policies);
    poa->set_servant_manager(activator);
    return poa._retn();
  }

  // The key of `poa`'s references for `text`, active or not.
  static std::unique_ptr<ZOT::ObjectKey> reference_key(PS::POA_ptr poa,
                                                       const char *text) {
    PS::ObjectId id;
    id.length(static_cast<CORBA::ULong>(std::strlen(text)));
    std::memcpy(id.get_buffer(), text, id.length());
    CORBA::Object_var reference =
        poa->create_reference_with_id(id, "IDL:Test/Map:1.0");
    return key(poa, id);
  }

  // The key of the active object `id` of `poa`.
  static std::unique_ptr<ZOT::ObjectKey> key(PS::POA_ptr poa,
                                             const PS::ObjectId &id) {
    ZOT_Root_POA &p = impl(poa);
    ZOT_Active_Object_Map_Entry *entry = nullptr;
    PS::ObjectId *system_id = nullptr;
    if (p.get_active_object_map()->user_id_map().find(id, entry) == 0)
      p.get_active_object_map()->id_hint_strategy().system_id(system_id,
                                                              *entry);
    const PS::ObjectId_var owned =
        system_id != nullptr ? system_id : new PS::ObjectId(id);
    return std::unique_ptr<ZOT::ObjectKey>(p.create_object_key(owned.in()));
  }

  // Dispatches `key` as a request does: the system exception's id (and
  // its minor), or "" when none.
  std::string dispatch(const ZOT::ObjectKey &k, CORBA::ULong *minor = nullptr) {
    ZOT::ObjectKey key_copy(k);
    ZOT_OutputCDR output;
    int parse_error = 0;
    ZOT_ServerRequest request(nullptr, 1, true, false, key_copy, "op", output,
                              nullptr, orb_->orb_core(), parse_error);
    CORBA::Object_var forward;
    try {
      adapter_->dispatch(key_copy, request, forward.out());
      return "";
    } catch (const CORBA::SystemException &ex) {
      if (minor != nullptr)
        *minor = ex.minor();
      return ex._rep_id();
    }
  }

  // Reads a POA's state under the adapter lock, as the POA writes it.
  template <typename F> auto locked(F read) {
    QEL_Lock &lock = adapter_->lock();
    lock.acquire();
    auto value = read();
    lock.release();
    return value;
  }

  std::vector<std::string> manager_ids() {
    PS::POAManagerFactory_var factory = root_->the_POAManagerFactory();
    std::unique_ptr<PS::POAManagerFactory::POAManagerSeq> list(factory->list());
    std::vector<std::string> ids;
    for (CORBA::ULong i = 0; i < list->length(); ++i) {
      CORBA::String_var id = (*list)[i]->get_id();
      ids.emplace_back(id.in());
    }
    return ids;
  }

  CORBA::ORB_var orb_;
  zot_test::Root_POA root_;
  ZOT_Object_Adapter *adapter_ = nullptr;
};

// The servant of a request blocks; destroy(false, false) returns at once,
// the POA is no longer found by name, and it stays bound and registered
// until the request ends, which completes the destruction.
TEST_F(POA_Destroy_Test, WithoutWaitingTheLastRequestCompletesIt) {
  PS::POA_var a =
      root_->create_POA("A", PS::POAManager::_nil(), CORBA::PolicyList());
  PS::POAManager_var a_manager = a->the_POAManager();
  CORBA::String_var a_manager_id = a_manager->get_id();
  a_manager->activate();
  Gate_Servant servant;
  servant.gated = true;
  PS::ObjectId_var id = a->activate_object(&servant);
  const std::unique_ptr<ZOT::ObjectKey> k = key(a.in(), id.in());
  const CORBA::ULong refs = servant._refcount_value();

  std::string blocked_result = "not run";
  std::thread blocked([&] { blocked_result = dispatch(*k); });
  servant.wait_entered(1);
  a->destroy(false, false);
  a->destroy(false, false); // nothing more
  EXPECT_THROW(PS::POA_var(root_->find_POA("A", false)),
               PS::POA::AdapterNonExistent);
  EXPECT_TRUE(locked([&] { return impl(a.in()).waiting_destruction(); }));
  std::vector<std::string> ids = manager_ids();
  EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), a_manager_id.in()));
  // Its objects are gone already.
  CORBA::ULong minor = 0;
  EXPECT_EQ(no_object, dispatch(*k, &minor));
  EXPECT_EQ(gone_minor, minor);

  servant.open();
  blocked.join();
  EXPECT_EQ("", blocked_result);
  EXPECT_FALSE(locked([&] { return impl(a.in()).waiting_destruction(); }));
  EXPECT_EQ(4, impl(a.in()).adapter_state());
  ids = manager_ids();
  EXPECT_EQ(ids.end(), std::find(ids.begin(), ids.end(), a_manager_id.in()));
  // Unbound: the POA's keys name no POA.
  minor = 0;
  EXPECT_EQ(no_object, dispatch(*k, &minor));
  EXPECT_EQ(gone_minor, minor);
  EXPECT_EQ(refs - 1, servant._refcount_value());
  a->destroy(true, true); // nothing more
}

// A persistent POA's name stays bound until its destruction completes:
// destroyed without waiting while a request runs, it cannot be created
// again (OBJ_ADAPTER 0) until that request has ended; destroyed with
// waiting, it can as soon as destroy() returns. A transient POA's
// successor, whose keys differ, is created at once and stays when the old
// one's destruction completes.
TEST_F(POA_Destroy_Test, APersistentNameIsFreeOnlyOnceTheLastRequestEnded) {
  struct Case {
    const char *what;
    PS::LifespanPolicyValue lifespan;
    bool wait;
  };
  const Case cases[] = {
      {"transient, without waiting", PS::TRANSIENT, false},
      {"persistent, without waiting", PS::PERSISTENT, false},
      {"persistent, waiting", PS::PERSISTENT, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CORBA::PolicyList policies(1);
    policies.length(1);
    policies[0] = root_->create_lifespan_policy(c.lifespan);
    PS::POA_var a = root_->create_POA("A", root_.manager(), policies);
    Gate_Servant servant;
    servant.gated = true;
    PS::ObjectId_var id = a->activate_object(&servant);
    const std::unique_ptr<ZOT::ObjectKey> k = key(a.in(), id.in());
    std::thread blocked([&] { dispatch(*k); });
    servant.wait_entered(1);
    PS::POA_var successor;
    if (c.wait) {
      std::thread destroyer([&] { a->destroy(false, true); });
      while (
          !locked([&] { return impl(a.in()).wait_for_completion_pending(); }))
        std::this_thread::yield();
      servant.open();
      destroyer.join();
      successor = root_->create_POA("A", root_.manager(), policies);
    } else {
      a->destroy(false, false);
      if (c.lifespan == PS::PERSISTENT)
        zot_test::expect_raises<CORBA::OBJ_ADAPTER>(0, [&] {
          PS::POA_var(root_->create_POA("A", root_.manager(), policies));
        });
      else
        successor = root_->create_POA("A", root_.manager(), policies);
      servant.open();
    }
    blocked.join();
    EXPECT_FALSE(locked([&] { return impl(a.in()).waiting_destruction(); }));
    if (CORBA::is_nil(successor.in()))
      successor = root_->create_POA("A", root_.manager(), policies);
    PS::POA_var found = root_->find_POA("A", false);
    EXPECT_EQ(successor.in(), found.in());
    successor->destroy(false, false);
  }
}

// Destroyed from inside its own adapter activator, a POA waits for that
// non-servant upcall: its end completes the destruction.
TEST_F(POA_Destroy_Test, FromItsOwnActivatorTheActivatorsEndCompletesIt) {
  PS::POA_var a =
      root_->create_POA("A", PS::POAManager::_nil(), CORBA::PolicyList());
  PS::POAManager_var a_manager = a->the_POAManager();
  a_manager->activate();
  CORBA::String_var a_manager_id = a_manager->get_id();
  bool waiting_inside = false;
  PS::AdapterActivator_var activator = new Acting_Activator([&] {
    a->destroy(false, false);
    waiting_inside = impl(a.in()).waiting_destruction();
  });
  a->the_activator(activator.in());
  EXPECT_THROW(PS::POA_var(a->find_POA("X", true)),
               PS::POA::AdapterNonExistent);
  EXPECT_TRUE(waiting_inside);
  EXPECT_FALSE(locked([&] { return impl(a.in()).waiting_destruction(); }));
  EXPECT_EQ(4, impl(a.in()).adapter_state());
  const std::vector<std::string> ids = manager_ids();
  EXPECT_EQ(ids.end(), std::find(ids.begin(), ids.end(), a_manager_id.in()));
  EXPECT_THROW(PS::POA_var(root_->find_POA("A", false)),
               PS::POA::AdapterNonExistent);
}

// Waiting for completion from inside an upcall of the ORB would wait for
// the caller's own request (a servant) or for requests whose end waits for
// the caller (an activator): refused before anything changes.
TEST_F(POA_Destroy_Test, WaitingFromAServantOrAnActivatorIsRefused) {
  PS::POA_var a = child(root_.in(), "A");
  Gate_Servant servant;
  PS::ObjectId_var id = a->activate_object(&servant);
  const std::unique_ptr<ZOT::ObjectKey> k = key(a.in(), id.in());
  // A POA whose servant activator runs the attempt when it etherealizes.
  CORBA::PolicyList policies;
  policies.length(2);
  policies[0] =
      root_->create_request_processing_policy(PS::USE_SERVANT_MANAGER);
  policies[1] = root_->create_id_assignment_policy(PS::USER_ID);
  PS::POA_var e = root_->create_POA("E", root_.manager(), policies);
  Acting_Servant_Activator *const etherealizer = new Acting_Servant_Activator;
  PS::ServantManager_var held(etherealizer);
  e->set_servant_manager(etherealizer);
  PS::ObjectId oid;
  oid.length(1);
  oid[0] = 'e';
  struct Row {
    const char *what;
    std::function<void()> call;
  };
  const Row calls[] = {
      {"destroy", [&] { a->destroy(false, true); }},
      {"hold_requests", [&] { root_.manager()->hold_requests(true); }},
      {"the Root POA's destroy", [&] { root_->destroy(true, true); }},
  };
  // Where the call is made: each runs the attempt inside its upcall.
  using Attempt = std::function<void()>;
  struct Origin {
    const char *what;
    std::function<void(const Attempt &)> run;
  };
  const Origin origins[] = {
      {" from a servant",
       [&](const Attempt &attempt) {
         servant.action = attempt;
         EXPECT_EQ("", dispatch(*k));
         servant.action = nullptr;
       }},
      {" from an adapter activator",
       [&](const Attempt &attempt) {
         PS::AdapterActivator_var activator = new Acting_Activator(attempt);
         root_->the_activator(activator.in());
         EXPECT_THROW(PS::POA_var(root_->find_POA("X", true)),
                      PS::POA::AdapterNonExistent);
         root_->the_activator(PS::AdapterActivator::_nil());
       }},
      {" from etherealize after deactivate_object",
       [&](const Attempt &attempt) {
         etherealizer->action = attempt;
         e->activate_object_with_id(oid, &servant);
         e->deactivate_object(oid);
         etherealizer->action = nullptr;
       }},
  };
  for (const Row &row : calls) {
    for (const Origin &origin : origins) {
      SCOPED_TRACE(std::string(row.what) + origin.what);
      std::string raised = "none";
      CORBA::ULong minor = 0;
      origin.run([&] {
        try {
          row.call();
        } catch (const CORBA::SystemException &ex) {
          raised = ex._rep_id();
          minor = ex.minor();
        }
      });
      EXPECT_EQ(bad_inv_order, raised);
      EXPECT_EQ(waits_for_itself_minor, minor);
      // Nothing changed: the POA, its object and its manager serve.
      EXPECT_EQ(PS::POAManager::ACTIVE, root_.manager()->get_state());
      PS::POA_var found = root_->find_POA("A", false);
      EXPECT_EQ(a.in(), found.in());
      EXPECT_EQ("", dispatch(*k));
    }
  }
  a->destroy(false, true); // before the servant goes
  e->destroy(false, true);
}

// Once a POA's destruction has begun, its activator incarnates no object:
// a call on another id while a request still runs, or a servant incarnated
// by an activator that destroyed the POA, finds the object gone, and every
// servant incarnated is etherealized once.
TEST_F(POA_Destroy_Test, AnActivatorIncarnatesNothingOnceDestructionBegan) {
  auto *const activator = new zot_test::Owning_Activator;
  PS::ServantActivator_var held = activator;
  zot_test::Counted_Gate_Servant *const first =
      new zot_test::Counted_Gate_Servant;
  first->gated = true;
  activator->make = [&](const std::string &id) {
    return id == "a" ? first : new zot_test::Counted_Gate_Servant;
  };
  PS::POA_var poa = activated("A", held.in());
  const std::unique_ptr<ZOT::ObjectKey> a = reference_key(poa.in(), "a");
  const std::unique_ptr<ZOT::ObjectKey> b = reference_key(poa.in(), "b");
  std::string running_result = "not run";
  std::thread running([&] { running_result = dispatch(*a); });
  first->wait_entered(1);
  poa->destroy(true, false);
  CORBA::ULong minor = 0;
  EXPECT_EQ(no_object, dispatch(*b, &minor));
  EXPECT_EQ(gone_minor, minor);
  first->open();
  running.join();
  EXPECT_EQ("", running_result);
  EXPECT_EQ(
      (std::vector<std::string>{"incarnate a #1", "etherealize a #1 cleanup"}),
      activator->log());
  EXPECT_EQ(0u, activator->kept());

  auto *const destroying = new zot_test::Owning_Activator;
  PS::ServantActivator_var destroying_held = destroying;
  PS::POA_var self = activated("S", destroying_held.in());
  destroying->on_incarnate = [&](zot_test::Gate_Servant &) {
    self->destroy(true, false);
  };
  const std::unique_ptr<ZOT::ObjectKey> s = reference_key(self.in(), "s");
  minor = 0;
  EXPECT_EQ(no_object, dispatch(*s, &minor));
  EXPECT_EQ(gone_minor, minor);
  EXPECT_EQ(
      (std::vector<std::string>{"incarnate s #1", "etherealize s #1 cleanup"}),
      destroying->log());
  EXPECT_EQ(0u, destroying->kept());
}

// A call reaching a persistent POA during the ORB's end, after the POA was
// destroyed and while its parent still waits for a request, finds it gone
// as any destroyed POA, not an adapter fault.
TEST_F(POA_Destroy_Test, DuringTheORBsEndAPersistentPOAIsGone) {
  PS::POA_var waiting = child(root_.in(), "W");
  Gate_Servant blocking;
  blocking.gated = true;
  PS::ObjectId_var waiting_id = waiting->activate_object(&blocking);
  const std::unique_ptr<ZOT::ObjectKey> w = key(waiting.in(), waiting_id.in());
  CORBA::PolicyList policies(1);
  policies.length(1);
  policies[0] = root_->create_lifespan_policy(PS::PERSISTENT);
  PS::POA_var persistent = waiting->create_POA("P", root_.manager(), policies);
  Gate_Servant served;
  PS::ObjectId_var served_id = persistent->activate_object(&served);
  const std::unique_ptr<ZOT::ObjectKey> p =
      key(persistent.in(), served_id.in());
  EXPECT_EQ("", dispatch(*p));

  std::thread request([&] { dispatch(*w); });
  blocking.wait_entered(1);
  std::thread ending([&] { orb_->shutdown(true); });
  // Until the end waits in W, whose child P is destroyed by then.
  while (
      !locked([&] { return impl(waiting.in()).wait_for_completion_pending(); }))
    std::this_thread::yield();
  CORBA::ULong minor = 0;
  EXPECT_EQ(no_object, dispatch(*p, &minor));
  EXPECT_EQ(gone_minor, minor);
  blocking.open();
  request.join();
  ending.join();
}

// The parent's destruction waits in its first child for a request; another
// thread meanwhile destroys the second child and lets go of it. The
// parent's walk reaches that child afterwards: it must still be alive.
TEST_F(POA_Destroy_Test, AChildDestroyedWhileItsParentWaitsStaysValid) {
  PS::POA_var parent = child(root_.in(), "P");
  PS::POA_var first = child(parent.in(), "C1");
  PS::POA_var second = child(parent.in(), "C2");
  {
    // The walk follows the order the_children gives.
    std::unique_ptr<PS::POAList> order(parent->the_children());
    ASSERT_EQ(2u, order->length());
    if ((*order)[0] != first.in())
      std::swap(first, second);
  }
  Gate_Servant servant;
  servant.gated = true;
  PS::ObjectId_var id = first->activate_object(&servant);
  const std::unique_ptr<ZOT::ObjectKey> k = key(first.in(), id.in());
  std::thread request([&] { dispatch(*k); });
  servant.wait_entered(1);

  std::thread destroyer([&] { parent->destroy(false, true); });
  // Until the walk waits in the first child (the lock is then free).
  while (
      !locked([&] { return impl(first.in()).wait_for_completion_pending(); }))
    std::this_thread::yield();
  second->destroy(false, false);
  second = PS::POA::_nil();
  servant.open();
  request.join();
  destroyer.join();
  EXPECT_THROW(PS::POA_var(root_->find_POA("P", false)),
               PS::POA::AdapterNonExistent);
  EXPECT_EQ(4, impl(first.in()).adapter_state());
  EXPECT_EQ(4, impl(parent.in()).adapter_state());
}

// A servant activator that notes each object it etherealizes, as "POA id",
// in a log shared by the activators of a tree.
class Noting_Activator : public virtual PS::ServantActivator,
                         public virtual CORBA::LocalObject {
public:
  explicit Noting_Activator(std::vector<std::string> &log) : log_(log) {}
  PS::Servant incarnate(const PS::ObjectId &, PS::POA_ptr) override {
    throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  }
  void etherealize(const PS::ObjectId &oid, PS::POA_ptr poa,
                   PS::Servant servant, CORBA::Boolean cleanup_in_progress,
                   CORBA::Boolean) override {
    CORBA::String_var name = poa->the_name();
    log_.push_back(std::string(name.in()) + " " +
                   std::string(reinterpret_cast<const char *>(oid.get_buffer()),
                               oid.length()) +
                   (cleanup_in_progress ? "" : " (not in clean-up)"));
    servant->_remove_ref(); // the activation's, as an application does
  }

private:
  std::vector<std::string> &log_;
};

// Destroying a three-level tree whose POAs have servant activators
// etherealizes the grandchild's objects, then the child's, then its own.
TEST_F(POA_Destroy_Test, ASubtreeEtherealizesChildrenBeforeTheParent) {
  std::vector<std::string> log;
  zot_test::Map_Servant servant;
  CORBA::PolicyList policies;
  policies.length(3);
  policies[0] =
      root_->create_request_processing_policy(PS::USE_SERVANT_MANAGER);
  policies[1] = root_->create_id_assignment_policy(PS::USER_ID);
  policies[2] = root_->create_id_uniqueness_policy(PS::MULTIPLE_ID);
  PS::POA_var top = root_->create_POA("Top", root_.manager(), policies);
  PS::POA_var mid = top->create_POA("Mid", root_.manager(), policies);
  PS::POA_var low = mid->create_POA("Low", root_.manager(), policies);
  for (PS::POA_ptr poa : {top.in(), mid.in(), low.in()}) {
    PS::ServantManager_var activator = new Noting_Activator(log);
    poa->set_servant_manager(activator.in());
    for (const char *id : {"1", "2"}) {
      PS::ObjectId oid;
      oid.length(1);
      oid[0] = static_cast<CORBA::Octet>(id[0]);
      poa->activate_object_with_id(oid, &servant);
    }
  }
  top->destroy(true, true);
  ASSERT_EQ(6u, log.size());
  std::sort(log.begin(), log.begin() + 2);
  std::sort(log.begin() + 2, log.begin() + 4);
  std::sort(log.begin() + 4, log.end());
  EXPECT_EQ((std::vector<std::string>{"Low 1", "Low 2", "Mid 1", "Mid 2",
                                      "Top 1", "Top 2"}),
            log);
  EXPECT_EQ(1u, servant._refcount_value());
}

// Rounds of a parent and its child destroyed from two threads at once
// while four threads call objects of both: every call returns or finds its
// object gone, and every servant is given back once.
TEST_F(POA_Destroy_Test, ParentAndChildDestroyedFromTwoThreadsUnderLoad) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    PS::POA_var parent = child(root_.in(), "P");
    PS::POA_var kid = child(parent.in(), "K");
    Gate_Servant in_parent;
    Gate_Servant in_kid;
    const CORBA::ULong refs = in_parent._refcount_value();
    PS::ObjectId_var parent_id = parent->activate_object(&in_parent);
    PS::ObjectId_var kid_id = kid->activate_object(&in_kid);
    const std::unique_ptr<ZOT::ObjectKey> keys[] = {
        key(parent.in(), parent_id.in()), key(kid.in(), kid_id.in())};
    std::atomic<bool> stop{false};
    std::atomic<int> other{0};
    std::atomic<int> calls{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
      callers.emplace_back([&, t] {
        while (!stop) {
          CORBA::ULong minor = 0;
          const std::string raised = dispatch(*keys[t % 2], &minor);
          ++calls;
          if (!raised.empty() && (raised != no_object || minor != gone_minor))
            ++other;
        }
      });
    // Some calls in flight before the POAs go.
    while (calls < 8)
      std::this_thread::yield();
    std::thread kid_destroyer([&] { kid->destroy(true, true); });
    std::thread parent_destroyer([&] { parent->destroy(true, false); });
    kid_destroyer.join();
    parent_destroyer.join();
    stop = true;
    for (std::thread &caller : callers)
      caller.join();
    EXPECT_EQ(0, other.load());
    EXPECT_THROW(PS::POA_var(root_->find_POA("P", false)),
                 PS::POA::AdapterNonExistent);
    EXPECT_EQ(refs, in_parent._refcount_value());
    EXPECT_EQ(refs, in_kid._refcount_value());
    EXPECT_EQ(4, impl(parent.in()).adapter_state());
    EXPECT_EQ(4, impl(kid.in()).adapter_state());
  }
}

// A servant that deletes itself with its last reference and counts the
// live ones.
class Owned_Servant : public zot_test::Map_Servant {
public:
  Owned_Servant() { ++live; }
  ~Owned_Servant() override { --live; }
  void _add_ref() override { ++refs_; }
  void _remove_ref() override {
    if (--refs_ == 0)
      delete this;
  }
  CORBA::ULong _refcount_value() const override { return refs_; }
  static std::atomic<int> live;

private:
  std::atomic<CORBA::ULong> refs_{1};
};

std::atomic<int> Owned_Servant::live{0};

// The ORB's end destroys a three-level tree whose objects are active:
// every servant is given back (LeakSanitizer sees the rest).
TEST(POA_Destroy_End, ORBDestroyGivesBackEveryLiveObject) {
  CORBA::ORB_var orb = zot_test::own_orb("poa_destroy_end");
  {
    const zot_test::Root_POA root(orb.in());
    PS::POA_var a = root->create_POA("A", root.manager(), CORBA::PolicyList());
    PS::POA_var b = a->create_POA("B", root.manager(), CORBA::PolicyList());
    for (PS::POA_ptr poa : {root.in(), a.in(), b.in()})
      for (int i = 0; i < 3; ++i) {
        Owned_Servant *const servant = new Owned_Servant;
        PS::ObjectId_var id = poa->activate_object(servant);
        servant->_remove_ref(); // the POA's reference is the last
      }
    EXPECT_EQ(9, Owned_Servant::live.load());
  }
  orb->destroy();
  EXPECT_EQ(0, Owned_Servant::live.load());
}

} // namespace
