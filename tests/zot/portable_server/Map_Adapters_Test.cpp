/*
 * Runs the same checks over twelve map adapters of three kinds: linear, hash and active. Linear
 * and hash maps store the key the caller gives, while active maps make their own key and refuse a
 * plain bind. The fixture's bind hides that difference, and the tests read the flags active and
 * hash where the expected results differ. Keys and values are made from small numbers, so that any
 * entry can be named again later. Two further suites reuse the fixture for what holds only for
 * active maps or only for hash maps.
 */
#include "zot/portable_server/Map_Instances.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Keys and values by number. Values are pointers the maps never follow.
template <class M> struct Map_Traits;

// Left undefined, so a map with another key type fails to compile until a maker is written for it.
template <class KEY> struct Key_Maker;
template <> struct Key_Maker<CORBA::OctetSeq> {
  // Five octets, 'k' and then the number in host order, so different numbers give different keys
  // of equal length.
  static CORBA::OctetSeq make(unsigned i) {
    CORBA::OctetSeq key;
    key.length(1 + sizeof i);
    key[0] = 'k';
    std::memcpy(key.get_buffer() + 1, &i, sizeof i);
    return key;
  }
};
template <> struct Key_Maker<ZOT_ServantBase *> {
  // Made-up addresses 16 bytes apart, spaced like aligned servants. They are compared and hashed,
  // never followed.
  static ZOT_ServantBase *make(unsigned i) {
    return reinterpret_cast<ZOT_ServantBase *>(uintptr_t{0x10000} + 16u * i);
  }
};

// True only for the active map adapter itself, whatever its key adapter; a class derived from it
// would not match.
template <class T> struct Is_Active : std::false_type {};
template <class K, class V, class A>
struct Is_Active<QEL_Active_Map_Manager_Adapter<K, V, A>> : std::true_type {};
template <class T> struct Is_Hash : std::false_type {};
template <class K, class V, class H, class C, class G>
struct Is_Hash<QEL_Hash_Map_Manager_Ex_Adapter<K, V, H, C, G>>
    : std::true_type {};

template <class M> class Map_Adapters : public ::testing::Test {
protected:
  typedef typename M::key_type KEY;
  typedef typename M::mapped_type VALUE;
  // A compile-time constant, so a test can use it in if constexpr to leave out code that does not
  // compile for servant pointer keys.
  static constexpr bool active = Is_Active<M>::value;
  static constexpr bool hash = Is_Hash<M>::value;

  // No number gives a null pointer, so a result that is still null was never written.
  static VALUE value(unsigned i) {
    return reinterpret_cast<VALUE>(uintptr_t{0x200000} + 16u * i);
  }

  // Binds value(i) and gives back the key that finds it: key i for the
  // maps that take the caller's keys, the stored key for active maps.
  static KEY bind(M &map, unsigned i) {
    KEY key = Key_Maker<KEY>::make(i);
    // An active map overwrites key with the one it has made, so the number i survives only in the
    // value. The other maps leave key as it was.
    EXPECT_EQ(0, active ? map.bind_modify_key(value(i), key)
                        : map.bind(key, value(i)));
    return key;
  }

  static std::vector<VALUE> forward(M &map) {
    std::vector<VALUE> out;
    for (auto i = map.begin(); i != map.end(); ++i)
      out.push_back((*i).second());
    return out;
  }
  // Uses the map's own reverse iterators and not a reversed forward walk, so the two can be
  // checked against each other.
  static std::vector<VALUE> reverse(M &map) {
    std::vector<VALUE> out;
    for (auto i = map.rbegin(); i != map.rend(); ++i)
      out.push_back((*i).second());
    return out;
  }
};

typedef ::testing::Types<
    ZOT_User_Id_Linear_Map, ZOT_User_Id_Hash_Map, ZOT_User_Id_Active_Map,
    ZOT_System_Id_Active_Map, ZOT_Servant_Linear_Map, ZOT_Servant_Hash_Map,
    ZOT_Persistent_POA_Name_Linear_Map, ZOT_Persistent_POA_Name_Hash_Map,
    ZOT_Transient_POA_Linear_Map, ZOT_Transient_POA_Hash_Map,
    ZOT_Transient_POA_Active_Map, ZOT_Persistent_POA_Name_Active_Map>
    All_Maps;
TYPED_TEST_SUITE(Map_Adapters, All_Maps);

