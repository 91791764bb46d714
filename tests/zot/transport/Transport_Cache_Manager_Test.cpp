// The transport cache: the lookup and purge scenarios as one table, the
// entry operations through the transport's own steps, descriptors and the
// purging order, and threads that look up and make idle one endpoint's
// connections without ever sharing one.

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Broker_CDR.h"
#include "support/Cache_Transport.h"
#include "support/Log_Capture.h"

#include "qel/Log_Msg.h"
#include "zot/transport/Base_Transport_Property.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/transport/LRU_Connection_Purging_Strategy.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/transport/Transport_Mux_Strategy.h"

namespace {

using Cache = ZOT::Transport_Cache_Manager;
using qel_test::Cache_Transport;
using ZOT::Cache_Entries_State;

// A descriptor whose copy cannot be made.
class Uncopyable_Property : public ZOT_Base_Transport_Property {
public:
  using ZOT_Base_Transport_Property::ZOT_Base_Transport_Property;
  // Returning null makes a store that needs its own copy of the key fail. The class also serves as
  // a second descriptor type in the comparison test.
  ZOT_Transport_Descriptor_Interface *duplicate() override { return nullptr; }
};

// A cache with transports t[i] and endpoints 127.0.0.<i+1>:2809, which the
// transports and the cache outlive in this order.
struct Cache_Lane {
  // The cache and its purging strategy get the same maximum, so a scenario's limit is set in one
  // place. The percentage decides how many entries one purge may take.
  Cache_Lane(CORBA::ULong maximum, int percent, size_t transports,
             size_t endpoints = 2)
      : cache(new Cache(
            percent,
            new ZOT_LRU_Connection_Purging_Strategy(static_cast<int>(maximum)),
            maximum, true)) {
    // Endpoints are held by pointer because the descriptors keep their addresses: growth of the
    // vector moves the pointers and leaves the endpoints where they are.
    for (size_t i = 0; i < endpoints; ++i) {
      ep.emplace_back(new ZOT_IIOP_Endpoint(
          ("127.0.0." + std::to_string(i + 1)).c_str(), 2809, -1));
      prop.emplace_back(new ZOT_Base_Transport_Property(ep.back().get()));
    }
    for (size_t i = 0; i < transports; ++i) {
      t.emplace_back(new Cache_Transport(cache.get()));
      t.back()->post_open(100 + i); // connected, not cached yet
    }
  }
  // Resets the cache while the transports and descriptors it refers to still exist. Reverse member
  // destruction would do the same, but this keeps the order even if the members are rearranged.
  ~Cache_Lane() { cache.reset(); }

  // Works by index and passes on the cache's own result, 0 for stored and -1 for refused. The
  // default state makes the entry available to a lookup and open to purging.
  int store(size_t transport, size_t endpoint,
            Cache_Entries_State state = ZOT::ENTRY_IDLE_AND_PURGABLE) {
    return cache->store_transport(prop[endpoint].get(), t[transport].get(),
                                  state);
  }
  // Goes through the entry pointer the transport holds, so the tests ask for it just while the
  // transport is cached.
  Cache_Entries_State state(size_t transport) {
    return cache->entry_state(t[transport]->cache_map_entry());
  }
  // Index of the transport found (-1 for none), dropping its reference.
  int find(size_t endpoint, Cache::Find_Result &result, size_t &busy) {
    // A reference comes with a busy or connecting result as well as with an available one, so it
    // is dropped for everything but FOUND_NONE. The entry's state is left alone: an available
    // transport stays BUSY until make_idle.
    ZOT_Transport *found = nullptr;
    result = cache->find_transport(prop[endpoint].get(), found, busy);
    if (result == Cache::FOUND_NONE)
      return -1;
    found->remove_reference();
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i].get() == found)
        return static_cast<int>(i);
    // A transport that is not in the lane gives -2, so it cannot pass for "none found", which is
    // -1.
    return -2;
  }

  std::vector<std::unique_ptr<ZOT_IIOP_Endpoint>> ep;
  std::vector<std::unique_ptr<ZOT_Base_Transport_Property>> prop;
  std::vector<std::unique_ptr<Cache_Transport>> t;
  std::unique_ptr<Cache> cache;
};

