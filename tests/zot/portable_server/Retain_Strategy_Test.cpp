// The retaining strategy of real POAs and their active-object-map-only
// request processing: activation rules by policy, lookups, deactivation
// handing the servant back, and locating by system id.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Lock.h"
#include "support/Map_Servant.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/orb/ORB.h"
#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Id_Hint_Strategy.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;
namespace ZPS = ZOT::Portable_Server;

namespace {

// Builds a child POA for a chosen set of policies and drives its retention and request processing
// strategies directly. make() creates the POA and keeps pointers to its strategies and lock, so it
// has to run before any other helper. Strategy calls that touch the active object map go through
// locked(), while activate(), activate_with_id() and system_id() take the lock themselves and are
// called outside it. Servant reference counts serve as evidence throughout: one for the creator
// and one more for each activation.
PS::ObjectId retain_oid(const std::string &text) {
  PS::ObjectId id;
  id.length(static_cast<CORBA::ULong>(text.size()));
  for (CORBA::ULong i = 0; i < id.length(); ++i)
    id[i] = static_cast<CORBA::Octet>(text[i]);
  return id;
}

// The length is passed explicitly because an id is arbitrary octets and may contain a zero, at
// which a plain C string would end.
std::string oid_text(const PS::ObjectId &id) {
  return std::string(reinterpret_cast<const char *>(id.get_buffer()),
                     id.length());
}

// A child POA of the given policies, its strategies used under the adapter
// lock as the POA core uses them.
class Retain_Strategy : public ::testing::Test {
protected:
  // Every test gets an ORB and a Root POA of its own, so activations cannot carry over from one
  // test to the next.
  void SetUp() override {
    orb_ = zot_test::own_orb("retain_strategy");
    root_ = zot_test::Root_POA(orb_.in(), zot_test::Root_POA::holding);
  }
  // The child's reference goes first, then the Root POA's, and the ORB is destroyed last, while
  // the servants in s_ still exist to be handed back.
  void TearDown() override {
    poa_ = PS::POA::_nil();
    root_.reset();
    orb_->destroy();
  }

public:
  // Public for the case table's checks.
  void make(
      PS::IdAssignmentPolicyValue assignment,
      PS::IdUniquenessPolicyValue uniqueness,
      PS::ImplicitActivationPolicyValue implicit = PS::NO_IMPLICIT_ACTIVATION) {
    // The argument 3 only reserves room; length(3) is what makes the three elements assignable.
    // Each element takes over the policy its create call returns.
    CORBA::PolicyList policies(3);
    policies.length(3);
    policies[0] = root_->create_id_assignment_policy(assignment);
    policies[1] = root_->create_id_uniqueness_policy(uniqueness);
    policies[2] = root_->create_implicit_activation_policy(implicit);
    // A nil manager makes the new POA get a POAManager of its own. The name is the same on each
    // call, so an earlier "P" must be destroyed before make() runs again.
    poa_ = root_->create_POA("P", PS::POAManager::_nil(), policies);
    // The strategies and the lock are reachable only through the implementation class, not through
    // the PortableServer interface.
    ZOT_Root_POA &poa = *dynamic_cast<ZOT_Root_POA *>(poa_.in());
    // These pointers own nothing and belong to the POA just made; each call of make() replaces
    // them.
    retain_ = poa.active_policy_strategies().servant_retention_strategy();
    processing_ = poa.active_policy_strategies().request_processing_strategy();
    lock_ = &poa.lock();
    // Without a map the POA would not be a retaining one. A failed ASSERT returns from make()
    // alone, which is why make() returns void.
    ASSERT_NE(nullptr, retain_->get_active_object_map());
  }

  // Runs f under the adapter lock.
  template <class F> auto locked(F f) {
    // The destructor releases the lock, so it is given back even when f throws. The result of f()
    // is computed before that, still under the lock.
    struct Holder {
      explicit Holder(QEL_Lock &l) : lock(l) { lock.acquire(); }
      ~Holder() { lock.release(); }
      QEL_Lock &lock;
    } holder(*lock_);
    return f();
  }

