// A request's way from its object key to a POA servant and back: what the
// servant sees (adapter lock free, its id current, its entry counted), and
// that a failure at each point of the set-up, or in the servant, leaves the
// adapter lock free, the POA's outstanding count and the entry's count as
// they were, and the thread's POA current restored.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Guard_T.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/Child_Process.h"
#include "support/Gate_Servant.h"
#include "support/Map_Servant.h"
#include "support/Own_ORB.h"
#include "support/Owning_Activator.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/TSS_Resources.h"
#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Active_Object_Map_Entry.h"
#include "zot/portable_server/Id_Hint_Strategy.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/ThreadStrategy.h"
#include "zot/requests/ServerRequest.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;
namespace ZPS = ZOT::Portable_Server;

namespace {
QEL_Static_Svc_Descriptor &refusing_orb_control();
} // namespace

namespace {

ZPS::POA_Current_Impl *thread_current() {
  return static_cast<ZPS::POA_Current_Impl *>(
      ZOT_TSS_Resources::instance()->poa_current_impl_);
}

std::string octets_text(const CORBA::OctetSeq &id) {
  return std::string(reinterpret_cast<const char *>(id.get_buffer()),
                     id.length());
}

// A servant that runs a test's action as its operation and notes what the
// upcall gave it.
class Probe_Servant : public zot_test::Map_Servant {
public:
  explicit Probe_Servant(ZOT_Object_Adapter &adapter) : adapter_(adapter) {}

  void _dispatch(ZOT_ServerRequest &, void *) override {
    ++calls;
    // The lock is free for servant code: another acquire succeeds.
    lock_was_free = adapter_.lock().tryacquire() == 0;
    if (lock_was_free)
      adapter_.lock().release();
    ZPS::POA_Current_Impl *const current = thread_current();
    seen_id = current != nullptr ? octets_text(current->object_id()) : "<none>";
    seen_servant = current != nullptr ? current->get_servant() : nullptr;
    if (action)
      action();
  }

  int calls = 0;
  bool lock_was_free = false;
  std::string seen_id;
  PS::Servant seen_servant = nullptr;
  std::function<void()> action;

private:
  ZOT_Object_Adapter &adapter_;
};

// An ORB-controlled thread strategy that lets no upcall enter.
class Refusing_Thread_Strategy : public ZPS::ThreadStrategy {
public:
  int enter() override { return -1; }
  int exit() override { return 0; }
  PS::ThreadPolicyValue type() const override { return PS::ORB_CTRL_MODEL; }
};

// A servant that counts its upcalls, from any number of threads, and the
// references given back to it, noting any given back during a call.
class Counting_Servant : public zot_test::Map_Servant {
public:
  void _dispatch(ZOT_ServerRequest &, void *) override {
    ++in_call;
    ++calls;
    --in_call;
  }
  void _remove_ref() override {
    ++given_back;
    if (in_call != 0)
      ++given_back_during_a_call;
    zot_test::Map_Servant::_remove_ref();
  }
  std::atomic<int> calls{0};
  std::atomic<int> in_call{0};
  std::atomic<int> given_back{0};
  std::atomic<int> given_back_during_a_call{0};
};

class Servant_Upcall_Test : public ::testing::Test {
protected:
  void SetUp() override {
    orb_ = zot_test::own_orb("servant_upcall");
    CORBA::Object_var obj = orb_->resolve_initial_references("RootPOA");
    root_ = dynamic_cast<ZOT_Root_POA *>(obj.in());
    ASSERT_NE(nullptr, root_);
    root_->_add_ref();
    adapter_ =
        dynamic_cast<ZOT_Object_Adapter *>(orb_->orb_core()->poa_adapter());
    ASSERT_NE(nullptr, adapter_);
    manager_ = root_->the_POAManager();
    manager_->activate();
    poa_ = child("P", PS::ORB_CTRL_MODEL);
    single_ = child("S", PS::SINGLE_THREAD_MODEL);
    servant_ = std::make_unique<Probe_Servant>(*adapter_);
    id_ = poa_->activate_object(servant_.get());
    single_->activate_object_with_id(id_.in(), servant_.get());
  }
  void TearDown() override {
    poa_->_remove_ref();
    single_->_remove_ref();
    root_->_remove_ref();
    manager_ = PS::POAManager::_nil();
    orb_->destroy();
  }