// One scenario: set the lane up, then either look endpoint 0 up or purge.
struct Cache_Scenario {
  const char *name;
  CORBA::ULong maximum;
  int percent;
  size_t transports;
  void (*setup)(Cache_Lane &);
  // Picks which half of the remaining fields is checked. The other half holds fillers, such as
  // NONE, -1 and 0 in the purge rows.
  bool purge;
  // lookup: result, transport index (-1 none), busy count
  Cache::Find_Result result;
  int found;
  size_t busy;
  // purge: which transports were closed, the size afterwards
  std::vector<size_t> closed;
  // Compared after a purge together with the closed list, which is gathered by rising index:
  // transports purged in the order 9, 8 are still written {8, 9}.
  size_t size_after;
};

TEST(Transport_Cache_Manager, ScenarioTable) {
  const Cache::Find_Result NONE = Cache::FOUND_NONE;
  const Cache_Scenario rows[] = {
      {"a missing index ends the search",
       10,
       20,
       3,
       [](Cache_Lane &l) {
         l.store(0, 0, ZOT::ENTRY_BUSY);
         l.store(1, 0);
         l.store(2, 0); // index 2, idle: never reached
         // Leaves a hole at index 1. The search counts index 0 as busy, meets the hole and stops,
         // so the answer is busy with count 1 although index 2 is idle.
         l.t[1]->purge_entry();
       },
       false,
       Cache::FOUND_BUSY,
       0,
       1,
       {},
       0},
      {"the next store fills the hole",
       10,
       20,
       3,
       [](Cache_Lane &l) {
         l.store(0, 0, ZOT::ENTRY_BUSY);
         l.store(1, 0, ZOT::ENTRY_BUSY);
         l.store(2, 0, ZOT::ENTRY_BUSY);
         l.t[1]->purge_entry();
         l.t[1]->post_open(7);
         // Were this stored at index 3 instead, the hole at 1 would end the search with
         // FOUND_BUSY. Filling the hole gives busy 1 from index 0, then the idle entry at 1.
         l.store(1, 0); // index 1 again, idle
       },
       false,
       Cache::FOUND_AVAILABLE,
       1,
       1,
       {},
       0},
      {"storing one transport twice updates its entry",
       10,
       20,
       1,
       [](Cache_Lane &l) {
         l.store(0, 0, ZOT::ENTRY_BUSY);
         // The same transport under the same key changes BUSY to idle in place, so the size stays
         // 1 and the lookup counts no busy entry.
         l.store(0, 0);
         EXPECT_EQ(1U, l.cache->current_size());
       },
       false,
       Cache::FOUND_AVAILABLE,
       0,
       0,
       {},
       0},
      {"two busy: index 0 and count 2",
       10,
       20,
       2,
       [](Cache_Lane &l) {
         l.store(0, 0, ZOT::ENTRY_BUSY);
         l.store(1, 0, ZOT::ENTRY_BUSY);
       },
       false,
       Cache::FOUND_BUSY,
       0,
       2,
       {},
       0},
      {"connecting beats busy",
       10,
       20,
       2,
       [](Cache_Lane &l) {
         l.store(0, 0, ZOT::ENTRY_BUSY);
         l.store(1, 0, ZOT::ENTRY_CONNECTING);
         // Needed because a connected transport stored as connecting becomes idle, as a later row
         // shows. With the mark cleared, index 1 is reported as connecting although the busy index
         // 0 was met first.
         l.cache->mark_connected(l.t[1]->cache_map_entry(), false);
       },
       false,
       Cache::FOUND_CONNECTING,
       1,
       1,
       {},
       0},
      {"an idle entry not yet connected is connecting",
       10,
       20,
       1,
       [](Cache_Lane &l) {
         l.store(0, 0);
         l.cache->mark_connected(l.t[0]->cache_map_entry(), false);
       },
       false,
       Cache::FOUND_CONNECTING,
       0,
       0,
       {},
       0},
      {"a connected transport stored as connecting is idle",
       10,
       20,
       1,
       [](Cache_Lane &l) { l.store(0, 0, ZOT::ENTRY_CONNECTING); },
       false,
       Cache::FOUND_AVAILABLE,
       0,
       0,
       {},
       0},
      {"another endpoint finds nothing",
       10,
       20,
       1,
       [](Cache_Lane &l) { l.store(0, 1); },
       false,
       NONE,
       -1,
       0,
       {},
       0},
      {"maximum 0 refuses every store",
       0,
       20,
       1,
       [](Cache_Lane &l) { EXPECT_EQ(-1, l.store(0, 0)); },
       false,
       NONE,
       -1,
       0,
       {},
       0},
      {"10 of 10 at 20%: the 2 least recently used",
       10,
       20,
       10,
       [](Cache_Lane &l) {
         // Storing stamps the order of use, so t9 goes in first and t0 last. 20% of 10 is 2, which
         // takes t9 and t8. The alternating endpoints show that the order runs across keys.
         for (size_t i = 0; i < 10; ++i)
           l.store(9 - i, i % 2); // t9 is the oldest
       },
       true,
       NONE,
       -1,
       0,
       {8, 9},
       8},
      {"4 of 4 at 20%: amount 0",
       4,
       20,
       4,
       [](Cache_Lane &l) {
         // 20% of 4 is 0.8, which is cut to 0, so a full cache can be purged without losing an
         // entry.
         for (size_t i = 0; i < 4; ++i)
           l.store(i, 0);
       },
       true,
       NONE,
       -1,
       0,
       {},
       4},
      {"9 of 10: nothing",
       10,
       50,
       9,
       [](Cache_Lane &l) {
         // The percentage would allow 4, but with 9 entries the cache is below its maximum of 10
         // and the purge closes none.
         for (size_t i = 0; i < 9; ++i)
           l.store(i, 0);
       },
       true,
       NONE,
       -1,
       0,
       {},
       9},
      {"busy and outstanding are skipped down the order",
       5,
       40,
       5,
       [](Cache_Lane &l) {
         for (size_t i = 0; i < 5; ++i)
           l.store(i, 0,
                   i == 0 ? ZOT::ENTRY_BUSY : ZOT::ENTRY_IDLE_AND_PURGABLE);
         // 40% of 5 is 2. From the oldest on, t0 is busy and t1 has something outstanding, so both
         // are passed over without using up the amount. Then t2, purgable though not idle, and t3
         // are closed, and t4 stays.
         l.t[1]->outstanding(true);
         l.cache->reset_entry_state(l.t[2]->cache_map_entry(),
                                    ZOT::ENTRY_PURGABLE_BUT_NOT_IDLE);
       },
       true,
       NONE,
       -1,
       0,
       {2, 3},
       3},
      {"a use moves a transport to the back of the order",
       3,
       34,
       3,
       [](Cache_Lane &l) {
         for (size_t i = 0; i < 3; ++i)
           l.store(i, 0);
         // Gives t0 the newest stamp, so the order becomes t1, t2, t0. 34% of 3 is 1.02, cut to 1,
         // and t1 goes.
         l.t[0]->update_transport();
       },
       true,
       NONE,
       -1,
       0,
       {1},
       2},
  };
  for (const Cache_Scenario &row : rows) {
    SCOPED_TRACE(row.name);
    // A new lane for every row, so that states, stamps and references of one scenario cannot reach
    // the next.
    Cache_Lane lane(row.maximum, row.percent, row.transports);
    row.setup(lane);
    if (!row.purge) {
      Cache::Find_Result result;
      // No row expects 99, so a lookup that leaves the count unset fails the check below.
      size_t busy = 99;
      EXPECT_EQ(row.found, lane.find(0, result, busy));
      EXPECT_EQ(row.result, result);
      EXPECT_EQ(row.busy, busy);
      // Handing out an available transport marks its entry BUSY in the same step, which keeps a
      // second lookup from getting it.
      if (result == Cache::FOUND_AVAILABLE) {
        EXPECT_EQ(ZOT::ENTRY_BUSY, lane.state(row.found));
      }
      continue;
    }
    // The result is 0 whether or not something was closed; the rows with an empty closed list
    // expect it too.
    EXPECT_EQ(0, lane.cache->purge());
    std::vector<size_t> closed;
    for (size_t i = 0; i < lane.t.size(); ++i) {
      if (lane.t[i]->closes != 0)
        closed.push_back(i);
      // Two references are the lane's own and the cache's. A closed transport must be back to the
      // lane's one.
      EXPECT_EQ(lane.t[i]->closes != 0 ? 1 : 2, lane.t[i]->references())
          << "the cache's reference goes with the entry, the purge's after "
             "the close";
    }
    EXPECT_EQ(row.closed, closed);
    EXPECT_EQ(row.size_after, lane.cache->current_size());
  }
}

