/*
 * Checks how an object adapter's map binds servants to ids and finds them again from the bytes a
 * client sends. Generated ids go through the id assignment strategy and ids chosen by the user
 * through the uniqueness strategy; the hint strategy then builds the system id. A lookup runs the
 * other way: it recovers the user id and asks the lifespan strategy for the servant. The first map
 * fixes the id size and layout for its process, so each test builds its maps in child processes.
 */
#include "zot/portable_server/Active_Object_Map.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/Map_Servant.h"
#include "zot/types/Debug.h"
#include "zot/portable_server/Id_Assignment_Strategy.h"
#include "zot/portable_server/Id_Hint_Strategy.h"
#include "zot/portable_server/Id_Uniqueness_Strategy.h"
#include "zot/portable_server/Lifespan_Strategy.h"

namespace {

typedef std::vector<unsigned char> Octets;
typedef ZOT_Active_Object_Map::Parameters Parameters;
typedef ZOT_Active_Object_Map_Entry Entry;

// An empty vector skips the copy, as its data pointer may be null.
CORBA::OctetSeq seq(const Octets &octets) {
  CORBA::OctetSeq s;
  s.length(static_cast<CORBA::ULong>(octets.size()));
  if (!octets.empty())
    std::memcpy(s.get_buffer(), octets.data(), octets.size());
  return s;
}

// An empty sequence may have no buffer, so its length is tested before any pointer arithmetic.
Octets octets(const CORBA::OctetSeq &s) {
  const unsigned char *b = s.get_buffer();
  return s.length() == 0 ? Octets() : Octets(b, b + s.length());
}

Octets cat(Octets a, const Octets &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The system id size and id layout are fixed by the first map of a process:
// every case that builds a map runs in a child of its own, its failures
// reported there and counted here.
template <class F> void in_child(F body) {
  // Assertions that fail in the child are not seen by the parent, so the child turns them into
  // exit code 1. An ASSERT in the body leaves only the body, and HasFailure still counts it.
  EXPECT_EQ(0, qel_test::run_in_child([&] {
              body();
              return ::testing::Test::HasFailure() ? 1 : 0;
            }));
}

// Passed to the map as its id assignment policy, and also used by activate() to choose the
// strategy that does the binding.
enum Policy { SYSTEM_ID = 0, USER_ID = 1 };
enum { UNIQUE = 1, MULTIPLE = 0, PERSISTENT = 1, TRANSIENT = 0 };

Parameters parameters(bool reactivation, bool hint, CORBA::Long demux = 2) {
  Parameters p;
  p.allow_reactivation_of_system_ids_ = reactivation;
  p.use_active_hint_in_ids_ = hint;
  p.object_lookup_strategy_for_system_id_policy_ = demux;
  return p;
}

// Binds a servant under a generated id (SYSTEM_ID) or under "AB" (USER_ID).
Entry *activate(ZOT_Active_Object_Map &map, Policy policy,
                ZOT_ServantBase *servant,
                const Octets &user_id = {0x41, 0x42}) {
  Entry *entry = nullptr;
  // Both calls return 0 for a new binding, which is all this helper accepts. Tests that expect 1
  // or -1 call the strategies directly. The -1 passed here is the priority.
  const int result = policy == SYSTEM_ID
                         ? map.id_assignment_strategy().bind_using_system_id(
                               servant, -1, entry)
                         : map.id_uniqueness_strategy().bind_using_user_id(
                               servant, seq(user_id), -1, entry);
  EXPECT_EQ(0, result);
  return entry;
}

Octets system_id(ZOT_Active_Object_Map &map, Entry &entry) {
  CORBA::OctetSeq *id = nullptr;
  EXPECT_EQ(0, map.id_hint_strategy().system_id(id, entry));
  // The strategy allocates the sequence and leaves it to the caller, so it is owned before
  // anything else can return.
  std::unique_ptr<CORBA::OctetSeq> owned(id);
  return owned ? octets(*owned) : Octets();
}

// The servant a request's system id reaches, as the POA finds it: the user
// id recovered from the system id, then the lifespan strategy's lookup.
ZOT_ServantBase *lookup(ZOT_Active_Object_Map &map, const Octets &system_id) {
  const CORBA::OctetSeq sid = seq(system_id);
  CORBA::OctetSeq user_id;
  if (map.id_hint_strategy().recover_key(sid, user_id) != 0)
    return nullptr;
  ZOT_ServantBase *servant = nullptr;
  // Starts as a non-null marker that is never dereferenced, so a failed lookup can be seen to set
  // the entry to null itself.
  Entry *entry = reinterpret_cast<Entry *>(1);
  if (map.lifespan_strategy().find_servant_using_system_id_and_user_id(
          sid, user_id, servant, entry) != 0) {
    EXPECT_EQ(nullptr, entry);
    return nullptr;
  }
  return servant;
}

// A slot key: slot index 0, then generation 1, four bytes each in little-endian order.
const Octets slot_0_1 = {0, 0, 0, 0, 1, 0, 0, 0};
const Octets counter_1 = {1, 0, 0, 0};
const Octets user_ab = {0x41, 0x42};

// The size field is the process-wide system_id_size() and not the length of this row's id. "AB"
// behind a slot key is 10 bytes long, while the size for those options is 12.
struct Id_Row {
  Policy policy;
  bool reactivation, hint;
  CORBA::Long demux;
  Octets user_id, system_id;
  size_t size;
};

// With reactivation a generated id is a counter, and the hint puts the 8-byte slot key in front: 8
// + 4 = 12. Without reactivation, demux 2 makes the slot key itself the generated id, 8 bytes,
// while 0 and 1 go back to the bare counter of 4, even with the hint on. Ids chosen by the user
// get the slot key in front whenever the hint is on. The size follows the options alone, whichever
// policy is used.
const Id_Row id_rows[] = {
    {SYSTEM_ID, true, true, 0, counter_1, cat(slot_0_1, counter_1), 12},
    {SYSTEM_ID, true, true, 2, counter_1, cat(slot_0_1, counter_1), 12},
    {SYSTEM_ID, true, false, 2, counter_1, counter_1, 4},
    {SYSTEM_ID, true, false, 0, counter_1, counter_1, 4},
    {SYSTEM_ID, false, true, 2, slot_0_1, slot_0_1, 8},
    {SYSTEM_ID, false, false, 2, slot_0_1, slot_0_1, 8},
    {SYSTEM_ID, false, true, 1, counter_1, counter_1, 4},
    {SYSTEM_ID, false, false, 0, counter_1, counter_1, 4},
    {USER_ID, true, true, 2, user_ab, cat(slot_0_1, user_ab), 12},
    {USER_ID, true, false, 1, user_ab, user_ab, 4},
    {USER_ID, false, true, 2, user_ab, cat(slot_0_1, user_ab), 8},
    {USER_ID, false, true, 0, user_ab, cat(slot_0_1, user_ab), 4},
    {USER_ID, false, false, 2, user_ab, user_ab, 8},
    {USER_ID, false, false, 1, user_ab, user_ab, 4},
};

TEST(Active_Object_Map, IdLayoutPerOptions) {
  for (const Id_Row &row : id_rows) {
    SCOPED_TRACE(testing::Message()
                 << (row.policy == USER_ID ? "USER_ID" : "SYSTEM_ID")
                 << " reactivation " << row.reactivation << " hint " << row.hint
                 << " demux " << row.demux);
    in_child([&] {
      ZOT_Active_Object_Map map(
          row.policy, UNIQUE, TRANSIENT,
          parameters(row.reactivation, row.hint, row.demux));
      zot_test::Map_Servant servant;
      Entry *entry = activate(map, row.policy, &servant);
      ASSERT_NE(nullptr, entry);
      EXPECT_EQ(row.user_id, octets(entry->user_id_));
      EXPECT_EQ(row.system_id, system_id(map, *entry));
      EXPECT_EQ(row.size, ZOT_Active_Object_Map::system_id_size());
      // Closes the circle: the literal bytes of the row, not just the generated ones, must lead
      // back to the servant.
      EXPECT_EQ(&servant, lookup(map, row.system_id));
    });
  }
}

TEST(Active_Object_Map, DefaultsGiveCounterIdsBehindTheHint) {
  in_child([] {
    ZOT_Active_Object_Map map(SYSTEM_ID, UNIQUE, TRANSIENT, Parameters());
    EXPECT_TRUE(map.using_active_maps());
    zot_test::Map_Servant a, b;
    Entry *first = activate(map, SYSTEM_ID, &a);
    Entry *second = activate(map, SYSTEM_ID, &b);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(counter_1, octets(first->user_id_));
    EXPECT_EQ((Octets{2, 0, 0, 0}), octets(second->user_id_));
    const Octets sid = system_id(map, *second);
    ASSERT_EQ(12u, sid.size());
    // The slot key fills bytes 0 to 7, so the second object's counter starts at byte 8.
    EXPECT_EQ((Octets{2, 0, 0, 0}), Octets(sid.begin() + 8, sid.end()));
    EXPECT_EQ(12u, ZOT_Active_Object_Map::system_id_size());
    EXPECT_EQ(&b, lookup(map, sid));
    CORBA::OctetSeq *copy = nullptr;
    CORBA::Short priority = 0;
    // Goes from the servant back to its id without an entry at hand. The sequence is allocated for
    // the caller, and the priority is the -1 that activate() passed.
    ASSERT_EQ(0, map.id_uniqueness_strategy().find_system_id_using_servant(
                     &a, copy, priority));
    EXPECT_EQ(system_id(map, *first), octets(*copy));
    EXPECT_EQ(-1, priority);
    delete copy;
  });
}

// A persistent id may come from an earlier run whose slot now holds
// another object: the user id decides. A transient id of a reused slot
// misses the hint (generation) and also goes by its user id.
TEST(Active_Object_Map, HintThatNamesAnotherEntryFallsBackToTheUserId) {
  in_child([] {
    ZOT_Active_Object_Map persistent(USER_ID, UNIQUE, PERSISTENT, Parameters());
    zot_test::Map_Servant a, b;
    ASSERT_TRUE(activate(persistent, USER_ID, &a, {'A'}));
    ASSERT_TRUE(activate(persistent, USER_ID, &b, {'B'}));
    // 'A' took slot 0, so this hint names A's entry while the user id says 'B'. The persistent
    // strategy compares the two and falls back to the user id map, which finds b. 'C' is in
    // neither place and gives nothing.
    EXPECT_EQ(&b, lookup(persistent, cat(slot_0_1, {'B'})));
    EXPECT_EQ(&a, lookup(persistent, cat(slot_0_1, {'A'})));
    EXPECT_EQ(nullptr, lookup(persistent, cat(slot_0_1, {'C'})));

    // Both servants are still bound in the first map. Uniqueness holds within one map, so they can
    // be bound again here.
    ZOT_Active_Object_Map transient(USER_ID, UNIQUE, TRANSIENT, Parameters());
    ASSERT_TRUE(activate(transient, USER_ID, &a, {'A'}));
    ASSERT_EQ(
        0, transient.id_uniqueness_strategy().unbind_using_user_id(seq({'A'})));
    ASSERT_TRUE(activate(transient, USER_ID, &b, {'B'})); // slot 0 again
    ASSERT_TRUE(activate(transient, USER_ID, &a, {'A'})); // slot 1
    // Slot 0 was freed and reused, which raised its generation to 2. The hint with generation 1 is
    // stale, so the user id leads to A's new entry in slot 1.
    EXPECT_EQ(&a, lookup(transient, cat(slot_0_1, {'A'})));
    EXPECT_EQ(&b, lookup(transient, {0, 0, 0, 0, 2, 0, 0, 0, 'B'}));
    // The transient strategy trusts a live hint.
    EXPECT_EQ(&b, lookup(transient, {0, 0, 0, 0, 2, 0, 0, 0, 'A'}));
  });
}

// Entry counts of the three maps a binding can touch, taken before and after a call to show that
// nothing was left behind.
struct Sizes {
  size_t user_ids, servants, hints;
  bool operator==(const Sizes &o) const {
    return user_ids == o.user_ids && servants == o.servants && hints == o.hints;
  }
};
// Lets a failed comparison print the counts, for example 1/1/1.
std::ostream &operator<<(std::ostream &os, const Sizes &s) {
  return os << s.user_ids << "/" << s.servants << "/" << s.hints;
}
Sizes sizes(ZOT_Active_Object_Map &map) {
  // Works only for a map with hints and unique ids. Without hints the reference cast throws, and a
  // map with multiple ids has no servant map.
  auto &hint = dynamic_cast<ZOT_Active_Hint_Strategy &>(map.id_hint_strategy());
  return {map.user_id_map().current_size(), map.servant_map()->current_size(),
          hint.system_id_map().current_size()};
}

TEST(Active_Object_Map, ServantBoundTwiceUnderUniqueIdChangesNothing) {
  in_child([] {
    ZOT_Active_Object_Map map(USER_ID, UNIQUE, TRANSIENT, Parameters());
    zot_test::Map_Servant s;
    Entry *a = activate(map, USER_ID, &s, {'A'});
    ASSERT_TRUE(a);
    // A reference-only binding, then the bound servant offered for it.
    Entry *b = nullptr;
    // A null servant makes an entry for 'B' that has a priority but nothing to call yet.
    ASSERT_EQ(0, map.id_uniqueness_strategy().bind_using_user_id(
                     nullptr, seq({'B'}), 5, b));
    const Sizes before = sizes(map);
    Entry *entry = nullptr;
    // The servant is offered under its own id, under the reference-only id and under a new one.
    // Each call returns 1, and the new id 'C' must not stay in any of the maps.
    EXPECT_EQ(1, map.id_uniqueness_strategy().bind_using_user_id(&s, seq({'A'}),
                                                                 -1, entry));
    EXPECT_EQ(1, map.id_uniqueness_strategy().bind_using_user_id(&s, seq({'B'}),
                                                                 -1, entry));
    EXPECT_EQ(nullptr, b->servant_);
    EXPECT_EQ(1, map.id_uniqueness_strategy().bind_using_user_id(&s, seq({'C'}),
                                                                 -1, entry));
    EXPECT_EQ(before, sizes(map));
    EXPECT_EQ(&s, a->servant_);

    // A new servant fills the reference-only entry; its priority stays.
    zot_test::Map_Servant t;
    ASSERT_EQ(0, map.id_uniqueness_strategy().bind_using_user_id(&t, seq({'B'}),
                                                                 9, entry));
    EXPECT_EQ(b, entry);
    // The entry made for the reference is kept and filled, so pointers to it stay good. Its 5 wins
    // over the 9 passed with the servant.
    EXPECT_EQ(&t, b->servant_);
    EXPECT_EQ(5, b->priority_);
  });
}

TEST(Active_Object_Map, GeneratedIdForABoundServantUnwinds) {
  in_child([] {
    ZOT_Active_Object_Map map(SYSTEM_ID, UNIQUE, TRANSIENT, Parameters());
    zot_test::Map_Servant s;
    ASSERT_TRUE(activate(map, SYSTEM_ID, &s));
    const Sizes before = sizes(map);
    Entry *entry = reinterpret_cast<Entry *>(1);
    // Generating an id can claim a slot before the servant turns out to be bound. The result must
    // be 1 with a null entry, and the counts must match those from before, or each refused call
    // would leak a slot.
    EXPECT_EQ(1,
              map.id_assignment_strategy().bind_using_system_id(&s, -1, entry));
    EXPECT_EQ(nullptr, entry);
    EXPECT_EQ(before, sizes(map));
  });
}

TEST(Active_Object_Map, UnbindEmptiesEveryMap) {
  in_child([] {
    ZOT_Active_Object_Map map(USER_ID, UNIQUE, TRANSIENT, Parameters());
    zot_test::Map_Servant s;
    ASSERT_TRUE(activate(map, USER_ID, &s));
    EXPECT_EQ((Sizes{1, 1, 1}), sizes(map));
    EXPECT_EQ(0,
              map.id_uniqueness_strategy().unbind_using_user_id(seq(user_ab)));
    EXPECT_EQ((Sizes{0, 0, 0}), sizes(map));
    // The id is gone by now, so a second unbind reports -1.
    EXPECT_EQ(-1,
              map.id_uniqueness_strategy().unbind_using_user_id(seq(user_ab)));
    bool deactivated = false;
    // 0 means that the servant was looked for and not found, unlike the -1 of a map that keeps no
    // servants.
    EXPECT_EQ(0,
              map.id_uniqueness_strategy().is_servant_in_map(&s, deactivated));
  });
}

TEST(Active_Object_Map, MultipleIdHasNoServantMap) {
  in_child([] {
    ZOT_Active_Object_Map map(SYSTEM_ID, MULTIPLE, TRANSIENT, Parameters());
    EXPECT_EQ(nullptr, map.servant_map());
    zot_test::Map_Servant s, other;
    Entry *first = activate(map, SYSTEM_ID, &s);
    // The same servant gets two entries with different ids, which the unique policy would refuse.
    ASSERT_TRUE(first && activate(map, SYSTEM_ID, &s));
    auto &ids = map.id_uniqueness_strategy();
    bool deactivated = false;
    // Without a servant map the question cannot be answered, so the result is -1 and the flag
    // keeps its value.
    EXPECT_EQ(-1, ids.is_servant_in_map(&s, deactivated));
    EXPECT_FALSE(deactivated);
    CORBA::OctetSeq *id = nullptr;
    EXPECT_EQ(-1, ids.find_user_id_using_servant(&s, id));
    first->deactivated_ = true;
    // The servant has two entries and the one marked deactivated does not count, which leaves 2 -
    // 1 = 1.
    EXPECT_EQ(1, ids.remaining_activations(&s));
    EXPECT_EQ(0, ids.remaining_activations(&other));
  });
}

// The default maps of a POA start with 64 buckets and grow with its
// objects: user ids and servants stay found in constant time.
TEST(Active_Object_Map, MapsGrowWithTheirObjects) {
  for (Policy policy : {SYSTEM_ID, USER_ID}) {
    SCOPED_TRACE(policy);
    in_child([policy] {
      ZOT_Active_Object_Map map(policy, UNIQUE, TRANSIENT, Parameters());
      const size_t count = 3000;
      // Sized once and never grown, because the map keeps the addresses of these servants.
      std::vector<zot_test::Map_Servant> servants(count);
      std::vector<Octets> system_ids;
      for (size_t i = 0; i < count; ++i) {
        // Used for USER_ID only; activate() ignores the name when the id is generated.
        const std::string name = "object-" + std::to_string(i);
        Entry *entry = activate(map, policy, &servants[i],
                                Octets(name.begin(), name.end()));
        ASSERT_TRUE(entry);
        system_ids.push_back(system_id(map, *entry));
      }
      EXPECT_EQ(count, map.user_id_map().current_size());
      // At least as many buckets as entries means an average of at most one entry in each.
      EXPECT_GE(map.user_id_map().total_size(), count);
      EXPECT_GE(map.servant_map()->total_size(), count);
      // Looks everything up only after the last bind, so ids handed out before a growth are shown
      // to survive it.
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(&servants[i], lookup(map, system_ids[i])) << i;
        bool deactivated = false;
        ASSERT_EQ(1, map.id_uniqueness_strategy().is_servant_in_map(
                         &servants[i], deactivated));
      }
    });
  }
}

TEST(Active_Object_Map, UserIdInMapTellsReferenceOnlyBindings) {
  in_child([] {
    ZOT_Active_Object_Map map(USER_ID, UNIQUE, TRANSIENT, Parameters());
    Entry *entry = nullptr;
    ASSERT_EQ(0, map.id_uniqueness_strategy().bind_using_user_id(
                     nullptr, seq({'R'}), 5, entry));
    zot_test::Map_Servant s;
    Entry *live = activate(map, USER_ID, &s, {'L'});
    // 'R' has no servant, so it is not in the map, and asking with 3 instead of its 5 is a
    // mismatch. 'L' was bound with -1, yet 3 still matches, because the priority of an entry with
    // a servant is not compared. The unknown 'X' has nothing to disagree with, so it matches too.
    struct Case {
      Octets id;
      CORBA::Short priority;
      bool deactivate, in_map, match, deactivated;
    } const cases[] = {
        {{'R'}, 3, false, false, false, false},
        {{'R'}, 5, false, false, true, false},
        {{'L'}, 3, false, true, true, false},
        {{'L'}, 3, true, true, true, true},
        {{'X'}, 3, false, false, true, false},
    };
    for (const Case &c : cases) {
      // The rows share one entry, so the flag is set anew for each of them.
      live->deactivated_ = c.deactivate;
      // Both start at the opposite of what some row expects, so such a row passes only if the call
      // writes them.
      bool match = true, deactivated = false;
      EXPECT_EQ(c.in_map, map.is_user_id_in_map(seq(c.id), c.priority, match,
                                                deactivated));
      EXPECT_EQ(c.match, match);
      EXPECT_EQ(c.deactivated, deactivated);
    }
  });
}

// Ids come from clients' object keys: short ones, indexes past the slots
// or of free slots, and stale generations find nothing and read nothing
// outside the id (ASan watches the exact-size copies).
TEST(Active_Object_Map, HostileSystemIdsFindNothing) {
  in_child([] {
    for (int persistent : {TRANSIENT, PERSISTENT}) {
      ZOT_Active_Object_Map map(USER_ID, UNIQUE, persistent, Parameters());
      zot_test::Map_Servant s;
      ASSERT_TRUE(activate(map, USER_ID, &s, {'A'}));
      ASSERT_EQ(0,
                map.id_uniqueness_strategy().unbind_using_user_id(seq({'A'})));
      // Takes the slot that 'A' just gave up, now in generation 2, which makes the last id below a
      // stale one.
      ASSERT_TRUE(activate(map, USER_ID, &s, {'B'}));
      // The first three ids are too short for a slot key, the third by a single byte. The next
      // ones name slots out of range or not in use, and the last has an old generation. The long
      // ones end in 'A', which is no longer bound, so falling back to the user id finds nothing
      // either.
      const Octets cases[] = {
          {},
          {0},
          {0, 0, 0, 0, 2, 0, 0},
          {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'A'},
          {64, 0, 0, 0, 1, 0, 0, 0, 'A'},
          {0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 'A'},
          {1, 0, 0, 0, 0, 0, 0, 0, 'A'},
          {0, 0, 0, 0, 1, 0, 0, 0, 'A'},
      };
      for (const Octets &id : cases) {
        SCOPED_TRACE(id.size());
        EXPECT_EQ(nullptr, lookup(map, id));
      }
    }
  });
  // System ids that are the slot key alone (no reactivation): a layout of
  // its own, in a process of its own.
  in_child([] {
    ZOT_Active_Object_Map map(SYSTEM_ID, UNIQUE, PERSISTENT,
                              parameters(false, true));
    zot_test::Map_Servant s;
    ASSERT_TRUE(activate(map, SYSTEM_ID, &s));
    // The key is the whole id here, so slot and generation must both be right: slot 9 was never
    // used, and slot 0 has not reached generation 2.
    for (const Octets &id :
         {Octets{}, Octets{0, 0, 0}, Octets{0, 0, 0, 0, 1, 0, 0},
          Octets{9, 0, 0, 0, 1, 0, 0, 0}, Octets{0, 0, 0, 0, 2, 0, 0, 0}}) {
      SCOPED_TRACE(id.size());
      EXPECT_EQ(nullptr, lookup(map, id));
    }
    // The valid key still works after all the bad ones.
    EXPECT_EQ(&s, lookup(map, slot_0_1));
  });
}

TEST(Active_Object_Map, LaterMapFollowsTheFirstMapsLayout) {
  in_child([] {
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    // Fixes the layout for this process: slot key plus counter, 12 bytes.
    ZOT_Active_Object_Map first(SYSTEM_ID, UNIQUE, PERSISTENT, Parameters());
    for (const Parameters &p :
         {parameters(false, true), parameters(false, false, 0)}) {
      ZOT_Active_Object_Map later(SYSTEM_ID, UNIQUE, PERSISTENT, p);
      zot_test::Map_Servant s;
      Entry *entry = activate(later, SYSTEM_ID, &s);
      ASSERT_TRUE(entry);
      // In a process of their own these options would give 8 and 4 bytes, as in id_rows. Here both
      // maps have to keep to the 12 of the first one.
      EXPECT_EQ(12u, system_id(later, *entry).size());
    }
    size_t warnings = 0;
    for (const std::string &text : capture.texts)
      warnings += text.find("-ORBActiveHintInIds") != std::string::npos;
    // Two later maps ask for another layout, but only one warning is logged.
    EXPECT_EQ(1u, warnings);
  });
}

// Two ORBs opening their first POAs at once: one layout wins, and both
// maps make ids of its size.
TEST(Active_Object_Map, FirstMapsOnTwoThreadsAgreeOnTheSize) {
  in_child([] {
    size_t made[2] = {};
    // Each thread writes only its own element of made, so no lock is needed. A failed bind leaves
    // a 0 there, which fails the comparisons below.
    auto open = [&made](int i, Parameters p) {
      ZOT_Active_Object_Map map(SYSTEM_ID, UNIQUE, PERSISTENT, p);
      zot_test::Map_Servant s;
      Entry *entry = nullptr;
      if (map.id_assignment_strategy().bind_using_system_id(&s, -1, entry) == 0)
        made[i] = system_id(map, *entry).size();
    };
    std::thread a(open, 0, Parameters());
    std::thread b(open, 1, parameters(false, true));
    a.join();
    b.join();
    const size_t size = ZOT_Active_Object_Map::system_id_size();
    // The default options ask for 12 bytes and the others for 8. Either thread may come first, so
    // both sizes are right, provided that the two maps agree on one.
    EXPECT_TRUE(size == 12 || size == 8);
    EXPECT_EQ(size, made[0]);
    EXPECT_EQ(size, made[1]);
  });
}

TEST(Active_Object_Map, DebugLinesShowIdsInHex) {
  in_child([] {
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    // The level is global, but the child process ends with this test, so it need not be put back.
    ZOT_debug_level = 8;
    ZOT_Active_Object_Map map(USER_ID, UNIQUE, TRANSIENT, Parameters());
    zot_test::Map_Servant s("IDL:Test/Hex:1.0");
    ASSERT_TRUE(activate(map, USER_ID, &s, {0x41, 0x42}));
    // With no servant and an empty id the line must still be logged, showing 0x with no digits
    // after it.
    ASSERT_TRUE(activate(map, USER_ID, nullptr, {}));
    ASSERT_EQ(0, map.id_uniqueness_strategy().unbind_using_user_id(
                     seq({0x41, 0x42})));
    // One below the level that logs: this bind adds no line, so the count stays at three, two
    // binds and one unbind.
    ZOT_debug_level = 7;
    ASSERT_TRUE(activate(map, USER_ID, nullptr, {0x0A}));
    ASSERT_EQ(3u, capture.texts.size());
    EXPECT_NE(std::string::npos,
              capture.texts[0].find("ZOT_Unique_Id_Strategy::bind_using_user_"
                                    "id: type=IDL:Test/Hex:1.0, id=0x4142\n"));
    EXPECT_NE(std::string::npos, capture.texts[1].find(", id=0x\n"));
    EXPECT_NE(std::string::npos,
              capture.texts[2].find(
                  "ZOT_Unique_Id_Strategy::unbind_using_user_id: id=0x4142\n"));
  });
}

// A map of size 0 has containers without room: binds fail, walks end.
TEST(Active_Object_Map, SizeZeroBindsNothing) {
  for (CORBA::Long demux : {0, 1, 2}) {
    SCOPED_TRACE(demux);
    in_child([demux] {
      Parameters p = parameters(false, false, demux);
      p.active_object_map_size_ = 0;
      // Switches the servant lookup option as well: 0 for demux 0 and 2, and 1 for demux 1.
      p.reverse_object_lookup_strategy_for_unique_id_policy_ = demux & 1;
      ZOT_Active_Object_Map map(SYSTEM_ID, UNIQUE, TRANSIENT, p);
      zot_test::Map_Servant s;
      // Non-null at first, so the null expected below must come from the failed bind.
      Entry *entry = reinterpret_cast<Entry *>(1);
      EXPECT_EQ(
          -1, map.id_assignment_strategy().bind_using_system_id(&s, -1, entry));
      EXPECT_EQ(nullptr, entry);
      // The key is well formed, but there is no slot 0 for it to name.
      EXPECT_EQ(nullptr, lookup(map, slot_0_1));
      EXPECT_EQ(map.user_id_map().end(), map.user_id_map().begin());
    });
  }
}

} // namespace