TYPED_TEST(Map_Adapters, SecondBindKeepsTheFirstValue) {
  TypeParam map(8);
  const auto key = this->bind(map, 1);
  typename TestFixture::VALUE found = nullptr;
  // A successful call need not clear errno, so an old value could otherwise pass for the expected
  // one.
  errno = 0;
  if (this->active) {
    EXPECT_EQ(-1, map.bind(key, this->value(2)));
    EXPECT_EQ(EOPNOTSUPP, errno);
  } else {
    // The result 1 tells "already bound" apart from 0 for a new binding and -1 for failure.
    EXPECT_EQ(1, map.bind(key, this->value(2)));
  }
  EXPECT_EQ(0, map.find(key, found));
  EXPECT_EQ(this->value(1), found);
  EXPECT_EQ(1u, map.current_size());
}

TYPED_TEST(Map_Adapters, TrybindGivesBackTheBoundValue) {
  TypeParam map(8);
  auto key = Key_Maker<typename TestFixture::KEY>::make(1);
  auto value = this->value(1);
  errno = 0;
  if (this->active) {
    EXPECT_EQ(-1, map.trybind(key, value));
    EXPECT_EQ(EOPNOTSUPP, errno);
    errno = 0;
    EXPECT_EQ(-1, map.create_key(key));
    EXPECT_EQ(EOPNOTSUPP, errno);
    EXPECT_EQ(0u, map.current_size());
    // The rest needs a trybind that binds, which active maps do not offer.
    return;
  }
  EXPECT_EQ(0, map.trybind(key, value));
  value = this->value(2);
  // The value goes in as value(2) and must come back as value(1), the one already bound.
  EXPECT_EQ(1, map.trybind(key, value));
  EXPECT_EQ(this->value(1), value);
}

TYPED_TEST(Map_Adapters, RebindReplacesAndBindsOnlyWhereItMay) {
  TypeParam map(8);
  const auto key = this->bind(map, 1);
  typename TestFixture::VALUE old_value = nullptr;
  typename TestFixture::KEY old_key{};
  // Linear and hash maps return 1 for a replaced binding and 0 for a new one. An active map can
  // only replace, and returns 0 for that.
  EXPECT_EQ(this->active ? 0 : 1,
            map.rebind(key, this->value(2), old_key, old_value));
  EXPECT_EQ(this->value(1), old_value);
  EXPECT_TRUE(QEL_Equal_To<typename TestFixture::KEY>()(key, old_key));
  typename TestFixture::VALUE found = nullptr;
  EXPECT_EQ(0, map.find(key, found));
  EXPECT_EQ(this->value(2), found);

  // A key nobody bound: the active map never binds it.
  auto missing = Key_Maker<typename TestFixture::KEY>::make(9);
  // Gives an active map a key of the proper length that names slot 5, within the eight slots but
  // never bound. The refusal is then due to the slot and not to a short key.
  if constexpr (TestFixture::active) {
    missing.length(8);
    QEL_Active_Map_Manager_Key(5, 1).encode(missing.get_buffer());
  }
  EXPECT_EQ(this->active ? -1 : 0, map.rebind(missing, this->value(9)));
  // The linear and hash maps have bound the missing key as a second entry; the active map still
  // has its one.
  EXPECT_EQ(this->active ? 1u : 2u, map.current_size());
}

TYPED_TEST(Map_Adapters, UnboundKeyMissesAfterItsSlotIsReused) {
  TypeParam map(8);
  const auto first = this->bind(map, 1);
  typename TestFixture::VALUE found = nullptr;
  ASSERT_EQ(0, map.unbind(first, found));
  EXPECT_EQ(this->value(1), found);
  errno = 0;
  EXPECT_EQ(-1, map.find(first));
  if (this->hash) {
    EXPECT_EQ(ENOENT, errno);
  }
  EXPECT_EQ(-1, map.unbind(first));
  // The next binding takes the same slot (the freed one is reused first).
  const auto second = this->bind(map, 2);
  if constexpr (TestFixture::active) {
    // The first four octets hold the slot index. Their being equal shows that the slot was reused,
    // so the old key misses below because of its remaining octets.
    EXPECT_EQ(0, std::memcmp(first.get_buffer(), second.get_buffer(), 4));
  }
  EXPECT_EQ(-1, map.find(first));
  // The stale key must miss without disturbing the new binding in the same slot.
  EXPECT_EQ(0, map.find(second, found));
  EXPECT_EQ(this->value(2), found);
}

// Slot keys come from clients: an index at or past the slot count, and a
// free or never used slot, miss.
template <class M> class Active_Map_Adapters : public Map_Adapters<M> {};
typedef ::testing::Types<ZOT_User_Id_Active_Map, ZOT_System_Id_Active_Map,
                         ZOT_Transient_POA_Active_Map,
                         ZOT_Persistent_POA_Name_Active_Map>
    Active_Maps;
