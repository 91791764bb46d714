/*
 * Checks how a policy set stores, replaces, caches, hands out, copies and destroys CORBA policies.
 * The fixture makes the policies, keeps the originals alive and lends plain pointers to the set
 * under test. Policies report copying and destruction to one shared journal, so a test clears it
 * after its setup and then compares the exact events of the step it is about. The int value in
 * each policy shows which one sits at which position when the list is read back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zot/policies/Policy_Set.h"
#include "zot/types/SystemException.h"
#include "support/Test_Policy.h"

namespace {

using qel_test::Journal;
using qel_test::Test_Policy;
using qel_test::value_of;

// Policies made here are owned by the fixture's holders; the set only ever
// stores its own copies.
class Policy_Set : public ::testing::Test {
protected:
  CORBA::Policy_ptr
  make(CORBA::PolicyType type, int value,
       ZOT_Cached_Policy_Type cached = ZOT_CACHED_POLICY_UNCACHED,
       ZOT_Policy_Scope scope = ZOT_POLICY_DEFAULT_SCOPE) {
    // The Policy_var takes over the new policy's first reference, and the caller gets a borrowed
    // pointer. Growing the vector moves only the holders, so pointers returned earlier stay good
    // until the fixture goes.
    held_.emplace_back(new Test_Policy(type, value, cached, scope, journal_));
    return held_.back().in();
  }

  // List elements own their references. Each borrowed pointer is therefore duplicated; otherwise
  // the list would on destruction release the references that held_ counts on.
  CORBA::PolicyList list(std::initializer_list<CORBA::Policy_ptr> policies) {
    CORBA::PolicyList l;
    l.length(static_cast<CORBA::ULong>(policies.size()));
    CORBA::ULong i = 0;
    for (CORBA::Policy_ptr p : policies)
      l[i++] = CORBA::Policy::_duplicate(p);
    return l;
  }

  // get_policy_by_index hands back a reference the caller owns, and it goes straight into
  // value_of. Borrowed pointers are duplicated before the same call in the tests below.
  static std::vector<int> values(const ZOT_Policy_Set &set) {
    std::vector<int> v;
    for (CORBA::ULong i = 0; i < set.num_policies(); ++i)
      v.push_back(value_of(set.get_policy_by_index(i)));
    return v;
  }

  // Declared before held_, so it is destroyed after the policies that report to it.
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  std::vector<CORBA::Policy_var> held_;
};

TEST_F(Policy_Set, ScopesMustShareABit) {
  const struct {
    ZOT_Policy_Scope set;
    // Unsigned rather than the enum, because a row may join two scopes with |, and the resulting
    // integer does not convert back implicitly. It is cast where the policy is made.
    unsigned policy;
    bool accepted;
  } cases[] = {
      {ZOT_POLICY_ORB_SCOPE, ZOT_POLICY_POA_SCOPE, false},
      {ZOT_POLICY_ORB_SCOPE, ZOT_POLICY_DEFAULT_SCOPE, true},
      {ZOT_POLICY_ORB_SCOPE, ZOT_POLICY_CLIENT_EXPOSED, false},
      {ZOT_POLICY_OBJECT_SCOPE, ZOT_POLICY_THREAD_SCOPE, false},
      {ZOT_POLICY_THREAD_SCOPE, ZOT_POLICY_THREAD_SCOPE, true},
      {ZOT_POLICY_POA_SCOPE, ZOT_POLICY_POA_SCOPE | ZOT_POLICY_CLIENT_EXPOSED,
       true},
      {ZOT_POLICY_OBJECT_SCOPE, ZOT_POLICY_DEFAULT_SCOPE, true},
  };
  for (const auto &c : cases) {
    ZOT_Policy_Set set(c.set);
    CORBA::Policy_ptr p = make(1, 1, ZOT_CACHED_POLICY_UNCACHED,
                               static_cast<ZOT_Policy_Scope>(c.policy));
    if (c.accepted) {
      EXPECT_NO_THROW(set.set_policy(p)) << c.set << " " << c.policy;
      EXPECT_EQ(1u, set.num_policies());
    } else {
      EXPECT_THROW(set.set_policy(p), CORBA::NO_PERMISSION)
          << c.set << " " << c.policy;
      // A refused policy must leave nothing behind, so the count is tested as well as the
      // exception.
      EXPECT_EQ(0u, set.num_policies());
    }
  }
}

TEST_F(Policy_Set, ReplacementHappensInPlaceAfterTheOldCopyIsDestroyed) {
  ZOT_Policy_Set set(ZOT_POLICY_ORB_SCOPE);
  set.set_policy(make(1, 10));
  // Only the middle policy has a cached type, so replacing it has to update its list position and
  // its cache slot together.
  set.set_policy(make(2, 20, ZOT_CACHED_POLICY_BIDIRECTIONAL_GIOP));
  set.set_policy(make(3, 30));
  CORBA::Policy_ptr old_cached =
      set.get_cached_const_policy(ZOT_CACHED_POLICY_BIDIRECTIONAL_GIOP);
  EXPECT_EQ(20, value_of(CORBA::Policy::_duplicate(old_cached)));
  // Drops the three setup copies, leaving the journal to the replacement alone.
  journal_->clear();

  CORBA::Policy_ptr replacement =
      make(2, 21, ZOT_CACHED_POLICY_BIDIRECTIONAL_GIOP);
  set.set_policy(replacement);
  // Type 2 sits at index 1 and its successor takes the same index: 10, 20, 30 becomes 10, 21, 30,
  // with nothing appended or shifted.
  EXPECT_EQ((std::vector<int>{10, 21, 30}), values(set));
  // The caller's policy was copied; the old copy was destroyed.
  EXPECT_EQ((Journal{"copy 21", "destroy 20"}), *journal_);
  CORBA::Policy_ptr cached =
      set.get_cached_const_policy(ZOT_CACHED_POLICY_BIDIRECTIONAL_GIOP);
  // The slot must point to the set's own copy, not to the caller's policy.
  EXPECT_NE(replacement, cached);
  EXPECT_EQ(21, value_of(CORBA::Policy::_duplicate(cached)));
  EXPECT_EQ(1u, replacement->_refcount_value()); // the set took no reference
}

TEST_F(Policy_Set, CachedLookupsCoverOnlySlotsZeroToTwentyFive) {
  ZOT_Policy_Set set(ZOT_POLICY_POA_SCOPE);
  set.set_policy(make(17, 1, ZOT_CACHED_POLICY_LIFESPAN));
  set.set_policy(make(99, 2, static_cast<ZOT_Cached_Policy_Type>(30)));
  EXPECT_EQ(1, value_of(set.get_cached_policy(ZOT_CACHED_POLICY_LIFESPAN)));
  // Nil has two causes here: UNCACHED and 26 name no slot at all, while the THREAD slot was simply
  // never filled.
  EXPECT_EQ(nullptr, set.get_cached_policy(ZOT_CACHED_POLICY_UNCACHED));
  EXPECT_EQ(nullptr,
            set.get_cached_policy(static_cast<ZOT_Cached_Policy_Type>(26)));
  EXPECT_EQ(nullptr, set.get_cached_policy(ZOT_CACHED_POLICY_THREAD));
  // Cached type 30 is held in the list only.
  EXPECT_EQ(2, value_of(set.get_policy(99)));
  EXPECT_EQ(nullptr,
            set.get_cached_policy(static_cast<ZOT_Cached_Policy_Type>(30)));
}

TEST_F(Policy_Set, OverrideCallsFollowTheirModes) {
  ZOT_Policy_Set set(ZOT_POLICY_THREAD_SCOPE);
  // Also fills a cache slot, so that SET_OVERRIDE further down can be seen to clear the slot along
  // with the list.
  set.set_policy(make(5, 50, ZOT_CACHED_POLICY_THREAD));

  // Mode 2: refused, nothing changed.
  EXPECT_THROW(set.set_policy_overrides(list({make(6, 60)}),
                                        static_cast<CORBA::SetOverrideType>(2)),
               CORBA::BAD_PARAM);
  EXPECT_EQ((std::vector<int>{50}), values(set));

  // ADD keeps what is there; nil entries are skipped.
  CORBA::PolicyList with_nil = list({make(6, 60)});
  // Growing from one to three leaves index 1 nil, so the call sees 60, nil, 70. The element at
  // index 2 takes ownership of the copy.
  with_nil.length(3);
  with_nil[2] = make(7, 70)->copy();
  set.set_policy_overrides(with_nil, CORBA::ADD_OVERRIDE);
  EXPECT_EQ((std::vector<int>{50, 60, 70}), values(set));

  // Two policies of type 42: the second is refused, after SET_OVERRIDE
  // emptied the set; what came before it stays.
  EXPECT_THROW(
      set.set_policy_overrides(list({make(8, 80), make(42, 420), make(9, 90),
                                     make(42, 421), make(10, 100)}),
                               CORBA::SET_OVERRIDE),
      CORBA::INV_POLICY);
  // 80, 420 and 90 went in before the second type 42 stopped the walk, and 100 was never reached.
  // The earlier 50, 60 and 70 are not restored.
  EXPECT_EQ((std::vector<int>{80, 420, 90}), values(set));
  EXPECT_EQ(nullptr, set.get_cached_policy(ZOT_CACHED_POLICY_THREAD));

  // An empty SET_OVERRIDE empties the set.
  set.set_policy(make(11, 110, ZOT_CACHED_POLICY_REQUEST_PROCESSING));
  set.set_policy_overrides(CORBA::PolicyList(), CORBA::SET_OVERRIDE);
  EXPECT_EQ(0u, set.num_policies());
  EXPECT_EQ(nullptr,
            set.get_cached_policy(ZOT_CACHED_POLICY_REQUEST_PROCESSING));
}

TEST_F(Policy_Set, GetPolicyOverridesAnswersInRequestOrder) {
  ZOT_Policy_Set set(ZOT_POLICY_OBJECT_SCOPE);
  set.set_policy(make(1, 10));
  set.set_policy(make(2, 20));
  set.set_policy(make(3, 30));

  // An empty sequence of types asks for every policy in the set.
  CORBA::PolicyList_var all = set.get_policy_overrides(CORBA::PolicyTypeSeq());
  ASSERT_EQ(3u, all->length());
  EXPECT_EQ(10, value_of(CORBA::Policy::_duplicate(all[0])));

  CORBA::PolicyTypeSeq types;
  types.length(4);
  types[0] = 3;
  types[1] = 77; // absent
  types[2] = 1;
  types[3] = 3;
  CORBA::PolicyList_var some = set.get_policy_overrides(types);
  // Types 3, 77, 1, 3 give 30, 10, 30. The absent 77 leaves no gap, so the length is 3 and not 4.
  ASSERT_EQ(3u, some->length());
  EXPECT_EQ(30, value_of(CORBA::Policy::_duplicate(some[0])));
  EXPECT_EQ(10, value_of(CORBA::Policy::_duplicate(some[1])));
  EXPECT_EQ(some[0].in(), some[2].in()); // the same policy twice
}

TEST_F(Policy_Set, CopyFromEmptiesFirstAndChecksTheScope) {
  ZOT_Policy_Set target(ZOT_POLICY_ORB_SCOPE);
  target.set_policy(make(1, 10));
  // A null source is ignored before any emptying, so 10 stays.
  target.copy_from(nullptr);
  EXPECT_EQ((std::vector<int>{10}), values(target));

  ZOT_Policy_Set source(ZOT_POLICY_DEFAULT_SCOPE);
  source.set_policy(make(2, 20, ZOT_CACHED_POLICY_LIFESPAN));
  source.set_policy(
      make(3, 30, ZOT_CACHED_POLICY_UNCACHED, ZOT_POLICY_POA_SCOPE));
  source.set_policy(make(4, 40));
  // The old 10 is removed first. Then 20 passes with the default scope, 30 fails because its POA
  // scope shares no bit with the ORB scope, and 40 is not tried.
  EXPECT_THROW(target.copy_from(&source), CORBA::NO_PERMISSION);
  EXPECT_EQ((std::vector<int>{20}), values(target));
  EXPECT_EQ(20, value_of(target.get_cached_policy(ZOT_CACHED_POLICY_LIFESPAN)));

  // The default scope has the POA bit too, so the same source now copies whole.
  ZOT_Policy_Set wide(ZOT_POLICY_DEFAULT_SCOPE);
  wide.copy_from(&source);
  EXPECT_EQ((std::vector<int>{20, 30, 40}), values(wide));
}

TEST_F(Policy_Set, CopyConstructionCopiesOrLeavesAnEmptySet) {
  ZOT_Policy_Set source(ZOT_POLICY_POA_SCOPE);
  source.set_policy(make(1, 10, ZOT_CACHED_POLICY_ID_ASSIGNMENT));
  source.set_policy(make(2, 20));
  ZOT_Policy_Set copy(source);
  EXPECT_EQ(ZOT_POLICY_POA_SCOPE, copy.scope());
  EXPECT_EQ((std::vector<int>{10, 20}), values(copy));
  EXPECT_NE(source.get_cached_const_policy(ZOT_CACHED_POLICY_ID_ASSIGNMENT),
            copy.get_cached_const_policy(ZOT_CACHED_POLICY_ID_ASSIGNMENT));

  // The second policy cannot be copied: the new set is empty, and the
  // copy made before it is only released (not destroyed).
  CORBA::Policy_var second = source.get_policy_by_index(1);
  dynamic_cast<Test_Policy *>(second.in())->fail_copies();
  journal_->clear();
  // The constructor does not pass the failure on as an exception; the caller can only tell from
  // the empty set.
  ZOT_Policy_Set failed(source);
  EXPECT_EQ(0u, failed.num_policies());
  EXPECT_EQ(nullptr, failed.get_cached_policy(ZOT_CACHED_POLICY_ID_ASSIGNMENT));
  EXPECT_EQ((Journal{"copy 10", "copy 20"}), *journal_);
}

TEST_F(Policy_Set, EveryPolicyIsDestroyedWhenTheSetGoes) {
  {
    ZOT_Policy_Set set(ZOT_POLICY_ORB_SCOPE);
    set.set_policy(make(1, 10));
    set.set_policy(make(2, 20));
    journal_->clear();
  }
  // Destruction runs in list order, on the set's copies alone.
  EXPECT_EQ((Journal{"destroy 10", "destroy 20"}), *journal_);
  for (const CORBA::Policy_var &p : held_)
    EXPECT_EQ(1u, p->_refcount_value()); // the set took no reference
}

} // namespace