  ZOT_Root_POA *child(const char *name, PS::ThreadPolicyValue thread) {
    CORBA::PolicyList policies(1);
    policies.length(1);
    policies[0] = root_->create_thread_policy(thread);
    PS::POA_var made = root_->create_POA(name, manager_.in(), policies);
    ZOT_Root_POA *const poa = dynamic_cast<ZOT_Root_POA *>(made.in());
    poa->_add_ref();
    return poa;
  }

  // The key a reference to the active object `id` of `poa` carries: the
  // POA's id and the map's system id (the id itself when not active).
  std::unique_ptr<ZOT::ObjectKey> key(ZOT_Root_POA &poa,
                                      const PS::ObjectId &id) {
    ZOT_Active_Object_Map *const map = poa.get_active_object_map();
    ZOT_Active_Object_Map_Entry *entry = nullptr;
    PS::ObjectId *system_id = nullptr;
    if (map != nullptr && map->user_id_map().find(id, entry) == 0)
      map->id_hint_strategy().system_id(system_id, *entry);
    const PS::ObjectId_var owned =
        system_id != nullptr ? system_id : new PS::ObjectId(id);
    return std::unique_ptr<ZOT::ObjectKey>(poa.create_object_key(owned.in()));
  }

  // Dispatches `key` as a request does; the system exception's id and
  // minor, or "" when none.
  std::string dispatch(ZOT::ObjectKey &key, CORBA::ULong *minor = nullptr) {
    ZOT_OutputCDR output;
    int parse_error = 0;
    ZOT_ServerRequest request(nullptr, 1, true, false, key, "op", output,
                              nullptr, orb_->orb_core(), parse_error);
    CORBA::Object_var forward;
    try {
      adapter_->dispatch(key, request, forward.out());
      return "";
    } catch (const CORBA::SystemException &ex) {
      if (minor != nullptr)
        *minor = ex.minor();
      return ex._rep_id();
    }
  }

  CORBA::UShort entry_count(ZOT_Root_POA &poa) {
    ZOT_Active_Object_Map_Entry *entry = nullptr;
    if (poa.get_active_object_map()->user_id_map().find(id_.in(), entry) != 0)
      return 0;
    return entry->reference_count_;
  }

  bool lock_free() {
    if (adapter_->lock().tryacquire() != 0)
      return false;
    adapter_->lock().release();
    return true;
  }

  // A child with USER_ID, the id uniqueness given and `activator` as its
  // servant activator, under an active manager of its own.
  PS::POA_ptr activated(const char *name, PS::ServantActivator_ptr activator,
                        PS::IdUniquenessPolicyValue uniqueness) {
    CORBA::PolicyList policies(3);
    policies.length(3);
    policies[0] = root_->create_id_assignment_policy(PS::USER_ID);
    policies[1] =
        root_->create_request_processing_policy(PS::USE_SERVANT_MANAGER);
    policies[2] = root_->create_id_uniqueness_policy(uniqueness);
    PS::POA_var poa = root_->create_POA(name, PS::POAManager::_nil(), policies);
    PS::POAManager_var(poa->the_POAManager())->activate();
    poa->set_servant_manager(activator);
    return poa._retn();
  }

  // The key of `poa`'s references for `id`, active or not.
  std::unique_ptr<ZOT::ObjectKey> reference_key(PS::POA_ptr poa,
                                                const PS::ObjectId &id) {
    CORBA::Object_var reference =
        poa->create_reference_with_id(id, "IDL:Test/Map:1.0");
    return key(*dynamic_cast<ZOT_Root_POA *>(poa), id);
  }

  // Reads state under the adapter lock, as the adapter writes it.
  template <typename F> auto locked(F read) {
    QEL_Guard<QEL_Lock> guard(adapter_->lock());
    return read();
  }

