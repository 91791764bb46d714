// The transport cache between threads: reservations of connections being
// opened (what counts against the limit, when a caller is told to look
// again instead, the time-out of a wait, the changes that wake a waiting
// caller), and a connection that completes on another thread while its
// connector stores it or after a lookup handed it out.

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Cache_Transport.h"

#include "qel/Time_Value.h"
#include "zot/transport/Base_Transport_Property.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/transport/LRU_Connection_Purging_Strategy.h"
#include "zot/transport/Transport_Cache_Manager_T.h"

namespace {

using Cache = ZOT::Transport_Cache_Manager;
using qel_test::Cache_Transport;

// A cache with three connected transports not cached yet and endpoints
// 127.0.0.1:2809 and 127.0.0.2:2809.
struct Lane {
  explicit Lane(bool locked = true)
      : cache(new Cache(20, new ZOT_LRU_Connection_Purging_Strategy(10), 10,
                        locked)) {
    for (int i = 0; i < 2; ++i) {
      ep.emplace_back(new ZOT_IIOP_Endpoint(
          ("127.0.0." + std::to_string(i + 1)).c_str(), 2809, -1));
      prop.emplace_back(new ZOT_Base_Transport_Property(ep.back().get()));
    }
    for (int i = 0; i < 3; ++i) {
      t.emplace_back(new Cache_Transport(cache.get()));
      t.back()->post_open(100 + i);
    }
  }
  ~Lane() { cache.reset(); }

  void store(size_t transport, size_t endpoint, ZOT::Cache_Entries_State s) {
    ASSERT_EQ(
        cache->store_transport(prop[endpoint].get(), t[transport].get(), s), 0);
  }
  std::unique_ptr<Cache::Reservation> reservation(size_t endpoint) {
    return std::unique_ptr<Cache::Reservation>(
        new Cache::Reservation(*cache, prop[endpoint].get()));
  }