TYPED_TEST_SUITE(Active_Map_Adapters, Active_Maps);

TYPED_TEST(Active_Map_Adapters, ForeignSlotKeysMiss) {
  TypeParam map(4);
  auto key = this->bind(map, 1);
  // The map has slots 0 to 3. Indexes 4 and 5 lie just past the end, the huge ones would turn
  // negative or wrap in careless arithmetic, and 1 is in range but has never been bound.
  for (uint32_t index : {4u, 5u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu, 1u}) {
    SCOPED_TRACE(index);
    auto foreign = key;
    // Overwrites only the slot key in front; whatever the map keeps behind it stays as in the real
    // key.
    QEL_Active_Map_Manager_Key(index, 1).encode(foreign.get_buffer());
    EXPECT_EQ(-1, map.find(foreign));
    EXPECT_EQ(-1, map.unbind(foreign));
  }
  // None of the refused unbinds may have touched the one real binding.
  EXPECT_EQ(0, map.find(key));
}

// Linear and active maps grow as the map manager does; hash maps double
// their buckets once the bindings outnumber them.
TYPED_TEST(Map_Adapters, GrowsWhenFull) {
  // The growth of linear and active maps: 64 doubles to 128, while 65536 gains only half as much
  // again, 32768, to reach 98304.
  struct Case {
    unsigned size, grown;
  } const cases[] = {{64, 128}, {65536, 98304}};
  for (const Case &c : cases) {
    // A linear map searches every binding: filling 65536 of them takes
    // minutes. The map manager's own suite covers its large step.
    if (c.size > 64 && !this->active && !this->hash)
      continue;
    TypeParam map(c.size);
    for (unsigned i = 0; i < c.size; ++i)
      this->bind(map, i);
    EXPECT_EQ(c.size, map.total_size());
    // Exactly full up to here without growing; this one binding too many sets off the growth.
    this->bind(map, c.size);
    EXPECT_EQ(c.size + 1, map.current_size());
    // A hash map doubles at either size, so 65536 becomes 131072 where an active map stops at
    // 98304.
    EXPECT_EQ(this->hash ? 2 * c.size : c.grown, map.total_size());
  }
}

// Linear and active maps: newest first, reverse oldest first. A hash map
// goes bucket by bucket: reverse is forward backwards.
TYPED_TEST(Map_Adapters, IteratesInBothOrders) {
  TypeParam map(4);
  ASSERT_EQ(0, map.open(4));
  EXPECT_EQ(map.end(), map.begin());
  EXPECT_EQ(map.rend(), map.rbegin());
  // The numbers are bound in the order 1, 0, 2, 3 and 1 is taken out again, leaving 3, 2, 0 from
  // newest to oldest. Four bindings just fit, so the map does not grow in between.
  const auto middle = this->bind(map, 1);
  this->bind(map, 0);
  this->bind(map, 2);
  this->bind(map, 3);
  ASSERT_EQ(0, map.unbind(middle));
  const auto v = [this](unsigned i) { return this->value(i); };
  const auto forward = this->forward(map);
  if (this->hash) {
    EXPECT_TRUE(std::is_permutation(
        forward.begin(), forward.end(),
        std::vector<typename TestFixture::VALUE>{v(3), v(2), v(0)}.begin()));
  } else {
    EXPECT_EQ((std::vector<typename TestFixture::VALUE>{v(3), v(2), v(0)}),
              forward);
  }
  // The checks below index up to forward[2], so the test has to stop here if an entry is missing.
  ASSERT_EQ(3u, forward.size());
  EXPECT_EQ((std::vector<typename TestFixture::VALUE>(forward.rbegin(),
                                                      forward.rend())),
            this->reverse(map));

  // Back from the end, and a copy stands where its original does.
  auto i = map.end();
  // Stepping back from the end must land on the last entry, which end() alone does not refer to.
  --i;
  EXPECT_EQ(forward[2], (*i).second());
  auto copy = i;
  // Only the copy moves. Had the two shared their position, i would have moved as well and the
  // comparison below would prove nothing about cloning.
  --copy;
  EXPECT_EQ(forward[1], (*copy).second());
  ++copy;
  EXPECT_EQ(i, copy);
  auto r = map.rend();
  // One step back from the reverse end is the first entry of the forward walk.
  --r;
  EXPECT_EQ(forward[0], (*r).second());
  EXPECT_TRUE(map.begin().impl()->compare(*map.begin().impl()));
  EXPECT_FALSE(map.begin().impl()->compare(*i.impl()));
  // An iterator implementation unrelated to the map's own. The overrides are there so that it can
  // be instantiated; it serves only as the argument of compare.
  struct Other : QEL_Iterator_Impl<typename TypeParam::value_type> {
    Other *clone() const override { return nullptr; }
    bool compare(const QEL_Iterator_Impl<typename TypeParam::value_type> &)
        const override {
      return false;
    }
    typename TypeParam::value_type dereference() const override { throw 0; }
    void plus_plus() override {}
    void minus_minus() override {}
  } other;
  // Comparing with a foreign implementation throws instead of answering false, so mixing iterators
  // of different kinds does not go unnoticed.
  EXPECT_THROW(i.impl()->compare(other), std::bad_cast);
}