  CORBA::ORB_var orb_;
  ZOT_Root_POA *root_ = nullptr;
  ZOT_Object_Adapter *adapter_ = nullptr;
  PS::POAManager_var manager_;
  ZOT_Root_POA *poa_ = nullptr;
  ZOT_Root_POA *single_ = nullptr;
  std::unique_ptr<Probe_Servant> servant_;
  PS::ObjectId_var id_;
};

TEST_F(Servant_Upcall_Test, TheServantRunsUnlockedWithItsIdCurrentAndCounted) {
  for (ZOT_Root_POA *poa : {poa_, single_}) {
    SCOPED_TRACE(poa->name().c_str());
    CORBA::ULong outstanding = 0;
    CORBA::UShort count = 0;
    servant_->action = [&] {
      outstanding = poa->outstanding_requests();
      count = entry_count(*poa);
    };
    const int calls = servant_->calls;
    std::unique_ptr<ZOT::ObjectKey> k = key(*poa, id_.in());
    EXPECT_EQ("", dispatch(*k));
    EXPECT_EQ(calls + 1, servant_->calls);
    EXPECT_TRUE(servant_->lock_was_free);
    EXPECT_EQ(octets_text(id_.in()), servant_->seen_id);
    EXPECT_EQ(servant_.get(), servant_->seen_servant);
    EXPECT_EQ(1u, outstanding);
    EXPECT_EQ(2, count);
    EXPECT_EQ(0u, poa->outstanding_requests());
    EXPECT_EQ(1, entry_count(*poa));
    EXPECT_EQ(nullptr, thread_current());
  }
}

TEST_F(Servant_Upcall_Test, IdsLongerThanTheInlineBufferReachTheirServant) {
  CORBA::PolicyList policies(1);
  policies.length(1);
  policies[0] = root_->create_id_assignment_policy(PS::USER_ID);
  PS::POA_var user = root_->create_POA("U", manager_.in(), policies);
  ZOT_Root_POA &poa = *dynamic_cast<ZOT_Root_POA *>(user.in());
  for (CORBA::ULong size : {511u, 512u, 513u, 2000u}) {
    SCOPED_TRACE(size);
    PS::ObjectId id;
    id.length(size);
    for (CORBA::ULong i = 0; i < size; ++i)
      id[i] = static_cast<CORBA::Octet>('a' + i % 26);
    poa.activate_object_with_id(id, servant_.get());
    std::unique_ptr<ZOT::ObjectKey> k = key(poa, id);
    EXPECT_EQ("", dispatch(*k));
    EXPECT_EQ(octets_text(id), servant_->seen_id);
    poa.deactivate_object(id);
  }
}

TEST_F(Servant_Upcall_Test, AFailureAtEachPointUndoesWhatWasDone) {
  // The key of an object deactivated since.
  Probe_Servant gone_servant(*adapter_);
  PS::ObjectId_var gone_id = poa_->activate_object(&gone_servant);
  std::unique_ptr<ZOT::ObjectKey> gone_key = key(*poa_, gone_id.in());
  poa_->deactivate_object(gone_id.in());
  struct Row {
    const char *what;
    std::function<std::unique_ptr<ZOT::ObjectKey>()> make_key;
    std::function<void()> before;
    std::function<void()> after;
    const char *raised;
    CORBA::ULong minor;
    int servant_calls;
  };
  const Row rows[] = {
      {"a key that does not parse",
       [&] {
         std::unique_ptr<ZOT::ObjectKey> k = key(*poa_, id_.in());
         k->length(6);
         return k;
       },
       nullptr, nullptr, "IDL:omg.org/CORBA/OBJ_ADAPTER:1.0", 0, 0},
      {"a POA that does not exist",
       [&] {
         PS::POA_var gone =
             root_->create_POA("gone", manager_.in(), CORBA::PolicyList());
         std::unique_ptr<ZOT::ObjectKey> k =
             key(*dynamic_cast<ZOT_Root_POA *>(gone.in()), id_.in());
         gone->destroy(false, false);
         return k;
       },
       nullptr, nullptr, "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0", 0x4F4D0002,
       0},
      {"a holding manager", [&] { return key(*poa_, id_.in()); },
       [&] { manager_->hold_requests(false); }, [&] { manager_->activate(); },
       "IDL:omg.org/CORBA/TRANSIENT:1.0", 0x5A4F0209, 0},
      {"no servant for the id",
       [&] { return std::make_unique<ZOT::ObjectKey>(*gone_key); }, nullptr,
       nullptr, "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0", 0x4F4D0002, 0},
      {"the servant raises", [&] { return key(*poa_, id_.in()); },
       [&] {
         servant_->action = [] {
           throw CORBA::NO_PERMISSION(7, CORBA::COMPLETED_YES);
         };
       },
       [&] { servant_->action = nullptr; },
       "IDL:omg.org/CORBA/NO_PERMISSION:1.0", 7, 1},
      {"the servant of a single-thread POA raises",
       [&] { return key(*single_, id_.in()); },
       [&] {
         servant_->action = [] {
           throw CORBA::NO_PERMISSION(8, CORBA::COMPLETED_YES);
         };
       },
       [&] { servant_->action = nullptr; },
       "IDL:omg.org/CORBA/NO_PERMISSION:1.0", 8, 1},
  };
  // An outer upcall's record: each failure must give it back.
  ZPS::POA_Current_Impl outer;
  std::unique_ptr<ZOT::ObjectKey> outer_key = key(*root_, id_.in());
  outer.setup(root_, *outer_key);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<ZOT::ObjectKey> k = row.make_key();
    if (row.before)
      row.before();
    const int calls = servant_->calls;
    CORBA::ULong minor = 0;
    EXPECT_EQ(row.raised, dispatch(*k, &minor));
    EXPECT_EQ(row.minor, minor);
    EXPECT_EQ(calls + row.servant_calls, servant_->calls);
    if (row.after)
      row.after();
    EXPECT_TRUE(lock_free());
    EXPECT_EQ(0u, poa_->outstanding_requests());
    EXPECT_EQ(0u, single_->outstanding_requests());
    EXPECT_EQ(1, entry_count(*poa_));
    EXPECT_EQ(1, entry_count(*single_));
    EXPECT_EQ(&outer, thread_current());
  }
  outer.teardown();
  EXPECT_EQ(nullptr, thread_current());
}