  // wait is set by the strategy when the caller has to try again after a pending deactivation;
  // with none pending it must stay false. The id is returned as a copy, since the _var frees the
  // original on leaving.
  PS::ObjectId activate(PS::Servant servant) {
    return locked([&] {
      bool wait = false;
      PS::ObjectId_var id = retain_->activate_object(servant, -1, wait);
      EXPECT_FALSE(wait);
      return PS::ObjectId(id.in());
    });
  }
  void activate_with_id(const PS::ObjectId &id, PS::Servant servant) {
    locked([&] {
      bool wait = false;
      retain_->activate_object_with_id(id, servant, -1, wait);
      EXPECT_FALSE(wait);
      return 0;
    });
  }
  // The system id the map gives the user id.
  PS::ObjectId system_id(const PS::ObjectId &user_id) {
    return locked([&] {
      ZOT_Active_Object_Map &map = *retain_->get_active_object_map();
      ZOT_Active_Object_Map_Entry *entry = nullptr;
      EXPECT_EQ(0, map.user_id_map().find(user_id, entry));
      PS::ObjectId *sid = nullptr;
      EXPECT_EQ(0, map.id_hint_strategy().system_id(sid, *entry));
      // system_id() hands over a new ObjectId; this frees it once the copy has been made.
      std::unique_ptr<PS::ObjectId> owned(sid);
      return PS::ObjectId(*owned);
    });
  }

