/*
 * Exercises a map that stores values in numbered slots and hands out a key, made of slot index and
 * generation, for each binding. A lookup hits only when the index names a bound slot and the
 * generation matches, so a key kept after its unbind cannot reach the slot's next value. The tests
 * follow keys through binding, reuse, growth and failed allocation, with the maps drawing memory
 * from the fixture's allocator.
 */
#include "qel/Active_Map_Manager.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "support/Counted_Item.h"

namespace {

typedef QEL_Active_Map_Manager<int> Map;
typedef QEL_Active_Map_Manager_Key Key;

class Active_Map_Manager : public qel_test::Counting_Allocator_Test {};

TEST(Active_Map_Manager_Key, DefaultNamesNoSlotAndEncodesInHostOrder) {
  const Key none;
  // The largest 32-bit index serves as the mark for no slot.
  EXPECT_EQ(0xFFFFFFFFu, none.slot_index());
  EXPECT_EQ(0u, none.slot_generation());

  unsigned char octets[8] = {};
  Key(3, 7).encode(octets);
  // Index first, then generation, four octets each with the low one first, as a little-endian host
  // stores them.
  const unsigned char expected[8] = {3, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(0, memcmp(expected, octets, 8));
  Key back;
  back.decode(octets);
  EXPECT_EQ(Key(3, 7), back);
}

TEST_F(Active_Map_Manager, BindHandsOutTheSlotKeyAndFindsByIt) {
  Map map(4, &alloc);
  Key a, b;
  ASSERT_EQ(0, map.bind(10, a));
  ASSERT_EQ(0, map.bind(20, b));
  // A slot's first binding has generation 1, so a key with generation 0 matches none of these
  // bindings.
  EXPECT_EQ(Key(0, 1), a);
  EXPECT_EQ(Key(1, 1), b);
  int value = 0;
  EXPECT_EQ(0, map.find(b, value));
  EXPECT_EQ(20, value);
  // Rebinding swaps the value but leaves the generation alone: `a` still finds its slot, now
  // holding 11.
  EXPECT_EQ(0, map.rebind(a, 11));
  EXPECT_EQ(0, map.find(a, value));
  EXPECT_EQ(11, value);
  EXPECT_EQ(2u, map.current_size());
}

// A reused slot raises its generation: the key of the binding that went
// misses, also for rebind and unbind, while the new one hits.
TEST_F(Active_Map_Manager, StaleKeyMissesAfterItsSlotIsReused) {
  Map map(4, &alloc);
  Key old_key, new_key;
  ASSERT_EQ(0, map.bind(1, old_key));
  int value = 0;
  ASSERT_EQ(0, map.unbind(old_key, value));
  EXPECT_EQ(1, value);
  errno = 0;
  EXPECT_EQ(-1, map.find(old_key));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, map.unbind(old_key));

  ASSERT_EQ(0, map.bind(2, new_key));
  EXPECT_EQ(old_key.slot_index(), new_key.slot_index());
  // The slot goes from generation 1 to 2, which is all that tells the two keys apart.
  EXPECT_EQ(old_key.slot_generation() + 1, new_key.slot_generation());
  EXPECT_EQ(-1, map.find(old_key));
  EXPECT_EQ(-1, map.rebind(old_key, 3));
  EXPECT_EQ(-1, map.unbind(old_key));
  EXPECT_EQ(0, map.find(new_key, value));
  EXPECT_EQ(2, value);
}

// Keys come from clients: any index at or past the slot count, a free
// slot's index and a wrong generation all miss without touching memory
// outside the array (ASan watches).
TEST_F(Active_Map_Manager, ForeignKeysMiss) {
  Map map(4, &alloc);
  Key bound;
  ASSERT_EQ(0, map.bind(1, bound));
  // The bound key is 0/1 in a map of four slots. The first four cases lie past the end, 1/0 and
  // 1/1 name a free slot, and 0/0 and 0/2 miss the bound slot's generation by one either way.
  const Key cases[] = {
      Key(),     Key(4, 1), Key(0x7FFFFFFF, 1), Key(0xFFFFFFFE, 0),
      Key(1, 0), Key(1, 1), Key(0, 0),          Key(0, 2)};
  for (const Key &key : cases) {
    SCOPED_TRACE(testing::Message()
                 << key.slot_index() << "/" << key.slot_generation());
    EXPECT_EQ(-1, map.find(key));
    EXPECT_EQ(-1, map.unbind(key));
  }
  EXPECT_EQ(1u, map.current_size());
}

// Growth as the map manager's: doubling below 65536 slots, else 32768 more;
// generations and bindings survive the move to the new array.
TEST_F(Active_Map_Manager, GrowsAndKeepsGenerations) {
  struct Case {
    size_t size, grown;
  } const cases[] = {{64, 128}, {65536, 98304}};
  for (const Case &c : cases) {
    Map map(c.size, &alloc);
    std::vector<Key> keys(c.size);
    Key reused;
    // Using slot 0 once beforehand lifts its generation to 2 when the loop fills it, so the growth
    // below has a generation other than the first to preserve.
    ASSERT_EQ(0, map.bind(-1, reused));
    ASSERT_EQ(0, map.unbind(reused));
    for (size_t i = 0; i < c.size; ++i)
      ASSERT_EQ(0, map.bind(static_cast<int>(i), keys[i]));
    // Filling every slot must not grow the map; only the next bind does.
    EXPECT_EQ(c.size, map.total_size());
    Key extra;
    ASSERT_EQ(0, map.bind(7, extra));
    EXPECT_EQ(c.grown, map.total_size());
    // The extra binding takes the first slot added: index 64 after growing from 64 to 128.
    EXPECT_EQ(c.size, extra.slot_index());
    EXPECT_EQ(2u, keys[0].slot_generation());
    EXPECT_EQ(-1, map.find(reused));
    int value = -1;
    EXPECT_EQ(0, map.find(keys[c.size - 1], value));
    EXPECT_EQ(static_cast<int>(c.size - 1), value);
  }
}

TEST_F(Active_Map_Manager, FailedGrowthBindsNothing) {
  Map map(1, &alloc);
  Key key;
  ASSERT_EQ(0, map.bind(1, key));
  // Set only after the single slot is filled, so that the allocation which fails is the one for
  // growth.
  alloc.fail_after(0);
  errno = 0;
  EXPECT_EQ(-1, map.bind(2, key));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(1u, map.current_size());
  EXPECT_EQ(1u, map.total_size());
}

TEST_F(Active_Map_Manager, IteratesNewestFirstAndReverseOldestFirst) {
  Map map(4, &alloc);
  Key keys[3];
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(0, map.bind(i, keys[i]));
  // Taking out the middle binding makes both directions step over a gap: 2 then 0 forward, 0 then
  // 2 in reverse.
  ASSERT_EQ(0, map.unbind(keys[1]));
  std::vector<int> forward, reverse;
  for (Map::iterator i = map.begin(); i != map.end(); ++i)
    forward.push_back(i->int_id_);
  for (Map::reverse_iterator i = map.rbegin(); i != map.rend(); ++i)
    reverse.push_back(i->int_id_);
  EXPECT_EQ((std::vector<int>{2, 0}), forward);
  EXPECT_EQ((std::vector<int>{0, 2}), reverse);
}

} // namespace