TEST_F(Servant_Upcall_Test, ANestedCallSeesItsOwnIdThenTheOuterOneAgain) {
  Probe_Servant inner(*adapter_);
  PS::ObjectId_var inner_id = poa_->activate_object(&inner);
  std::unique_ptr<ZOT::ObjectKey> inner_key = key(*poa_, inner_id.in());
  std::string after_inner;
  std::string inner_result = "not called";
  servant_->action = [&] {
    inner_result = dispatch(*inner_key);
    after_inner = octets_text(thread_current()->object_id());
  };
  std::unique_ptr<ZOT::ObjectKey> k = key(*poa_, id_.in());
  EXPECT_EQ("", dispatch(*k));
  EXPECT_EQ("", inner_result);
  EXPECT_EQ(octets_text(inner_id.in()), inner.seen_id);
  EXPECT_EQ(octets_text(id_.in()), after_inner);
  EXPECT_EQ(nullptr, thread_current());
  poa_->deactivate_object(inner_id.in());
}

TEST_F(Servant_Upcall_Test,
       DeactivatedDuringItsUpcallTheServantIsGivenBackAfterIt) {
  const CORBA::ULong refs = servant_->_refcount_value();
  CORBA::ULong during = 0;
  std::string second_call;
  std::unique_ptr<ZOT::ObjectKey> k = key(*poa_, id_.in());
  servant_->action = [&] {
    poa_->deactivate_object(id_.in());
    during = servant_->_refcount_value();
    // A deactivated object takes no new request.
    second_call = dispatch(*k);
  };
  EXPECT_EQ("", dispatch(*k));
  EXPECT_EQ(refs, during);
  EXPECT_EQ("IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0", second_call);
  EXPECT_EQ(refs - 1, servant_->_refcount_value());
  EXPECT_EQ(0, entry_count(*poa_));
  // The id is free again.
  servant_->action = nullptr;
  poa_->activate_object_with_id(id_.in(), servant_.get());
  EXPECT_EQ("", dispatch(*k));
}