  // Outlive the ORB, whose end hands the active ones back. A servant starts
  // with one reference, its creator's.
  zot_test::Map_Servant s_[3];
  CORBA::ORB_var orb_;
  zot_test::Root_POA root_;
  PS::POA_var poa_;
  ZPS::ServantRetentionStrategy *retain_ = nullptr;
  ZPS::RequestProcessingStrategy *processing_ = nullptr;
  QEL_Lock *lock_ = nullptr;
};

// Follows one servant through its whole life: activated under a generated id, found by that id and
// by its system id, deactivated, and activated again.
TEST_F(Retain_Strategy, SystemIdActivationLookupAndDeactivation) {
  make(PS::SYSTEM_ID, PS::UNIQUE_ID);
  zot_test::Map_Servant &servant = s_[0];
  const PS::ObjectId id = activate(&servant);
  // One reference is the creator's and one is the map's.
  EXPECT_EQ(2u, servant._refcount_value());
  locked([&] {
    EXPECT_EQ(&servant, retain_->user_id_to_servant(id));
    bool wait = false;
    EXPECT_TRUE(retain_->is_servant_in_map(&servant, wait));
    // Under UNIQUE_ID a second activation is refused.
    EXPECT_THROW(retain_->activate_object(&servant, -1, wait),
                 PS::POA::ServantAlreadyActive);
    PS::ObjectId_var again = retain_->servant_to_user_id(&servant);
    EXPECT_EQ(oid_text(id), oid_text(again.in()));
    // A SYSTEM_ID POA takes an id only through activate_object_with_id.
    EXPECT_THROW(retain_->activate_object_with_id(id, &servant, -1, wait),
                 PS::POA::ObjectAlreadyActive);
    return 0;
  });

  // Must be fetched while the object is active, because the lookup needs its entry, and before the
  // block below, because system_id() takes the lock itself.
  const PS::ObjectId sid = system_id(id);
  locked([&] {
    PS::Servant found = nullptr;
    EXPECT_EQ(ZOT_SERVANT_FOUND, processing_->locate_servant(sid, found));
    EXPECT_EQ(&servant, found);
    EXPECT_EQ(&servant, processing_->system_id_to_servant(sid));
    PS::ObjectId_var user_id = retain_->system_id_to_object_id(sid);
    EXPECT_EQ(oid_text(id), oid_text(user_id.in()));

    // Deactivation hands the servant back and unbinds its id.
    retain_->deactivate_object(id);
    EXPECT_EQ(1u, servant._refcount_value());
    EXPECT_THROW(retain_->user_id_to_servant(id), PS::POA::ObjectNotActive);
    EXPECT_THROW(retain_->deactivate_object(id), PS::POA::ObjectNotActive);
    // The two lookups report a missing object differently: locate_servant() by its result,
    // system_id_to_servant() by an exception.
    EXPECT_EQ(ZOT_SERVANT_NOT_FOUND, processing_->locate_servant(sid, found));
    EXPECT_THROW(processing_->system_id_to_servant(sid),
                 PS::POA::ObjectNotActive);
    bool wait = false;
    EXPECT_FALSE(retain_->is_servant_in_map(&servant, wait));
    EXPECT_FALSE(wait);
    return 0;
  });
  // Gone for good: it may be activated again, under a new id.
  EXPECT_NE(oid_text(id), oid_text(activate(&servant)));
}

// Runs each case on a fresh POA but with the same two servants, so a case that left a reference
// behind would disturb the next; the counts at the end of the loop guard against that.
TEST_F(Retain_Strategy, ActivationRulesByPolicy) {
  struct Case {
    const char *name;
    PS::IdAssignmentPolicyValue assignment;
    PS::IdUniquenessPolicyValue uniqueness;
    // Gets the fixture as an argument, so that the lambdas in the table reach its strategies and
    // helpers through t after make() has set them.
    std::function<void(Retain_Strategy &)> check;
  };
  zot_test::Map_Servant &a = s_[0], &b = s_[1];
  const Case cases[] = {
      {"USER_ID refuses system ids", PS::USER_ID, PS::UNIQUE_ID,
       [&](Retain_Strategy &t) {
         t.locked([&] {
           bool wait = false;
           EXPECT_THROW(t.retain_->activate_object(&a, -1, wait),
                        PS::POA::WrongPolicy);
           return 0;
         });
       }},
      {"UNIQUE_ID: one id per servant, one servant per id", PS::USER_ID,
       PS::UNIQUE_ID,
       [&](Retain_Strategy &t) {
         t.activate_with_id(retain_oid("one"), &a);
         t.locked([&] {
           bool wait = false;
           EXPECT_THROW(t.retain_->activate_object_with_id(retain_oid("two"),
                                                           &a, -1, wait),
                        PS::POA::ServantAlreadyActive);
           EXPECT_THROW(t.retain_->activate_object_with_id(retain_oid("one"),
                                                           &b, -1, wait),
                        PS::POA::ObjectAlreadyActive);
           // Its one id is an activation it still has.
           EXPECT_TRUE(t.retain_->servant_has_remaining_activations(&a));
           EXPECT_FALSE(t.retain_->servant_has_remaining_activations(&b));
           return 0;
         });
       }},
      {"MULTIPLE_ID: one servant under several ids", PS::USER_ID,
       PS::MULTIPLE_ID,
       [&](Retain_Strategy &t) {
         t.activate_with_id(retain_oid("one"), &a);
         t.activate_with_id(retain_oid("two"), &a);
         // One reference is the creator's and one belongs to each of the two activations.
         EXPECT_EQ(3u, a._refcount_value());
         t.locked([&] {
           // Which of its ids is meant cannot be told.
           EXPECT_THROW(t.retain_->servant_to_user_id(&a),
                        PS::POA::WrongPolicy);
           // Deactivating one id must leave the other active; only after the second does the
           // servant have no activation left, and its count is back to 1.
           t.retain_->deactivate_object(retain_oid("one"));
           EXPECT_TRUE(t.retain_->servant_has_remaining_activations(&a));
           t.retain_->deactivate_object(retain_oid("two"));
           EXPECT_FALSE(t.retain_->servant_has_remaining_activations(&a));
           return 0;
         });
         EXPECT_EQ(1u, a._refcount_value());
       }},
      {"no implicit activation: an inactive servant has no id", PS::SYSTEM_ID,
       PS::UNIQUE_ID,
       [&](Retain_Strategy &t) {
         t.locked([&] {
           // With implicit activation the same call would have activated the servant; without it
           // the call must fail, and the count of 1 shows that no reference was kept.
           EXPECT_THROW(t.retain_->servant_to_user_id(&a),
                        PS::POA::ServantNotActive);
           return 0;
         });
         EXPECT_EQ(1u, a._refcount_value());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    make(c.assignment, c.uniqueness);
    c.check(*this);
    // Neither etherealizes nor waits for completion. It also ends activations a case left behind:
    // in the UNIQUE_ID case a is still active as "one", and its count must fall from 2 to 1. The
    // name "P" is free again for the next make().
    poa_->destroy(false, false);
    poa_ = PS::POA::_nil();
    EXPECT_EQ(1u, a._refcount_value());
    EXPECT_EQ(1u, b._refcount_value());
  }
}

TEST_F(Retain_Strategy, ImplicitActivationGivesAnInactiveServantAnId) {
  make(PS::SYSTEM_ID, PS::UNIQUE_ID, PS::IMPLICIT_ACTIVATION);
  zot_test::Map_Servant &servant = s_[0];
  locked([&] {
    // The servant has no id yet, so asking for one activates it, which raises its count from 1 to
    // 2.
    PS::ObjectId_var first = retain_->servant_to_user_id(&servant);
    EXPECT_EQ(2u, servant._refcount_value());
    EXPECT_EQ(&servant, retain_->user_id_to_servant(first.in()));
    // Active now: the same id, no second activation.
    PS::ObjectId_var second = retain_->servant_to_user_id(&servant);
    EXPECT_EQ(oid_text(first.in()), oid_text(second.in()));
    EXPECT_EQ(2u, servant._refcount_value());
    return 0;
  });
}

// The servants are activated under three different ids, because USER_ID makes the caller choose
// them and UNIQUE_ID allows one id per servant.
TEST_F(Retain_Strategy, DeactivateAllHandsEveryServantBack) {
  make(PS::USER_ID, PS::UNIQUE_ID);
  zot_test::Map_Servant *const servants = s_;
  const char *names[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i)
    activate_with_id(retain_oid(names[i]), &servants[i]);
  locked([&] {
    retain_->deactivate_all_objects();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(1u, servants[i]._refcount_value());
      EXPECT_THROW(retain_->user_id_to_servant(retain_oid(names[i])),
                   PS::POA::ObjectNotActive);
    }
    // Checks the map itself, since a failed lookup alone could also come from an entry that is
    // still there but marked deactivated.
    EXPECT_EQ(0u,
              retain_->get_active_object_map()->user_id_map().current_size());
    return 0;
  });
}

// A system id from which no user id can be derived: OBJ_ADAPTER, never a
// crash.
TEST_F(Retain_Strategy, UnreadableSystemIdsRaiseObjAdapter) {
  make(PS::USER_ID, PS::UNIQUE_ID);
  zot_test::Map_Servant &servant = s_[0];
  // Gives the map an entry, so the errors below are not merely those of an empty map.
  activate_with_id(retain_oid("one"), &servant);
  locked([&] {
    // One id has no octets at all and one has three. The trace prints the size because the empty
    // string would show nothing.
    for (const std::string &bad : {std::string(), std::string("abc")}) {
      SCOPED_TRACE(bad.size());
      PS::Servant found = nullptr;
      EXPECT_THROW(processing_->locate_servant(retain_oid(bad), found),
                   CORBA::OBJ_ADAPTER);
      EXPECT_THROW(retain_->system_id_to_object_id(retain_oid(bad)),
                   CORBA::OBJ_ADAPTER);
      CORBA::Short priority = 0;
      EXPECT_THROW(retain_->find_servant_priority(retain_oid(bad), priority),
                   CORBA::OBJ_ADAPTER);
    }
    return 0;
  });
}

TEST_F(Retain_Strategy, ActiveObjectMapOnlyHasNoManagerNorDefaultServant) {
  make(PS::SYSTEM_ID, PS::UNIQUE_ID);
  EXPECT_EQ(PS::USE_ACTIVE_OBJECT_MAP_ONLY, processing_->type());
  EXPECT_EQ(PS::RETAIN, processing_->sr_type());
  zot_test::Map_Servant &servant = s_[0];
  EXPECT_THROW(processing_->get_servant_manager(), PS::POA::WrongPolicy);
  // Even a nil manager is refused: the policy forbids the call itself, whatever the argument.
  EXPECT_THROW(processing_->set_servant_manager(PS::ServantManager::_nil()),
               PS::POA::WrongPolicy);
  EXPECT_THROW(processing_->get_servant(), PS::POA::WrongPolicy);
  EXPECT_THROW(processing_->set_servant(&servant), PS::POA::WrongPolicy);
  // The refused set_servant() must not have taken a reference.
  EXPECT_EQ(1u, servant._refcount_value());
}

} // namespace

namespace {

// An object with a request still running on it (its entry counted twice,
// as an upcall counts it) is deactivated: the entry stays marked until the
// request ends; meanwhile reactivating the servant waits, then restarts.
TEST_F(Retain_Strategy, DeactivationWaitsForTheRunningRequest) {
  // UNIQUE_ID matters here: the servant may not get a second id while its old entry remains, so
  // reactivating it has to wait.
  make(PS::SYSTEM_ID, PS::UNIQUE_ID);
  zot_test::Map_Servant &servant = s_[0];
  const PS::ObjectId id = activate(&servant);
  ZOT_Root_POA &poa = *dynamic_cast<ZOT_Root_POA *>(poa_.in());
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  locked([&] {
    EXPECT_EQ(0,
              retain_->get_active_object_map()->user_id_map().find(id, entry));
    // Raises the count from 1 to 2. Deactivation then takes away one, and the one left keeps the
    // entry and the servant's reference in place.
    ++entry->reference_count_; // the running request
    retain_->deactivate_object(id);
    EXPECT_TRUE(entry->deactivated_);
    EXPECT_EQ(2u, servant._refcount_value());
    // A marked entry already counts as inactive to callers, although it is still in the map.
    EXPECT_THROW(retain_->deactivate_object(id), PS::POA::ObjectNotActive);
    return 0;
  });

  // Written by the other thread and read here only after join(), so they need no lock of their
  // own.
  bool waited = false;
  PS::ObjectId_var restarted;
  std::thread reactivating([&] {
    locked([&] {
      bool wait = false;
      // Blocks until the deactivation is over, giving up the adapter lock meanwhile, or this
      // thread could not end the request below. It then returns no id and sets wait, which tells
      // the caller to start again.
      PS::ObjectId_var first = retain_->activate_object(&servant, -1, wait);
      waited = wait;
      EXPECT_EQ(nullptr, first.ptr());
      wait = false;
      // The old entry is gone by now, so the second try activates the servant at once.
      restarted = retain_->activate_object(&servant, -1, wait);
      EXPECT_FALSE(wait);
      return 0;
    });
  });
  // The request ends once the other thread waits, as an upcall's cleanup
  // does.
  for (bool waiting = false; !waiting;) {
    // The lock is taken anew for each look, so the other thread can get it in between. Seeing 1
    // means that the wait has begun and that the broadcast below will reach it.
    waiting =
        locked([&] { return retain_->waiting_servant_deactivation() == 1; });
    std::this_thread::yield();
  }
  locked([&] {
    // Takes back the count added for the request; at 0 the entry has no user left and the clean-up
    // postponed by deactivate_object() is due.
    if (--entry->reference_count_ == 0) {
      // Copied out first, so that the id does not depend on the entry surviving the clean-up.
      const PS::ObjectId user_id(entry->user_id_);
      poa.cleanup_servant(entry->servant_, user_id);
    }
    // Sent after the clean-up and under the lock, so the woken thread finds the old activation
    // already removed.
    poa.servant_deactivation_condition().broadcast();
    return 0;
  });
  // Comes before the assertion that can leave the test early, because destroying a thread that is
  // still joinable ends the program.
  reactivating.join();
  EXPECT_TRUE(waited);
  ASSERT_NE(nullptr, restarted.ptr());
  EXPECT_NE(oid_text(id), oid_text(restarted.in()));
  // The old activation's reference was given back and the new one took its own: creator plus one
  // activation.
  EXPECT_EQ(2u, servant._refcount_value());
  EXPECT_EQ(0u, retain_->waiting_servant_deactivation());
}

} // namespace
