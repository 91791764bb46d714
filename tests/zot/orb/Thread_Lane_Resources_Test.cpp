// A thread lane over a resource factory the test steers: the connector
// registry's failures and retries, one registry for racing first callers,
// the acceptor registry never made by is_collocated, distinct allocators,
// shutting the reactor down with and without waiting clients, closing the
// cached connections, and a lane without a cache.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Cache_Transport.h"
#include "support/Expect_Raises.h"
#include "support/ORB_Core_Doubles.h"

#include "qel/Reactor.h"
#include "qel/Service_Gestalt.h"
#include "zot/transport/Base_Transport_Property.h"
#include "zot/transport/Connector_Registry.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/transport/LRU_Connection_Purging_Strategy.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/transport/Protocol_Factory.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/transport/Transport_Cache_Manager_T.h"

namespace {

// What the factory below answers.
struct Script {
  // NONE answers with no registry at all, FAILS_TO_OPEN with a real one whose open fails, and
  // OPENS with one that works.
  enum Registry { NONE, FAILS_TO_OPEN, OPENS } registry = OPENS;
  bool drop_replies = true;
  bool purging = true;
  int cache_maximum = 8;
  // Counts registries handed out, not attempts: a NONE answer returns before the increment. It is
  // atomic because the racing test may reach the factory from several threads.
  std::atomic<int> registries_made{0};
};

// One instance serves the whole process. The factory is created through its service descriptor, so
// a test holds no pointer to it and steers it through this shared state instead.
Script &script() {
  static Script s;
  return s;
}

class Steered_Resources : public ZOT_Default_Resource_Factory {
public:
  Steered_Resources() : broken_("broken") { broken_set_.insert(&broken_); }

  ZOT_Connector_Registry *get_connector_registry() override {
    if (script().registry == Script::NONE)
      return nullptr;
    ++script().registries_made;
    return ZOT_Default_Resource_Factory::get_connector_registry();
  }
  // A protocol without a factory makes the registry's open fail.
  ZOT_ProtocolFactorySet *get_protocol_factories() override {
    // With OPENS the registry gets an empty set, so its open finds no protocol that could fail.
    return script().registry == Script::FAILS_TO_OPEN ? &broken_set_ : &none_;
  }
  bool drop_replies_during_shutdown() const override {
    return script().drop_replies;
  }
  ZOT_Connection_Purging_Strategy *create_purging_strategy() override {
    return script().purging
               ? ZOT_Default_Resource_Factory::create_purging_strategy()
               : nullptr;
  }
  int cache_maximum() const override { return script().cache_maximum; }

private:
  // The set below is given this item's address. Declared first, the item is built before the set
  // and destroyed after it.
  ZOT_Protocol_Item broken_;
  ZOT_ProtocolFactorySet broken_set_, none_;
};

} // namespace

// Supplies _make_Steered_Resources, which the fixture's descriptor names as its creation function.
QEL_FACTORY_DEFINE(Steered_Resources)

namespace {

using qel_test::Cache_Transport;

class Lane : public ::testing::Test {
protected:
  // The script outlives each test, so every field is put back here; otherwise one test's settings
  // and count would leak into the next.
  Lane() {
    script().registry = Script::OPENS;
    script().drop_replies = true;
    script().purging = true;
    script().cache_maximum = 8;
    script().registries_made = 0;
    // Each test gets its own gestalt. The steered factory must be registered in it before
    // make_core receives it, so that the core finds this factory under the name
    // "Resource_Factory".
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    static QEL_Static_Svc_Descriptor resources = {
        "Resource_Factory", SVC_OBJ_T, _make_Steered_Resources,
        DELETE_OBJECT | DELETE_SELF, 1};
    EXPECT_EQ(0, gestalt->process_directive(resources, true));
    core_.reset(zot_test::make_core("lane", gestalt));
  }

  ZOT_ORB_Core &core() { return *core_.get(); }