TEST(Transport_Cache_Manager, RefusalsAreLogged) {
  qel_test::Log_Capture capture;
  // Declared after the capture it points to and before the lanes, so it is destroyed before the
  // capture and is still in place while the lanes are torn down.
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  qel_test::Debug_Level level(1);
  Cache_Lane full(1, 20, 2);
  EXPECT_EQ(0, full.store(0, 0));
  EXPECT_EQ(-1, full.store(1, 1));
  EXPECT_NE(std::string::npos, capture.last().find("cache is full"));
  // A refused store must not keep the reference that a stored transport gets: the count stays at
  // the lane's one.
  EXPECT_EQ(1, full.t[1]->references());

  // A descriptor whose copy cannot be made would key an entry nobody
  // finds: refused, nothing kept, no reference held.
  Cache_Lane lane(10, 20, 1);
  Uncopyable_Property uncopyable(lane.ep[0].get());
  // Cleared first, so that the ENOMEM checked below can come from nothing but this store.
  errno = 0;
  EXPECT_EQ(-1, lane.cache->store_transport(&uncopyable, lane.t[0].get()));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_NE(std::string::npos, capture.last().find("unable to bind transport"));
  EXPECT_EQ(0U, lane.cache->current_size());
  EXPECT_EQ(1, lane.t[0]->references());
  EXPECT_EQ(nullptr, lane.t[0]->cache_map_entry().load());
}