// Hash maps keep no more bindings than buckets, whichever operation adds
// them, and every binding survives the moves to bigger tables.
template <class M> class Hash_Map_Adapters : public Map_Adapters<M> {};
typedef ::testing::Types<ZOT_User_Id_Hash_Map, ZOT_Servant_Hash_Map,
                         ZOT_Persistent_POA_Name_Hash_Map,
                         ZOT_Transient_POA_Hash_Map>
    Hash_Maps;
TYPED_TEST_SUITE(Hash_Map_Adapters, Hash_Maps);

TYPED_TEST(Hash_Map_Adapters, BucketsFollowTheBindings) {
  typedef typename TestFixture::KEY KEY;
  typedef typename TestFixture::VALUE VALUE;
  const unsigned count = 5000;
  TypeParam map(64);
  // Counts the steps at which bindings outnumbered buckets and checks the sum once, instead of
  // reporting up to 5000 separate failures.
  unsigned crowded = 0;
  for (unsigned i = 0; i < count; ++i) {
    const KEY key = Key_Maker<KEY>::make(i);
    VALUE value = this->value(i);
    // Takes the three adding operations in turn, so growth is reached through each of them and not
    // through bind alone.
    switch (i % 3) {
    case 0:
      ASSERT_EQ(0, map.bind(key, value));
      break;
    case 1:
      ASSERT_EQ(0, map.rebind(key, value));
      break;
    default:
      ASSERT_EQ(0, map.trybind(key, value));
    }
    if (map.total_size() < map.current_size())
      ++crowded;
  }
  EXPECT_EQ(0u, crowded);
  EXPECT_EQ(count, map.current_size());
  // Doubling from 64 passes 4096 at binding 4097 and ends at 8192, which holds 5000 and stays
  // below 10000. Growing too eagerly would break this limit.
  EXPECT_LE(map.total_size(), 2u * count);

  std::vector<VALUE> walked = this->forward(map);
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(count, walked.size());
  // Once sorted, equal values would stand side by side. With the size also right, the walk has
  // visited each binding exactly once.
  EXPECT_EQ(walked.end(), std::adjacent_find(walked.begin(), walked.end()));
  // Removes the even numbers, so that the lookups below also show that unbinding leaves the other
  // entries of a bucket reachable.
  for (unsigned i = 0; i < count; i += 2)
    ASSERT_EQ(0, map.unbind(Key_Maker<KEY>::make(i)));
  for (unsigned i = 0; i < count; ++i) {
    VALUE found = nullptr;
    ASSERT_EQ(i % 2 ? 0 : -1, map.find(Key_Maker<KEY>::make(i), found)) << i;
    if (i % 2) {
      EXPECT_EQ(this->value(i), found);
    }
  }

  // Opened afresh, the map starts from the size given.
  ASSERT_EQ(0, map.open(8));
  // The table grown for 5000 bindings is gone; reopening does not keep its larger size.
  EXPECT_EQ(8u, map.total_size());
  EXPECT_EQ(0u, map.current_size());
}

TYPED_TEST(Map_Adapters, ZeroSizeIsRefusedAndLeavesNothingToWalk) {
  TypeParam map(4);
  // The map had four usable slots before this call. The refused open does not bring them back, so
  // the bind below fails too.
  EXPECT_EQ(-1, map.open(0));
  auto key = Key_Maker<typename TestFixture::KEY>::make(1);
  EXPECT_EQ(-1, this->active ? map.bind_modify_key(this->value(1), key)
                             : map.bind(key, this->value(1)));
  // Even in this state both walks must be empty rather than run over slots that are no longer
  // there.
  EXPECT_EQ(map.end(), map.begin());
  EXPECT_EQ(map.rend(), map.rbegin());
  EXPECT_EQ(0u, map.current_size());
}

} // namespace