  // Tests build their lane as a local over this core, so the lane is destroyed before the fixture
  // lets the core go.
  ZOT_ORB_Core_Auto_Ptr core_;
};

// Walks one lane through both failures and then a success, to show that a failed call leaves
// nothing behind that blocks the next one.
TEST_F(Lane, ConnectorRegistryFailuresRaiseAndTheNextCallRetries) {
  ZOT_Thread_Lane_Resources lane(core());
  const CORBA::ULong minor = 0x5A4F0980;
  script().registry = Script::NONE;
  zot_test::expect_raises<CORBA::INITIALIZE>(
      minor, [&] { lane.connector_registry(); });
  script().registry = Script::FAILS_TO_OPEN;
  zot_test::expect_raises<CORBA::INITIALIZE>(
      minor, [&] { lane.connector_registry(); });
  // Only the registry that failed to open was counted; the NONE attempt never reached the
  // increment.
  EXPECT_EQ(1, script().registries_made.load());
  script().registry = Script::OPENS;
  ZOT_Connector_Registry *const registry = lane.connector_registry();
  ASSERT_NE(nullptr, registry);
  EXPECT_EQ(registry, lane.connector_registry());
  // The count went from 1 to 2 for the successful creation, and the repeated call added nothing
  // because it returned the registry already kept.
  EXPECT_EQ(2, script().registries_made.load());
}

TEST_F(Lane, RacingFirstCallsMakeOneConnectorRegistry) {
  ZOT_Thread_Lane_Resources lane(core());
  constexpr int threads = 8;
  std::atomic<int> ready{0};
  // Sized up front so that each thread writes only its own element and the vector never
  // reallocates under them.
  std::vector<ZOT_Connector_Registry *> seen(threads, nullptr);
  std::vector<std::thread> callers;
  for (int i = 0; i < threads; ++i)
    callers.emplace_back([&, i] {
      // A simple barrier: each thread announces itself and yields until all eight have arrived, so
      // that the first calls overlap as closely as possible.
      ++ready;
      while (ready.load() < threads)
        std::this_thread::yield();
      seen[i] = lane.connector_registry();
    });
  // The joins must come before the checks, since they make the threads' writes to seen visible
  // here.
  for (std::thread &t : callers)
    t.join();
  EXPECT_EQ(1, script().registries_made.load());
  for (ZOT_Connector_Registry *r : seen)
    EXPECT_EQ(seen[0], r);
  EXPECT_NE(nullptr, seen[0]);
}

// The order matters: is_collocated is asked first, while no acceptor registry exists, and must
// answer false without creating one. Only the explicit acceptor_registry call changes the flag.
TEST_F(Lane, IsCollocatedNeverMakesTheAcceptorRegistry) {
  ZOT_Thread_Lane_Resources lane(core());
  ZOT_MProfile profiles;
  EXPECT_FALSE(lane.is_collocated(profiles));
  EXPECT_FALSE(lane.has_acceptor_registry_been_created());
  ASSERT_NE(nullptr, lane.acceptor_registry());
  EXPECT_TRUE(lane.has_acceptor_registry_been_created());
  EXPECT_FALSE(lane.is_collocated(profiles));
}

TEST_F(Lane, EachAllocatorIsItsOwnAndMadeOnce) {
  ZOT_Thread_Lane_Resources lane(core());
  // The positions are used below: entry 0 is the input data block allocator and entry 3 the
  // transport message buffer allocator.
  QEL_Allocator *const made[] = {lane.input_cdr_dblock_allocator(),
                                 lane.input_cdr_buffer_allocator(),
                                 lane.input_cdr_msgblock_allocator(),
                                 lane.transport_message_buffer_allocator(),
                                 lane.output_cdr_dblock_allocator(),
                                 lane.output_cdr_buffer_allocator(),
                                 lane.output_cdr_msgblock_allocator(),
                                 lane.amh_response_handler_allocator(),
                                 lane.ami_response_handler_allocator()};
  for (size_t i = 0; i < 9; ++i) {
    ASSERT_NE(nullptr, made[i]) << i;
    // Comparing each entry only with the earlier ones covers every pair once, 36 pairs for the
    // nine allocators.
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(made[i], made[j]) << i << " and " << j;
  }
  EXPECT_EQ(made[0], lane.input_cdr_dblock_allocator());
  EXPECT_EQ(made[3], lane.transport_message_buffer_allocator());
  // Tries one allocator for real; the memory goes back to the same allocator it came from.
  void *memory = made[3]->malloc(64);
  EXPECT_NE(nullptr, memory);
  made[3]->free(memory);
}

TEST_F(Lane, TheCacheFollowsTheFactoryAndFinalizeClosesWhatItHolds) {
  ZOT_Thread_Lane_Resources lane(core());
  ZOT::Transport_Cache_Manager *const cache = lane.transport_cache();
  ASSERT_NE(nullptr, cache);
  EXPECT_EQ(8U, cache->cache_maximum());
  ZOT_IIOP_Endpoint endpoint("127.0.0.1", 2809, -1);
  ZOT_Base_Transport_Property descriptor(&endpoint);
  // This local is declared after the lane and so dies before it. The cache must have given up its
  // reference by then, which finalize does further down.
  Cache_Transport transport(cache);
  transport.post_open(10);
  ASSERT_EQ(0, cache->store_transport(&descriptor, &transport));
  // One reference is the test's own and the other was taken by the cache when it stored the
  // transport.
  EXPECT_EQ(2, transport.references());

  // Replies are kept at shut-down: the connections stay.
  script().drop_replies = false;
  EXPECT_EQ(0, lane.close_all_transports());
  EXPECT_EQ(0, transport.closes.load());
  EXPECT_EQ(1U, cache->current_size());

  // finalize closes them regardless, then the cache goes.
  EXPECT_EQ(0, lane.finalize());
  // The factory still says to keep replies, yet the count goes from 0 to 1: finalize does not heed
  // that setting.
  EXPECT_EQ(1, transport.closes.load());
  EXPECT_EQ(1, transport.references());
  EXPECT_EQ(nullptr, lane.transport_cache());
  EXPECT_EQ(0, lane.finalize()) << "a second finalize finds nothing";
}

// Runs with the fixture's default of dropping replies, so close_all_transports alone closes the
// connection. Unlike after finalize, the cache itself stays and is merely empty.
TEST_F(Lane, DroppedRepliesCloseTheCachedConnectionsAtShutdown) {
  ZOT_Thread_Lane_Resources lane(core());
  ZOT_IIOP_Endpoint endpoint("127.0.0.1", 2809, -1);
  ZOT_Base_Transport_Property descriptor(&endpoint);
  Cache_Transport transport(lane.transport_cache());
  transport.post_open(10);
  ASSERT_EQ(0,
            lane.transport_cache()->store_transport(&descriptor, &transport));
  EXPECT_EQ(0, lane.close_all_transports());
  EXPECT_EQ(1, transport.closes.load());
  EXPECT_EQ(0U, lane.transport_cache()->current_size());
  EXPECT_EQ(1, transport.references());
}

TEST_F(Lane, WithoutAPurgingStrategyThereIsNoCacheAndFinalizeCopes) {
  // Set before the lane is first asked for its cache, because that request is what consults the
  // factory.
  script().purging = false;
  ZOT_Thread_Lane_Resources lane(core());
  EXPECT_EQ(nullptr, lane.transport_cache());
  EXPECT_EQ(0, lane.close_all_transports());
  EXPECT_EQ(0, lane.finalize());
}

// Whether the loop ends depends on two things together: replies being kept and a client thread
// being registered. The test holds the first fixed and changes the second between two shutdown
// calls.
TEST_F(Lane, ShutdownWakesWhileClientsWaitForKeptReplies) {
  ZOT_Thread_Lane_Resources lane(core());
  ZOT_Leader_Follower *const group = lane.leader_follower();
  ASSERT_NE(nullptr, group);
  EXPECT_EQ(group, lane.leader_follower());
  QEL_Reactor *const reactor = lane.reactor();
  ASSERT_NE(nullptr, reactor);
  EXPECT_EQ(reactor, group->reactor());

  script().drop_replies = false;
  {
    // The client bookkeeping is changed under the group's lock, and the inner scope releases that
    // lock before shutdown_reactor is called.
    QEL_Guard<QEL_Thread_Mutex> guard(group->lock());
    group->set_client_thread();
  }
  EXPECT_EQ(0, lane.shutdown_reactor());
  EXPECT_EQ(0, reactor->deactivated()) << "the last client ends the loop";
  {
    QEL_Guard<QEL_Thread_Mutex> guard(group->lock());
    group->reset_client_thread();
  }
  EXPECT_EQ(0, lane.shutdown_reactor());
  EXPECT_NE(0, reactor->deactivated()) << "no client left";
}

// The counterpart of the test above: a client is registered here too, but with replies dropped the
// reactor is deactivated at once.
TEST_F(Lane, ShutdownEndsTheLoopWhenRepliesAreDropped) {
  ZOT_Thread_Lane_Resources lane(core());
  ZOT_Leader_Follower *const group = lane.leader_follower();
  {
    QEL_Guard<QEL_Thread_Mutex> guard(group->lock());
    group->set_client_thread();
  }
  EXPECT_EQ(0, lane.shutdown_reactor());
  EXPECT_NE(0, lane.reactor()->deactivated());
  // Pairs the earlier set_client_thread. This guard lasts to the end of the test but is destroyed
  // before the lane, so the lock is free when the lane goes.
  QEL_Guard<QEL_Thread_Mutex> guard(group->lock());
  group->reset_client_thread();
}

} // namespace