  std::vector<std::unique_ptr<ZOT_IIOP_Endpoint>> ep;
  std::vector<std::unique_ptr<ZOT_Base_Transport_Property>> prop;
  std::vector<std::unique_ptr<Cache_Transport>> t;
  std::unique_ptr<Cache> cache;
};

struct Reserve_Case {
  const char *what;
  bool locked;
  std::function<void(Lane &)> setup; // transports stored at endpoint 0
  size_t held;                       // reservations held at endpoint 0
  size_t held_elsewhere;             // ... and at endpoint 1
  size_t limit;
  Cache::Reserve_Result result; // of one more at endpoint 0, no waiting
  size_t counted;
};

TEST(Transport_Cache_Reservation, WhatCountsAgainstTheLimit) {
  const auto busy = [](size_t n) {
    return [n](Lane &l) {
      for (size_t i = 0; i < n; ++i)
        l.store(i, 0, ZOT::ENTRY_BUSY);
    };
  };
  const Reserve_Case cases[] = {
      {"an empty cache", true, busy(0), 0, 0, 1, Cache::RESERVED, 0},
      {"busy connections below the limit", true, busy(1), 0, 0, 2,
       Cache::RESERVED, 1},
      {"a connection being opened fills the last place", true, busy(1), 1, 0, 2,
       Cache::GAVE_UP, 2},
      {"connections being opened alone reach the limit", true, busy(0), 2, 0, 2,
       Cache::GAVE_UP, 2},
      {"another endpoint's do not count", true, busy(0), 0, 2, 1,
       Cache::RESERVED, 0},
      {"no limit", true, busy(3), 2, 0, 0, Cache::RESERVED, 5},
      {"an available connection: look again, whatever the limit", true,
       [](Lane &l) {
         l.store(0, 0, ZOT::ENTRY_BUSY);
         l.store(1, 0, ZOT::ENTRY_IDLE_AND_PURGABLE);
       },
       0, 0, 1, Cache::LOOK_AGAIN, 1},
      {"an unlocked cache never waits", false, busy(1), 0, 0, 1,
       Cache::RESERVED, 0},
      // Connections the peer opened, cached for the endpoint it listens on
      // (bidirectional GIOP): one of them is waited for, whatever the
      // limit, since the peer may not take a connection of ours; one that
      // is busy until a reply comes is not (a callback nested in that
      // wait would wait for itself).
      {"the peer's own connections, all busy", true,
       [](Lane &l) {
         for (size_t i = 0; i < 2; ++i) {
           l.t[i]->opened_as(ZOT_SERVER_ROLE);
           l.store(i, 0, ZOT::ENTRY_BUSY);
         }
       },
       0, 0, 0, Cache::GAVE_UP, 2},
      {"one of ours beside the peer's", true,
       [](Lane &l) {
         l.t[0]->opened_as(ZOT_CLIENT_ROLE);
         l.store(0, 0, ZOT::ENTRY_BUSY);
         l.t[1]->opened_as(ZOT_SERVER_ROLE);
         l.store(1, 0, ZOT::ENTRY_BUSY);
       },
       0, 0, 0, Cache::GAVE_UP, 2},
      {"the peer's own, not shared", true,
       [](Lane &l) {
         l.t[0]->opened_as(ZOT_SERVER_ROLE);
         l.t[0]->muxed(false);
         l.store(0, 0, ZOT::ENTRY_BUSY);
       },
       0, 0, 0, Cache::RESERVED, 1},
  };
  for (const Reserve_Case &c : cases) {
    SCOPED_TRACE(c.what);
    Lane lane(c.locked);
    c.setup(lane);
    std::vector<std::unique_ptr<Cache::Reservation>> held;
    size_t counted = 0;
    for (size_t i = 0; i < c.held + c.held_elsewhere; ++i) {
      held.push_back(lane.reservation(i < c.held ? 0 : 1));
      ASSERT_EQ(lane.cache->reserve(*held.back(), 0, nullptr, counted),
                Cache::RESERVED);
    }
    const std::unique_ptr<Cache::Reservation> more = lane.reservation(0);
    QEL_Time_Value no_wait = QEL_Time_Value::zero;
    errno = 0;
    EXPECT_EQ(lane.cache->reserve(*more, c.limit, &no_wait, counted), c.result);
    EXPECT_EQ(counted, c.counted);
    if (c.result == Cache::GAVE_UP) {
      EXPECT_EQ(errno, ETIME);
    }
  }
}

TEST(Transport_Cache_Reservation, ADroppedReservationGivesItsPlaceBack) {
  Lane lane;
  size_t counted = 0;
  {
    const std::unique_ptr<Cache::Reservation> first = lane.reservation(0);
    ASSERT_EQ(lane.cache->reserve(*first, 1, nullptr, counted),
              Cache::RESERVED);
  }
  const std::unique_ptr<Cache::Reservation> second = lane.reservation(0);
  EXPECT_EQ(lane.cache->reserve(*second, 1, nullptr, counted), Cache::RESERVED);
  EXPECT_EQ(counted, 0u);
}

TEST(Transport_Cache_Reservation, AWaitEndsWithTheTimeOutUsedUp) {
  Lane lane;
  lane.store(0, 0, ZOT::ENTRY_BUSY);
  const std::unique_ptr<Cache::Reservation> r = lane.reservation(0);
  QEL_Time_Value timeout(0, 20000);
  size_t counted = 0;
  errno = 0;
  EXPECT_EQ(lane.cache->reserve(*r, 1, &timeout, counted), Cache::GAVE_UP);
  EXPECT_EQ(errno, ETIME);
  EXPECT_EQ(timeout, QEL_Time_Value::zero);
}

// A caller over the limit waits until the cache changes; each of these
// changes must let it go on well within its time-out (a change that did
// not wake it would show as the time-out used up).
TEST(Transport_Cache_Reservation, EachChangeThatMayFreeAPlaceWakesAWaiter) {
  const struct {
    const char *what;
    void (*change)(Lane &, std::unique_ptr<Cache::Reservation> &);
  } cases[] = {
      {"the connection being opened is given up",
       [](Lane &, std::unique_ptr<Cache::Reservation> &opening) {
         opening.reset();
       }},
      {"the busy connection is made idle",
       [](Lane &l, std::unique_ptr<Cache::Reservation> &) {
         l.t[0]->make_idle();
       }},
      {"the busy connection is closed",
       [](Lane &l, std::unique_ptr<Cache::Reservation> &) {
         l.t[0]->close_connection();
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Lane lane;
    lane.store(0, 0, ZOT::ENTRY_BUSY);
    std::unique_ptr<Cache::Reservation> opening = lane.reservation(0);
    size_t counted = 0;
    ASSERT_EQ(lane.cache->reserve(*opening, 2, nullptr, counted),
              Cache::RESERVED);
    Cache::Reserve_Result result = Cache::GAVE_UP;
    QEL_Time_Value timeout(60);
    std::thread waiter([&] {
      const std::unique_ptr<Cache::Reservation> r = lane.reservation(0);
      size_t seen = 0;
      result = lane.cache->reserve(*r, 2, &timeout, seen);
    });
    c.change(lane, opening);
    waiter.join();
    // Told to look again after the wait, or a place was free before it.
    EXPECT_NE(result, Cache::GAVE_UP);
    EXPECT_GT(timeout, QEL_Time_Value::zero);
  }
}

// A connection completes (post_open, on the reactor's thread) at some
// point of its connector's store and of the lookups that follow; the entry
// must end up as the order of events says.
TEST(Transport_Cache_Completion, TheEntryFollowsTheConnectionAndItsUser) {
  Lane lane;
  Cache_Transport opening(lane.cache.get());
  ZOT_Transport *found = nullptr;
  size_t busy = 0;
  ASSERT_EQ(lane.cache->store_transport(lane.prop[0].get(), &opening,
                                        ZOT::ENTRY_CONNECTING),
            0);
  EXPECT_EQ(lane.cache->find_transport(lane.prop[0].get(), found, busy),
            Cache::FOUND_CONNECTING);
  found->remove_reference();
  opening.post_open(7); // completes: available
  EXPECT_EQ(lane.cache->find_transport(lane.prop[0].get(), found, busy),
            Cache::FOUND_AVAILABLE);
  found->remove_reference();
  // The completion is reported again while the lookup's user has it (the
  // store saw the connection complete before post_open looked at the
  // entry): it stays busy until its user makes it idle.
  opening.post_open(7);
  EXPECT_EQ(lane.cache->entry_state(opening.cache_map_entry()),
            ZOT::ENTRY_BUSY);
  EXPECT_EQ(lane.cache->find_transport(lane.prop[0].get(), found, busy),
            Cache::FOUND_BUSY);
  found->remove_reference();
  opening.make_idle();
  EXPECT_EQ(lane.cache->find_transport(lane.prop[0].get(), found, busy),
            Cache::FOUND_AVAILABLE);
  found->remove_reference();
  opening.close_connection();
}

// Callers that must not block queue on a connection still being made,
// rather than open their own: all at once on one that multiplexes, one at
// a time on one that carries a call at a time (each claims it until it
// makes it idle), and on a busy multiplexed one that is open.
TEST(Transport_Cache_Completion, QueueingCallersShareOrTakeTurns) {
  const auto find = [](Lane &l, bool queueing) {
    ZOT_Transport *found = nullptr;
    size_t busy = 0;
    const Cache::Find_Result r =
        l.cache->find_transport(l.prop[0].get(), found, busy, queueing);
    if (found != nullptr)
      found->remove_reference();
    return r;
  };
  // Whether a caller that found nothing to use may open a connection at
  // once (else it waits for the cache to change, here not at all).
  const auto may_open = [](Lane &l, bool queueing) {
    const std::unique_ptr<Cache::Reservation> r = l.reservation(0);
    QEL_Time_Value no_wait = QEL_Time_Value::zero;
    size_t counted = 0;
    return l.cache->reserve(*r, 0, &no_wait, counted, queueing) ==
           Cache::RESERVED;
  };
  {
    SCOPED_TRACE("one call at a time");
    Lane lane;
    Cache_Transport opening(lane.cache.get());
    opening.muxed(false);
    ASSERT_EQ(lane.cache->store_transport(lane.prop[0].get(), &opening,
                                          ZOT::ENTRY_CONNECTING),
              0);
    EXPECT_EQ(find(lane, true), Cache::FOUND_CONNECTING);
    EXPECT_EQ(find(lane, true), Cache::FOUND_BUSY);
    EXPECT_EQ(find(lane, false), Cache::FOUND_BUSY);
    EXPECT_FALSE(may_open(lane, true));
    EXPECT_FALSE(may_open(lane, false));
    opening.make_idle();
    EXPECT_EQ(find(lane, true), Cache::FOUND_CONNECTING);
    opening.post_open(7); // completes under its claim: stays with it
    EXPECT_EQ(find(lane, false), Cache::FOUND_BUSY);
    opening.make_idle();
    EXPECT_EQ(find(lane, false), Cache::FOUND_AVAILABLE);
    opening.close_connection();
  }
  {
    SCOPED_TRACE("multiplexed");
    Lane lane;
    Cache_Transport opening(lane.cache.get());
    ASSERT_EQ(lane.cache->store_transport(lane.prop[0].get(), &opening,
                                          ZOT::ENTRY_CONNECTING),
              0);
    EXPECT_EQ(find(lane, true), Cache::FOUND_CONNECTING);
    EXPECT_EQ(find(lane, true), Cache::FOUND_CONNECTING);
    opening.post_open(7);
    EXPECT_EQ(find(lane, false), Cache::FOUND_AVAILABLE); // busy now
    EXPECT_EQ(find(lane, true), Cache::FOUND_AVAILABLE);
    EXPECT_EQ(find(lane, false), Cache::FOUND_BUSY);
    EXPECT_TRUE(may_open(lane, false));
    opening.close_connection();
  }
  {
    SCOPED_TRACE("another caller opening one");
    Lane lane;
    const std::unique_ptr<Cache::Reservation> opener = lane.reservation(0);
    size_t counted = 0;
    ASSERT_EQ(lane.cache->reserve(*opener, 0, nullptr, counted),
              Cache::RESERVED);
    EXPECT_FALSE(may_open(lane, true));
    EXPECT_TRUE(may_open(lane, false));
  }
}

} // namespace