TEST_F(Servant_Upcall_Test,
       WaitingForCompletionFromAnUpcallOfTheSameORBIsRefused) {
  CORBA::ULong minor = 0;
  std::string raised = "none";
  servant_->action = [&] {
    try {
      poa_->destroy(false, true);
    } catch (const CORBA::BAD_INV_ORDER &ex) {
      raised = ex._rep_id();
      minor = ex.minor();
    }
  };
  std::unique_ptr<ZOT::ObjectKey> k = key(*poa_, id_.in());
  EXPECT_EQ("", dispatch(*k));
  EXPECT_EQ("IDL:omg.org/CORBA/BAD_INV_ORDER:1.0", raised);
  EXPECT_EQ(0x4F4D0003u, minor);
  // Without waiting, the upcall's end completes the destruction.
  servant_->action = [&] { poa_->destroy(false, false); };
  EXPECT_EQ("", dispatch(*k));
  PS::POA_var found;
  EXPECT_THROW(found = root_->find_POA("P", false),
               PS::POA::AdapterNonExistent);
}

TEST_F(Servant_Upcall_Test,
       CallsRaceTheDeactivationAndReactivationOfTheirObject) {
  Counting_Servant servant;
  const CORBA::ULong refs = servant._refcount_value();
  PS::ObjectId_var id = poa_->activate_object(&servant);
  const std::unique_ptr<ZOT::ObjectKey> k = key(*poa_, id.in());
  std::atomic<int> served{0};
  std::atomic<int> gone{0};
  std::atomic<int> other{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        CORBA::ULong minor = 0;
        const std::string raised = dispatch(*k, &minor);
        if (raised.empty())
          ++served;
        else if (raised == "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0" &&
                 minor == 0x4F4D0002)
          ++gone;
        else
          ++other;
      }
    });
  // Reactivating waits while upcalls still hold the deactivated entry.
  for (int round = 0; round < 50; ++round) {
    poa_->deactivate_object(id.in());
    poa_->activate_object_with_id(id.in(), &servant);
  }
  for (std::thread &caller : callers)
    caller.join();
  EXPECT_EQ(0, other.load());
  EXPECT_EQ(8 * 200, served + gone);
  EXPECT_EQ(served.load(), servant.calls.load());
  EXPECT_EQ(0u, poa_->outstanding_requests());
  EXPECT_EQ(refs + 1, servant._refcount_value());
  // Each deactivation gave the servant back once, after its last call.
  EXPECT_EQ(50, servant.given_back.load());
  EXPECT_EQ(0, servant.given_back_during_a_call.load());
  poa_->deactivate_object(id.in());
  EXPECT_EQ(refs, servant._refcount_value());
}

PS::ObjectId upcall_oid(const char *text) {
  PS::ObjectId id;
  id.length(static_cast<CORBA::ULong>(std::strlen(text)));
  std::memcpy(id.get_buffer(), text, id.length());
  return id;
}

// A call arriving while its object's servant, incarnated by an activator,
// is being deactivated waits until that servant has been etherealized,
// then the object is incarnated anew: the old servant is given back once
// and no binding of it is left.
TEST_F(Servant_Upcall_Test, UnderAnActivatorACallWaitsForTheDeactivation) {
  auto *const activator = new zot_test::Owning_Activator;
  PS::ServantActivator_var held = activator;
  // The test's reference keeps the first servant for a last question.
  zot_test::Counted_Gate_Servant *const first =
      new zot_test::Counted_Gate_Servant;
  first->_add_ref();
  first->gated = true;
  std::atomic<int> made{0};
  activator->make = [&](const std::string &) {
    return made++ == 0 ? first : new zot_test::Counted_Gate_Servant;
  };
  PS::POA_var poa = activated("A", held.in(), PS::UNIQUE_ID);
  ZOT_Root_POA &impl = *dynamic_cast<ZOT_Root_POA *>(poa.in());
  const PS::ObjectId id = upcall_oid("o");
  const std::unique_ptr<ZOT::ObjectKey> k = reference_key(poa.in(), id);

  std::string running_result = "not run";
  std::thread running([&] { running_result = dispatch(*k); });
  first->wait_entered(1);
  poa->deactivate_object(id);
  std::atomic<bool> second_done{false};
  std::string second_result = "not run";
  std::thread second([&] {
    second_result = dispatch(*k);
    second_done = true;
  });
  // Until the second call waits (or has wrongly been served at once).
  while (!second_done &&
         locked([&] { return impl.waiting_servant_deactivation(); }) == 0)
    std::this_thread::yield();
  first->open();
  running.join();
  second.join();
  EXPECT_EQ("", running_result);
  EXPECT_EQ("", second_result);
  EXPECT_EQ((std::vector<std::string>{"incarnate o #1", "etherealize o #1",
                                      "incarnate o #2"}),
            activator->log());
  // The new servant is the only one bound.
  EXPECT_THROW(poa->servant_to_id(first), PS::POA::ServantNotActive);
  EXPECT_EQ(1u, first->_refcount_value());
  first->_remove_ref();
  EXPECT_EQ(
      1u, locked([&] {
        return impl.get_active_object_map()->servant_map()->current_size();
      }));
  PS::Servant now = poa->id_to_servant(id);
  EXPECT_NE(nullptr, now);
  now->_remove_ref();

  poa->destroy(true, true);
  EXPECT_EQ("etherealize o #2 cleanup", activator->log().back());
  EXPECT_EQ(0u, activator->kept());
}