TEST(Transport_Cache_Manager, TransportCacheSteps) {
  Cache_Lane lane(10, 20, 2);
  Cache_Transport &t = *lane.t[0];
  // Not cached: make_idle and update_transport -1, purge_entry 0.
  EXPECT_EQ(-1, t.make_idle());
  EXPECT_EQ(-1, t.update_transport());
  EXPECT_EQ(0, t.purge_entry());

  // Stored while connecting, then opened: connected and idle.
  Cache_Transport &c = *lane.t[1];
  // The lane opened this transport. Unless it is closed again, storing it as connecting would make
  // the entry idle at once.
  c.pre_close(); // not connected
  ASSERT_EQ(0, lane.store(1, 0, ZOT::ENTRY_CONNECTING));
  EXPECT_EQ(ZOT::ENTRY_CONNECTING, lane.state(1));
  EXPECT_EQ(2, c.references());
  // Opening a cached transport also moves its entry from CONNECTING to idle, which is what lets
  // the next lookup hand it out.
  ASSERT_TRUE(c.post_open(42));
  EXPECT_EQ(ZOT::ENTRY_IDLE_AND_PURGABLE, lane.state(1));
  Cache::Find_Result result;
  size_t busy = 0;
  EXPECT_EQ(1, lane.find(0, result, busy));
  EXPECT_EQ(ZOT::ENTRY_BUSY, lane.state(1));
  // The lookup's reference is already gone, but the entry is still BUSY. Dropping a reference does
  // not return a connection; make_idle does.
  EXPECT_EQ(0, c.make_idle());
  EXPECT_EQ(ZOT::ENTRY_IDLE_AND_PURGABLE, lane.state(1));

  // Closing: not connected, then out of the cache with its reference.
  c.pre_close();
  EXPECT_EQ(nullptr, c.cache_map_entry().load());
  EXPECT_EQ(0U, lane.cache->current_size());
  EXPECT_EQ(1, c.references());
  EXPECT_EQ(-1, c.make_idle());

  // Recaching moves the entry to another key, idle and connected.
  ASSERT_EQ(0, lane.store(0, 0, ZOT::ENTRY_BUSY));
  // The entry was BUSY under endpoint 0. Afterwards the old key finds nothing and the new one
  // finds it available, with still a single cache reference.
  EXPECT_EQ(0, t.recache_transport(lane.prop[1].get()));
  EXPECT_EQ(1U, lane.cache->current_size());
  EXPECT_EQ(-1, lane.find(0, result, busy));
  EXPECT_EQ(0, lane.find(1, result, busy));
  EXPECT_EQ(Cache::FOUND_AVAILABLE, result);
  EXPECT_EQ(2, t.references());

  // The lane's end: every transport handed out with a reference.
  Cache::Transport_Set all;
  ASSERT_EQ(0, lane.cache->close_all_entries(all));
  ASSERT_EQ(1U, all.size());
  EXPECT_EQ(&t, all[0]);
  EXPECT_EQ(2, t.references()) << "the cache's went, the set's came";
  EXPECT_EQ(nullptr, t.cache_map_entry().load());
  EXPECT_EQ(0U, lane.cache->current_size());
  // The set's references belong to the caller, so this one is given back by hand, leaving the
  // lane's own.
  all[0]->remove_reference();
}

