// Object creation through the ORB core: which ORB of the process serves a
// reference, and the per-invocation hooks and defaults.

#include <cerrno>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "qel/Message_Block.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Service_Scope.h"
#include "support/Test_Policy.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/ORB_Table.h"
#include "zot/invocation/Stub.h"
#include "zot/transport/Transport_Queueing_Strategy.h"

namespace {

using zot_test::Adapter_Record;

// Checks how an ORB core turns a stub into an object and decides whether its target is collocated,
// by asking the ORBs bound in the process's table which of them serves the endpoint. Bound cores
// live for one test or one loop pass and must leave the table before their ids are bound again.
// The other tests make a single core and try its stub creation, time-out and sync-scope hooks,
// queueing choice, failure defaults and input blocks.
enum Mode { GLOBAL, PER_ORB, NO };

// Two flags encode three modes: GLOBAL sets both, PER_ORB sets only the first, and NO clears both.
void set_mode(ZOT_ORB_Core &core, Mode mode) {
  core.optimize_collocation_objects(mode != NO);
  core.use_global_collocation(mode == GLOBAL);
}

// A core bound in the process's table, listening on `endpoint`, with a
// recording adapter; destroyed (and unbound) at the end.
struct Bound_Core {
  Bound_Core(const char *id, const char *endpoint, Mode mode)
      : core(zot_test::make_core(id)) {
    zot_test::lanes_of(*core).endpoints.insert(endpoint);
    set_mode(*core, mode);
    core->adapter_registry().insert(new zot_test::Recording_Adapter(record));
    // Bound last, when endpoint, mode and adapter are in place, so a search of the table meets a
    // finished core. The check is non-fatal because gtest's fatal ones cannot be used in a
    // constructor.
    EXPECT_EQ(0, ZOT::ORB_Table::instance()->bind(id, core.get()));
  }
  // Dropping the auto pointer alone would not be enough, because the table holds a reference of
  // its own.
  ~Bound_Core() { core->destroy(); }