// A servant deactivating its own object and calling it in the same thread:
// the call cannot wait for the servant's own upcall to end, and no second
// servant may take the object meanwhile; it is turned away for a retry.
TEST_F(Servant_Upcall_Test, UnderAnActivatorACallOnItsOwnDeactivatedObject) {
  auto *const activator = new zot_test::Owning_Activator;
  PS::ServantActivator_var held = activator;
  PS::POA_var poa = activated("A", held.in(), PS::UNIQUE_ID);
  const PS::ObjectId id = upcall_oid("o");
  const std::unique_ptr<ZOT::ObjectKey> k = reference_key(poa.in(), id);
  std::string nested = "not called";
  CORBA::ULong minor = 1;
  int incarnations = 0;
  activator->on_incarnate = [&](zot_test::Gate_Servant &servant) {
    if (incarnations++ != 0)
      return;
    servant.action = [&] {
      poa->deactivate_object(id);
      nested = dispatch(*k, &minor);
    };
  };
  EXPECT_EQ("", dispatch(*k));
  EXPECT_EQ("IDL:omg.org/CORBA/TRANSIENT:1.0", nested);
  EXPECT_EQ(0u, minor);
  EXPECT_EQ((std::vector<std::string>{"incarnate o #1", "etherealize o #1"}),
            activator->log());
  // Once its upcall ended, the object is incarnated again.
  EXPECT_EQ("", dispatch(*k));
  EXPECT_EQ("incarnate o #2", activator->log().back());
  poa->destroy(true, true);
  EXPECT_EQ(0u, activator->kept());
}

// Calls on one object from several threads race its deactivations: every
// call is served, an incarnation never overlaps a servant not yet
// etherealized, and every servant is given back once.
TEST_F(Servant_Upcall_Test, UnderAnActivatorCallsRaceDeactivations) {
  auto *const activator = new zot_test::Owning_Activator;
  PS::ServantActivator_var held = activator;
  // Calls that last a little overlap the deactivations more often.
  activator->on_incarnate = [](zot_test::Gate_Servant &servant) {
    servant.action = [] { std::this_thread::yield(); };
  };
  PS::POA_var poa = activated("A", held.in(), PS::UNIQUE_ID);
  const PS::ObjectId id = upcall_oid("x");
  const std::unique_ptr<ZOT::ObjectKey> k = reference_key(poa.in(), id);
  std::atomic<int> callers_left{4};
  std::atomic<int> failed{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 300; ++i)
        if (!dispatch(*k).empty())
          ++failed;
      --callers_left;
    });
  while (callers_left != 0) {
    try {
      poa->deactivate_object(id);
    } catch (const PS::POA::ObjectNotActive &) {
    }
    std::this_thread::yield();
  }
  for (std::thread &caller : callers)
    caller.join();
  poa->destroy(true, true);
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(0, activator->overlapping());
  EXPECT_EQ(0u, activator->kept());
  const std::vector<std::string> log = activator->log();
  const auto incarnated =
      std::count_if(log.begin(), log.end(), [](const std::string &line) {
        return line.rfind("incarnate", 0) == 0;
      });
  EXPECT_EQ(log.size(), 2u * incarnated);
  EXPECT_GE(incarnated, 1);
}