TEST(Transport_Cache_Manager, DescriptorsCompareByEndpoint) {
  // a and b differ in the priority alone. c names the same machine by convention but is written
  // differently, and that makes it another endpoint.
  ZOT_IIOP_Endpoint a("127.0.0.1", 2809, -1), b("127.0.0.1", 2809, 4),
      c("localhost", 2809, -1);
  ZOT_Base_Transport_Property pa(&a), pb(&b), pc(&c);
  EXPECT_TRUE(pa.is_equivalent(&pb)) << "the priority is not the address";
  EXPECT_FALSE(pa.is_equivalent(&pc));
  EXPECT_FALSE(pa.is_equivalent(nullptr));
  Uncopyable_Property derived(&a);
  EXPECT_FALSE(pa.is_equivalent(&derived)) << "another kind of descriptor";
  // The hash is the IPv4 address as a number plus the port: 2130706433 + 2809 = 2130709242.
  EXPECT_EQ(0x7F000001U + 2809U, pa.hash());
  // The bidirectional flag is neither hashed nor compared.
  pb.set_bidir_flag(true);
  EXPECT_TRUE(pa.is_equivalent(&pb));
  EXPECT_EQ(pa.hash(), pb.hash());
  // The copy drops the bidirectional flag that was set on pb, yet it still equals pa, since the
  // flag takes no part in the comparison.
  std::unique_ptr<ZOT_Transport_Descriptor_Interface> copy(pb.duplicate());
  ASSERT_NE(nullptr, copy);
  EXPECT_FALSE(copy->is_bidirectional());
  EXPECT_NE(&b, copy->endpoint()) << "owns a copy";
  EXPECT_TRUE(copy->is_equivalent(&pa));
  EXPECT_FALSE(copy->reset_endpoint(copy->endpoint())) << "owned: refused";

  // reset_endpoint walks the chain from the current endpoint.
  ZOT_IIOP_Endpoint second("127.0.0.2", 2809, -1);
  // Links a to second. The walk goes forward, so once second is current, a can no longer be
  // reached, and c is not on the chain at all.
  a.next(&second);
  EXPECT_TRUE(pa.reset_endpoint(&second));
  EXPECT_EQ(&second, pa.endpoint());
  EXPECT_FALSE(pa.reset_endpoint(&a)) << "behind the current endpoint";
  EXPECT_FALSE(pa.reset_endpoint(&c));
}