  // Declared before the core and so destroyed after it, since the adapter in the core writes here.
  Adapter_Record record;
  ZOT_ORB_Core_Auto_Ptr core;
};

// Whether the reference to `endpoint`, made through `via`, is collocated.
bool made_collocated(ZOT_ORB_Core &via, const char *endpoint) {
  ZOT_MProfile profiles(1);
  EXPECT_EQ(0, profiles.give_profile(new zot_test::Named_Profile(endpoint)));
  ZOT_Stub *const stub = via.create_stub("IDL:T:1.0", profiles);
  // Without this extra count, releasing the object could free the stub while the test still has to
  // drop its own reference.
  stub->_incr_refcnt(); // the test's own
  CORBA::Object_ptr const object = via.create_object(stub);
  EXPECT_NE(nullptr, object);
  EXPECT_EQ(stub, object != nullptr ? object->_stubobj() : nullptr);
  const bool collocated = object != nullptr && object->_is_collocated();
  CORBA::release(object);
  stub->_decr_refcnt();
  return collocated;
}

TEST(ORB_Core_Collocation, TheServingOrbsSettingsDecide) {
  struct Case {
    Mode serving;
    // What to expect for a reference to the server's endpoint when another ORB makes it, and when
    // the server itself does.
    bool through_creator, through_server;
  };
  const Case cases[] = {
      {GLOBAL, true, true}, {PER_ORB, false, true}, {NO, false, false}};
  // Nine combinations, but the expectation comes from the serving mode alone. With PER_ORB
  // serving, a reference made through the creator is remote even if the creator is GLOBAL, while
  // one made through the server is collocated.
  for (const Case &c : cases)
    for (Mode creating : {GLOBAL, PER_ORB, NO}) {
      SCOPED_TRACE(std::to_string(c.serving) + " served, " +
                   std::to_string(creating) + " creating");
      // Built inside the loop so that both ids are unbound again before the next pass binds them.
      Bound_Core server("server", "iiop://server:1", c.serving);
      Bound_Core creator("creator", "iiop://creator:1", creating);
      EXPECT_EQ(c.through_creator,
                made_collocated(*creator.core, "iiop://server:1"));
      EXPECT_EQ(c.through_server,
                made_collocated(*server.core, "iiop://server:1"));
      // An endpoint that neither core listens on is remote in all modes.
      EXPECT_FALSE(made_collocated(*server.core, "iiop://elsewhere:1"));
    }
}

TEST(ORB_Core_Collocation, TheFirstServingOrbInTableOrderWins) {
  Bound_Core first("first", "iiop://shared:1", GLOBAL);
  Bound_Core second("second", "iiop://shared:1", GLOBAL);
  EXPECT_TRUE(made_collocated(*second.core, "iiop://shared:1"));
  // The object was made through the second core, yet the first one's adapter did the work: table
  // order counts, not the core that was asked.
  EXPECT_EQ(1, first.record.collocated);
  EXPECT_EQ(0, second.record.collocated);
  // One reference is the auto pointer's and one the table's; a search that kept its own would make
  // it three.
  EXPECT_EQ(2u, first.core->_refcount()); // the search's reference went
}

TEST(ORB_Core_Collocation, InitializingARemoteStubMarksItNotCollocated) {
  Bound_Core server("server", "iiop://server:1", PER_ORB);
  Bound_Core creator("creator", "iiop://creator:1", GLOBAL);
  ZOT_MProfile profiles(1);
  ASSERT_EQ(
      0, profiles.give_profile(new zot_test::Named_Profile("iiop://server:1")));
  ZOT_Stub *const stub =
      new ZOT_Stub("IDL:T:1.0", profiles, creator.core.get());
  // Set to true beforehand, so that false afterwards proves initialize_object wrote the flag.
  stub->is_collocated(true);
  EXPECT_EQ(0, creator.core->initialize_object(stub, nullptr));
  EXPECT_FALSE(stub->is_collocated());
  stub->_decr_refcnt();
}

TEST(ORB_Core_Stubs, PoliciesGoToEachProfileAndTheStubKeepsTheList) {
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("stubs"));
  // An empty list is a case of its own: the profiles are not given it, but the stub still reports
  // a list of length 0.
  for (CORBA::ULong count : {0u, 2u}) {
    SCOPED_TRACE(count);
    auto *const one = new zot_test::Named_Profile("iiop://one:1");
    auto *const two = new zot_test::Named_Profile("iiop://two:1");
    ZOT_MProfile profiles(2);
    ASSERT_EQ(0, profiles.give_profile(one));
    // give_profile returns the index of the slot filled, hence 0 and then 1.
    ASSERT_EQ(1, profiles.give_profile(two));
    // The stub takes this list over, so the test does not delete it and reads it only until the
    // stub is released.
    auto *const policies = new CORBA::PolicyList;
    policies->length(count);
    for (CORBA::ULong i = 0; i < count; ++i)
      (*policies)[i] = new qel_test::Test_Policy(40 + i, static_cast<int>(i));
    ZOT_Stub *const stub =
        core->create_stub_object(profiles, "IDL:T:1.0", policies);
    ASSERT_NE(nullptr, stub);
    const std::vector<CORBA::PolicyList *> expected =
        count == 0 ? std::vector<CORBA::PolicyList *>{}
                   : std::vector<CORBA::PolicyList *>{policies};
    EXPECT_EQ(expected, one->given);
    EXPECT_EQ(expected, two->given);
    CORBA::PolicyList_var kept(stub->base_profiles().policy_list());
    ASSERT_EQ(count, kept->length());
    for (CORBA::ULong i = 0; i < count; ++i)
      EXPECT_EQ((*policies)[i], kept[i]); // the list given, duplicated
    EXPECT_EQ(2u, stub->base_profiles().profile_count());
    stub->_decr_refcnt(); // frees the list with the stub
  }
}

// Connection time-outs from two hooks: the smaller positive one wins.
QEL_Time_Value primary_value, alternate_value;
// Globals, because the hooks are plain function pointers with no place for test data.
bool primary_has, alternate_has;
// Leaves tv alone when it has no value, so the caller has to look at has first.
void primary(ZOT_ORB_Core *, ZOT_Stub *, bool &has, QEL_Time_Value &tv) {
  has = primary_has;
  if (has)
    tv = primary_value;
}
void alternate(ZOT_ORB_Core *, ZOT_Stub *, bool &has, QEL_Time_Value &tv) {
  has = alternate_has;
  if (has)
    tv = alternate_value;
}
// Its one second is below every positive value in the table, so it would show up in the results if
// it were ever called.
void third(ZOT_ORB_Core *, ZOT_Stub *, bool &has, QEL_Time_Value &tv) {
  has = true;
  tv = QEL_Time_Value(1, 0);
}

