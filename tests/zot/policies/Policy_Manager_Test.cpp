/*
 * Checks where policy overrides are stored and which level wins a lookup, and how policy
 * validators run as a chain. Policies go in through one(), which builds a one-element list, and
 * lookups come back through value_of() as a number, with -1 for no policy. Thread overrides belong
 * to the calling thread and not to a core, so Thread_Overrides uses two cores and empties the
 * thread's list after each test. The validator tests read the order of calls from a log that the
 * validators share.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel/Log_Msg.h"
#include "qel/Service_Gestalt.h"
#include "zot/policies/Current.h"
#include "zot/types/Debug.h"
#include "zot/orb/ORB_Core.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/policies/Policy_Current.h"
#include "zot/policies/Policy_Manager.h"
#include "zot/policies/Policy_Set.h"
#include "zot/policies/Policy_Validator.h"
#include "zot/types/SystemException.h"
#include "support/Log_Capture.h"
#include "support/Test_Policy.h"

namespace {

using qel_test::Test_Policy;
using qel_test::value_of;

// A list holding one new policy of `type` with `value`.
CORBA::PolicyList
one(CORBA::PolicyType type, int value,
    ZOT_Cached_Policy_Type cached = ZOT_CACHED_POLICY_UNCACHED,
    ZOT_Policy_Scope scope = ZOT_POLICY_DEFAULT_SCOPE) {
  CORBA::PolicyList list;
  list.length(1);
  // The list element takes over the new policy, so callers only pass the list on and release
  // nothing.
  list[0] = new Test_Policy(type, value, cached, scope);
  return list;
}

// The caller owns the returned core; the tests keep it in a unique_ptr.
ZOT_ORB_Core *new_core(const char *id) {
  return new ZOT_ORB_Core(id, new QEL_Service_Gestalt);
}

// Every thread starts with no overrides; a test leaves its thread so.
class Thread_Overrides : public ::testing::Test {
protected:
  Thread_Overrides() : core_(new_core("first")), other_(new_core("second")) {}
  ~Thread_Overrides() override {
    // SET_OVERRIDE replaces the whole list, so an empty one clears it. Doing this through one core
    // is enough, as the overrides belong to the thread, and the destructor body runs while core_
    // still exists.
    core_->policy_current()->set_policy_overrides(CORBA::PolicyList(),
                                                  CORBA::SET_OVERRIDE);
  }

  std::unique_ptr<ZOT_ORB_Core> core_;
  std::unique_ptr<ZOT_ORB_Core> other_;
};

TEST_F(Thread_Overrides, TwoThreadsKeepTheirOverridesApart) {
  // Both threads use this same object; what keeps their values apart is the calling thread, not
  // the pointer.
  ZOT_Policy_Current *const current = core_->policy_current();
  current->set_policy_overrides(one(5, 50), CORBA::SET_OVERRIDE);

  int seen_there = 0, own_there = 0;
  std::thread other([&] {
    seen_there = value_of(current->get_policy(5));
    current->set_policy_overrides(one(5, 51), CORBA::SET_OVERRIDE);
    own_there = value_of(current->get_policy(5));
  });
  // The join comes before the two plain ints are read, as nothing else synchronizes them.
  other.join();
  EXPECT_EQ(-1, seen_there);
  EXPECT_EQ(51, own_there);
  // Still 50, although the other thread set 51 for the same type through the same object.
  EXPECT_EQ(50, value_of(current->get_policy(5)));
  // Nor does the ORB's manager see a thread's override.
  EXPECT_EQ(-1, value_of(core_->policy_manager()->get_policy(5)));
}

TEST_F(Thread_Overrides, OneThreadsOverridesReachEveryOrb) {
  core_->policy_current()->set_policy_overrides(one(6, 60),
                                                CORBA::SET_OVERRIDE);
  EXPECT_EQ(60, value_of(other_->get_policy_including_current(6)));
  EXPECT_EQ(60, value_of(other_->policy_current()->get_policy(6)));
  // The ORB-level lookups start below the thread.
  EXPECT_EQ(-1, value_of(other_->get_policy(6)));
}

TEST_F(Thread_Overrides, LevelsAreConsultedObjectThreadOrbDefaults) {
  const CORBA::PolicyType type = 7;
  // The policies below carry this slot as well as the type, so one row can check the lookup by
  // type and the lookup by cached slot.
  const ZOT_Cached_Policy_Type slot = ZOT_CACHED_POLICY_BIDIRECTIONAL_GIOP;
  // The object level stands in for a reference's stub: its own overrides
  // first, then the ORB core's lookup through the thread.
  ZOT_Policy_Set object_level(ZOT_POLICY_OBJECT_SCOPE);
  // The core is asked only when the object level has nothing, which makes the object level win.
  auto effective = [&] {
    CORBA::Policy_ptr p = object_level.get_policy(type);
    return value_of(p != nullptr ? p
                                 : core_->get_policy_including_current(type));
  };
  auto effective_cached = [&] {
    CORBA::Policy_ptr p = object_level.get_cached_policy(slot);
    return value_of(
        p != nullptr ? p : core_->get_cached_policy_including_current(slot));
  };

  // Each level stores its own number: object 1, thread 2, ORB 3, defaults 4. The expected value is
  // therefore the first level that is present. In {false, true, false, true} the thread wins with
  // 2, and with no level present the result is -1.
  const struct {
    bool object, thread, orb, defaults;
    int expected;
  } levels[] = {
      {true, true, true, true, 1},      {false, true, true, true, 2},
      {false, false, true, true, 3},    {false, false, false, true, 4},
      {false, false, false, false, -1}, {true, false, false, true, 1},
      {false, true, false, true, 2},    {false, false, true, false, 3},
  };
  for (const auto &row : levels) {
    // An absent level is set to an empty list rather than skipped, because the levels keep their
    // contents between rows. Row 1 would otherwise need the object policy of row 0 to vanish by
    // itself.
    auto apply = [&](bool present, int value, auto setter) {
      setter(present ? one(type, value, slot) : CORBA::PolicyList());
    };
    apply(row.object, 1, [&](const CORBA::PolicyList &l) {
      object_level.set_policy_overrides(l, CORBA::SET_OVERRIDE);
    });
    apply(row.thread, 2, [&](const CORBA::PolicyList &l) {
      core_->policy_current()->set_policy_overrides(l, CORBA::SET_OVERRIDE);
    });
    apply(row.orb, 3, [&](const CORBA::PolicyList &l) {
      core_->policy_manager()->set_policy_overrides(l, CORBA::SET_OVERRIDE);
    });
    apply(row.defaults, 4, [&](const CORBA::PolicyList &l) {
      core_->get_default_policies()->set_policy_overrides(l,
                                                          CORBA::SET_OVERRIDE);
    });
    // The row is bound by reference, so the pointer difference is its index in `levels` and names
    // the failing row.
    EXPECT_EQ(row.expected, effective()) << &row - levels;
    EXPECT_EQ(row.expected, effective_cached()) << &row - levels;
  }
}

TEST_F(Thread_Overrides, ReplacingTheImplementationCanBeUndone) {
  ZOT_Policy_Current *const current = core_->policy_current();
  current->set_policy_overrides(one(8, 80), CORBA::SET_OVERRIDE);
  // A local object that `current` refers to while installed. It must be swapped out before the
  // test returns, since the fixture's destructor still goes through policy_current().
  ZOT_Policy_Current_Impl other;
  // The setter returns the implementation it replaces, which is what makes the later undo
  // possible.
  ZOT_Policy_Current_Impl &previous = current->implementation(other);
  EXPECT_EQ(&other, &current->implementation());
  EXPECT_EQ(-1, value_of(current->get_policy(8)));
  // This goes to the replacement. After the swap back, `current` gives 80 again while `other`
  // still holds 81, so neither set touched the other.
  current->set_policy_overrides(one(8, 81), CORBA::SET_OVERRIDE);
  EXPECT_EQ(&other, &current->implementation(previous));
  EXPECT_EQ(80, value_of(current->get_policy(8)));
  EXPECT_EQ(81, value_of(other.get_policy(8)));
}

// A policy of POA scope is refused both by the ORB's manager and by the thread's current.
// ADD_OVERRIDE is used so that a wrongly accepted policy would stay and be counted below.
TEST_F(Thread_Overrides, PoaPoliciesAreRefusedAboveTheObjectAdapter) {
  EXPECT_THROW(core_->policy_manager()->set_policy_overrides(
                   one(16, 1, ZOT_CACHED_POLICY_THREAD, ZOT_POLICY_POA_SCOPE),
                   CORBA::ADD_OVERRIDE),
               CORBA::NO_PERMISSION);
  EXPECT_THROW(core_->policy_current()->set_policy_overrides(
                   one(16, 1, ZOT_CACHED_POLICY_THREAD, ZOT_POLICY_POA_SCOPE),
                   CORBA::ADD_OVERRIDE),
               CORBA::NO_PERMISSION);
  // The manager's mutex was released on the way out.
  core_->policy_manager()->set_policy_overrides(one(9, 90),
                                                CORBA::ADD_OVERRIDE);
  CORBA::PolicyList_var all =
      core_->policy_manager()->get_policy_overrides(CORBA::PolicyTypeSeq());
  // An empty type sequence asks for the whole list. One entry means the refused type 16 left
  // nothing behind.
  ASSERT_EQ(1u, all->length());
  // The list keeps its own reference to the element, so value_of is handed a duplicate.
  EXPECT_EQ(90, value_of(CORBA::Policy::_duplicate(all[0])));
}

// Each thread writes its own type, 100 to 103. ADD_OVERRIDE replaces an entry of the same type and
// keeps the others, so 800 calls leave four entries and no thread may lose another's.
TEST_F(Thread_Overrides, TheManagerServesManyThreads) {
  ZOT_Policy_Manager *const manager = core_->policy_manager();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([manager, t] {
      for (int i = 0; i < 200; ++i) {
        manager->set_policy_overrides(one(100 + t, i), CORBA::ADD_OVERRIDE);
        // The _var holds a reference of its own for the length of the iteration and drops it at
        // the end.
        CORBA::Policy_var p = manager->get_policy(100 + t);
        // A fatal failure here returns from the lambda only; it ends this thread's loop, not the
        // test.
        ASSERT_NE(nullptr, p.in());
      }
    });
  for (std::thread &t : threads)
    t.join();
  CORBA::PolicyList_var all =
      manager->get_policy_overrides(CORBA::PolicyTypeSeq());
  EXPECT_EQ(4u, all->length());
  // Type 102 belongs to thread 2, whose last value of i is 199.
  EXPECT_EQ(199, value_of(manager->get_policy(102)));
}

TEST(Policy_Current, NarrowsAsTheLocalInterfacesItImplements) {
  std::unique_ptr<ZOT_ORB_Core> core(new_core("narrowing"));
  // Held as plain object references, so the narrowing has to find the interface at run time.
  CORBA::Object_ptr current = core->policy_current();
  CORBA::Object_ptr manager = core->policy_manager();

  CORBA::Current_var as_current = CORBA::Current::_narrow(current);
  EXPECT_NE(nullptr, as_current.in());
  CORBA::PolicyManager_var current_as_manager =
      CORBA::PolicyManager::_narrow(current);
  EXPECT_NE(nullptr, current_as_manager.in());
  CORBA::PolicyCurrent_var manager_as_current =
      CORBA::PolicyCurrent::_narrow(manager);
  // The relation runs one way: the current narrows to a manager, but the manager is no current and
  // yields nil.
  EXPECT_EQ(nullptr, manager_as_current.in());

  EXPECT_TRUE(current->_is_a("IDL:omg.org/CORBA/PolicyCurrent:1.0"));
  EXPECT_TRUE(current->_is_a("IDL:omg.org/CORBA/Current:1.0"));
  EXPECT_TRUE(current->_is_a("IDL:omg.org/CORBA/PolicyManager:1.0"));
  EXPECT_FALSE(manager->_is_a("IDL:omg.org/CORBA/PolicyCurrent:1.0"));
  ZOT_OutputCDR out;
  EXPECT_FALSE(manager->marshal(out));
  EXPECT_FALSE(current->marshal(out));
  // The refusals must also leave the stream untouched, with no partial output.
  EXPECT_EQ(0u, out.total_length());
}

// A validator that records its calls in a shared log and may refuse.
class Recording_Validator : public ZOT_Policy_Validator {
public:
  // The log is kept by reference and the counter by pointer, so both must outlive the validator.
  // An `accepted` of 0 means that it accepts no type.
  Recording_Validator(ZOT_ORB_Core &core, std::string name,
                      std::vector<std::string> &log, int *destroyed,
                      CORBA::PolicyType accepted = 0, bool refuse = false)
      : ZOT_Policy_Validator(core), name_(std::move(name)), log_(log),
        destroyed_(destroyed), accepted_(accepted), refuse_(refuse) {}
  ~Recording_Validator() override { ++*destroyed_; }

protected:
  void validate_impl(ZOT_Policy_Set &) override {
    // Logged before the possible throw, so a refusing validator still appears in the log.
    log_.push_back("validate " + name_);
    if (refuse_)
      throw CORBA::INV_POLICY();
  }
  void merge_policies_impl(ZOT_Policy_Set &) override {
    log_.push_back("merge " + name_);
  }
  CORBA::Boolean legal_policy_impl(CORBA::PolicyType type) override {
    log_.push_back("legal " + name_);
    // The test against 0 keeps a validator without an accepted type from agreeing when asked about
    // type 0.
    return accepted_ != 0 && type == accepted_;
  }

private:
  std::string name_;
  std::vector<std::string> &log_;
  int *destroyed_;
  CORBA::PolicyType accepted_;
  bool refuse_;
};

class Validator_Chain : public ::testing::Test {
protected:
  // The new validator belongs to the caller until add_validator hands it to a chain.
  Recording_Validator *make(const char *name, CORBA::PolicyType accepted = 0,
                            bool refuse = false) {
    return new Recording_Validator(*core_, name, log_, &destroyed_, accepted,
                                   refuse);
  }

  std::unique_ptr<ZOT_ORB_Core> core_{new_core("validators")};
  std::vector<std::string> log_;
  int destroyed_ = 0;
};

TEST_F(Validator_Chain, RunsInChainOrderAndTheFirstExceptionStopsIt) {
  std::unique_ptr<Recording_Validator> head(make("a"));
  // b refuses but is not the last one, so the log can show whether c still runs after the
  // exception.
  head->add_validator(make("b", 0, true));
  head->add_validator(make("c", 37));
  EXPECT_EQ(core_.get(), &head->orb_core());
  ZOT_Policy_Set policies(ZOT_POLICY_POA_SCOPE);

  EXPECT_THROW(head->validate(policies), CORBA::INV_POLICY);
  EXPECT_EQ((std::vector<std::string>{"validate a", "validate b"}), log_);
  log_.clear();
  // Refusing concerns validate only, so the merge passes through b and reaches c.
  head->merge_policies(policies);
  EXPECT_EQ((std::vector<std::string>{"merge a", "merge b", "merge c"}), log_);
  // One accepting validator is enough: 37 is known only to c, at the end of the chain, and 38 to
  // none of them.
  EXPECT_TRUE(head->legal_policy(37));
  EXPECT_FALSE(head->legal_policy(38));
  head.reset();
  EXPECT_EQ(3, destroyed_); // the head takes the chain with it
}

TEST_F(Validator_Chain, AddingItselfOrTwiceChangesNothing) {
  // Declared before `state`, which is given its address, so it is destroyed after it.
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  std::unique_ptr<Recording_Validator> head(make("a"));
  Recording_Validator *b = make("b");
  head->add_validator(head.get());
  EXPECT_TRUE(capture.texts.empty()); // silent for itself
  head->add_validator(b);
  const unsigned int saved_level = ZOT_debug_level;
  // Raised only now, after the first valid add, so that the refusals which follow are logged.
  ZOT_debug_level = 4;
  head->add_validator(b);
  // A chain that leads back to the head would close a loop as well.
  b->add_validator(make("c"));
  Recording_Validator *loop = make("d");
  // This puts d in front of the existing chain: d, a, b, c. Adding d behind a would then lead from
  // c back to d.
  loop->add_validator(head.get());
  head->add_validator(loop);
  // Restored before the ASSERT below, which could leave the test early.
  ZOT_debug_level = saved_level;
  // Two messages: one for adding b again, one for the loop through d.
  ASSERT_EQ(2u, capture.texts.size());
  EXPECT_NE(std::string::npos, capture.texts[0].find("Skipping validator"));
  EXPECT_NE(std::string::npos,
            capture.texts[0].find("since it would create a circular list"));

  ZOT_Policy_Set policies(ZOT_POLICY_POA_SCOPE);
  head->merge_policies(policies);
  // Each name appears once and d is missing, so neither refused call changed the chain that starts
  // at a.
  EXPECT_EQ((std::vector<std::string>{"merge a", "merge b", "merge c"}), log_);
  // Ownership has to be given up before `loop` is deleted, or a would be destroyed twice. Deleting
  // d then takes a, b and c along, which gives the count of 4.
  head.release(); // `loop` owns the whole chain now
  delete loop;
  EXPECT_EQ(4, destroyed_);
}

} // namespace