TEST(Transport_Cache_Manager, PurgeOrderIsSixtyFourBits) {
  // Stamps past 2^32 sort after the ones below it; a 32-bit stamp would
  // have wrapped and purged the connections used last.
  Cache_Lane lane(4, 50, 4);
  // 50% of 4 is 2, so t3 and t1, with the lowest stamps, must go. Cut to 32 bits, the stamps of t0
  // and t2 would be 2 and 1 and those two would be closed instead.
  const uint64_t stamps[] = {0x100000002ULL, 0xFFFFFFFFULL, 0x100000001ULL,
                             0xFFFFFFFEULL};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(0, lane.store(i, 0));
    // Set after the store, because storing puts a stamp of its own on the transport.
    lane.t[i]->purging_order(stamps[i]);
  }
  lane.cache->purge();
  EXPECT_EQ(0, lane.t[0]->closes);
  EXPECT_EQ(1, lane.t[1]->closes);
  EXPECT_EQ(0, lane.t[2]->closes);
  EXPECT_EQ(1, lane.t[3]->closes);

  // A separate strategy counts from its own start: the first two updates give 1 and 2, whatever
  // stamps the transports carried before.
  ZOT_LRU_Connection_Purging_Strategy lru(8);
  lru.update_item(*lane.t[0]);
  lru.update_item(*lane.t[1]);
  EXPECT_EQ(1U, lane.t[0]->purging_order());
  EXPECT_EQ(2U, lane.t[1]->purging_order());
  EXPECT_EQ(8, lru.cache_maximum());
}

TEST(Transport_Cache_Manager, ThreadsNeverShareATransport) {
  // More threads than connections, so that lookups compete and some of them find every connection
  // busy.
  constexpr size_t connections = 3, threads = 8, rounds = 2000;
  Cache_Lane lane(16, 20, connections, 1);
  for (size_t i = 0; i < connections; ++i)
    ASSERT_EQ(0, lane.store(i, 0));
  std::atomic<int> shared{0}, handed{0};
  std::vector<std::thread> workers;
  for (size_t w = 0; w < threads; ++w)
    workers.emplace_back([&] {
      // Each thread builds its own descriptor, as an invocation does.
      ZOT_IIOP_Endpoint endpoint("127.0.0.1", 2809, -1);
      ZOT_Base_Transport_Property descriptor(&endpoint);
      for (size_t r = 0; r < rounds; ++r) {
        ZOT_Transport *found = nullptr;
        size_t busy = 0;
        if (lane.cache->find_transport(&descriptor, found, busy) !=
            Cache::FOUND_AVAILABLE) {
          // A busy connection still comes with a reference, which would be left over in the final
          // count if it were not dropped. The round is skipped, not repeated.
          if (found != nullptr)
            found->remove_reference();
          continue;
        }
        Cache_Transport *t = static_cast<Cache_Transport *>(found);
        // fetch_add returns the count before the addition, so anything but 0 means another thread
        // holds this connection at the same moment.
        if (t->users.fetch_add(1) != 0)
          ++shared;
        ++handed;
        t->update_transport();
        // Must come before make_idle: once the entry is idle another thread may get the
        // connection, and a count not yet lowered would look like sharing. The reference goes
        // last, since make_idle still uses the transport.
        t->users.fetch_sub(1);
        t->make_idle();
        t->remove_reference();
      }
    });
  for (std::thread &w : workers)
    w.join();
  EXPECT_EQ(0, shared.load());
  // Skipped rounds make the exact number depend on scheduling, so the test asks just that some
  // lookups succeeded; otherwise the zero above would prove nothing.
  EXPECT_GT(handed.load(), 0);
  for (size_t i = 0; i < connections; ++i) {
    // Every loan has been returned: the lane's and the cache's references remain, and no entry is
    // stuck in BUSY.
    EXPECT_EQ(2, lane.t[i]->references());
    EXPECT_EQ(ZOT::ENTRY_IDLE_AND_PURGABLE, lane.state(i));
  }
}

} // namespace