TEST(ORB_Core_Hooks, ConnectionTimeoutTakesTheSmallerPositiveValue) {
  qel_test::Service_Scope scope; // its own hooks record
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("timeouts"));
  // Starts as true, so the false below shows that the core clears it when no hook is set.
  bool has = true;
  QEL_Time_Value timeout;
  core->connection_timeout(nullptr, has, timeout);
  EXPECT_FALSE(has); // no hook
  ZOT_ORB_Core::connection_timeout_hook(primary);
  // A repeat must not take the second slot, or the alternate hook below would find no room.
  ZOT_ORB_Core::connection_timeout_hook(primary); // the same: nothing
  ZOT_ORB_Core::connection_timeout_hook(alternate);
  ZOT_ORB_Core::connection_timeout_hook(third); // a third: nothing
  struct Case {
    bool primary_has;
    long primary_sec;
    bool alternate_has;
    long alternate_sec;
    bool has;
    long sec;
  };
  // Zero does not count as a time-out: 5 and 0 give 5, while 5 and 2 give 2. With neither hook
  // offering a value, has stays false and the time is not checked.
  const Case cases[] = {
      {true, 5, true, 2, true, 2},   {true, 5, true, 0, true, 5},
      {true, 5, false, 0, true, 5},  {true, 2, true, 5, true, 2},
      {false, 0, true, 3, true, 3},  {true, 0, true, 3, true, 3},
      {false, 0, false, 0, false, 0}};
  for (const Case &c : cases) {
    primary_has = c.primary_has;
    primary_value = QEL_Time_Value(c.primary_sec, 0);
    alternate_has = c.alternate_has;
    alternate_value = QEL_Time_Value(c.alternate_sec, 0);
    has = false;
    timeout = QEL_Time_Value::zero;
    core->connection_timeout(nullptr, has, timeout);
    EXPECT_EQ(c.has, has) << c.primary_sec << "/" << c.alternate_sec;
    if (c.has) {
      EXPECT_EQ(QEL_Time_Value(c.sec, 0), timeout)
          << c.primary_sec << "/" << c.alternate_sec;
    }
  }
}

TEST(ORB_Core_Hooks, SyncScopeAndTimeoutHooks) {
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("hooks"));
  bool has = false;
  CORBA::Short scope = 0;
  core->call_sync_scope_hook(nullptr, has, scope);
  EXPECT_TRUE(has);
  EXPECT_EQ(1, scope);
  // Changes the default of this core alone; the static hook called further down with a null core
  // still yields 1.
  core->default_sync_scope(3);
  core->call_sync_scope_hook(nullptr, has, scope);
  EXPECT_EQ(3, scope);
  // A null hook means no scope at all, not a return to the default.
  core->install_sync_scope_hook(nullptr);
  core->call_sync_scope_hook(nullptr, has, scope);
  EXPECT_FALSE(has);
  ZOT_ORB_Core::default_sync_scope_hook(nullptr, nullptr, has, scope);
  EXPECT_TRUE(has);
  EXPECT_EQ(1, scope);
  QEL_Time_Value timeout;
  has = true;
  core->call_timeout_hook(nullptr, has, timeout);
  EXPECT_FALSE(has);
}

TEST(ORB_Core_Hooks, TheQueueingStrategyFollowsTheSyncScope) {
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("queueing"));
  CORBA::Short scope = 1;
  ZOT::Transport_Queueing_Strategy *const flush =
      core->get_transport_queueing_strategy(nullptr, scope);
  ASSERT_NE(nullptr, flush);
  EXPECT_FALSE(flush->must_queue(true));
  for (CORBA::Short same : {2, 3}) {
    scope = same;
    // The same pointer is expected, so the three scopes share one strategy object.
    EXPECT_EQ(flush, core->get_transport_queueing_strategy(nullptr, scope));
  }
  // No extension installed the buffering strategies; other scopes have
  // none.
  for (CORBA::Short none : {0, -2, -1, 4}) {
    scope = none;
    EXPECT_EQ(nullptr, core->get_transport_queueing_strategy(nullptr, scope))
        << none;
  }
}

TEST(ORB_Core_Hooks, WithoutFaultToleranceFailuresTakeTheirDefaults) {
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("ft"));
  IOP::ServiceContextList contexts;
  EXPECT_EQ(5, core->service_raise_transient_failure(contexts, nullptr));
  // Set right before the call, because the minor code of the exception is built from errno.
  errno = ECONNRESET;
  try {
    core->service_raise_comm_failure(contexts, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::COMM_FAILURE &e) {
    EXPECT_EQ(CORBA::SystemException::_zot_minor_code(0x300, ECONNRESET),
              e.minor());
    // After a lost connection the client cannot tell whether the request was carried out.
    EXPECT_EQ(CORBA::COMPLETED_MAYBE, e.completed());
  }
}

TEST(ORB_Core_Data, InputDataBlocksHaveTheirSize) {
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("blocks"));
  QEL_Data_Block *const block = core->create_input_cdr_data_block(512);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(512u, block->size());
  // Data blocks are reference counted, so they are released and not deleted.
  block->release();
}

} // namespace