// Under MULTIPLE_ID one servant incarnated for several ids is told of
// remaining activations only while another id still has it: true for all
// but the last, whether the objects are deactivated one by one or by their
// manager. The activator deletes it after the last.
TEST_F(Servant_Upcall_Test, RemainingActivationsCountTheOtherIdsOnly) {
  struct Case {
    const char *what;
    std::vector<const char *> ids;
    bool by_manager;
  };
  const Case cases[] = {
      {"one id, deactivate_object", {"x"}, false},
      {"two ids, deactivate_object", {"x", "y"}, false},
      {"one id, the manager's deactivate", {"x"}, true},
      {"two ids, the manager's deactivate", {"x", "y"}, true},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto *const activator = new zot_test::Owning_Activator;
    PS::ServantActivator_var held = activator;
    zot_test::Counted_Gate_Servant *shared = nullptr;
    activator->make = [&](const std::string &) {
      if (shared == nullptr)
        shared = new zot_test::Counted_Gate_Servant;
      return shared;
    };
    const std::string name = "M" + std::to_string(n++);
    PS::POA_var poa = activated(name.c_str(), held.in(), PS::MULTIPLE_ID);
    for (const char *id : c.ids)
      EXPECT_EQ("", dispatch(*reference_key(poa.in(), upcall_oid(id))));
    if (c.by_manager) {
      PS::POAManager_var(poa->the_POAManager())->deactivate(true, true);
    } else {
      for (const char *id : c.ids)
        poa->deactivate_object(upcall_oid(id));
    }
    std::vector<std::string> given_back = activator->log();
    given_back.erase(given_back.begin(), given_back.begin() + c.ids.size());
    ASSERT_EQ(c.ids.size(), given_back.size());
    for (size_t i = 0; i < given_back.size(); ++i) {
      const bool remaining = given_back[i].size() > 10 &&
                             given_back[i].compare(given_back[i].size() - 10,
                                                   10, " remaining") == 0;
      EXPECT_EQ(i + 1 < given_back.size(), remaining) << given_back[i];
    }
    EXPECT_EQ(0u, activator->kept());
    poa->destroy(true, true);
  }
}

// The thread strategy's enter refused: the upcall stops before the
// servant, with everything undone from the servant found onwards. The
// strategy is the process's: the case runs in a child.
class Refused_Upcall_Test : public Servant_Upcall_Test {
protected:
  void SetUp() override {}
  void TearDown() override {}
};

TEST_F(Refused_Upcall_Test, ARefusedEnterUndoesWhatWasDone) {
  EXPECT_EQ(0, qel_test::run_in_child([this] {
              if (QEL_Service_Config::global()->process_directive(
                      refusing_orb_control(), true) != 0)
                return 2;
              Servant_Upcall_Test::SetUp();
              std::unique_ptr<ZOT::ObjectKey> k = key(*poa_, id_.in());
              CORBA::ULong minor = 1;
              EXPECT_EQ("IDL:omg.org/CORBA/OBJ_ADAPTER:1.0",
                        dispatch(*k, &minor));
              EXPECT_EQ(0u, minor);
              EXPECT_EQ(0, servant_->calls);
              EXPECT_TRUE(lock_free());
              EXPECT_EQ(0u, poa_->outstanding_requests());
              EXPECT_EQ(1, entry_count(*poa_));
              EXPECT_EQ(nullptr, thread_current());
              Servant_Upcall_Test::TearDown();
              return ::testing::Test::HasFailure() ? 1 : 0;
            }));
}

} // namespace

QEL_FACTORY_DEFINE(Refusing_Thread_Strategy)

namespace {
QEL_Static_Svc_Descriptor &refusing_orb_control() {
  static QEL_Static_Svc_Descriptor descriptor = {
      "ThreadStrategyORBControl", SVC_OBJ_T, _make_Refusing_Thread_Strategy,
      DELETE_OBJECT | DELETE_SELF, 0};
  return descriptor;
}
} // namespace
