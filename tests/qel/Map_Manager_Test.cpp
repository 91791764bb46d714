/*
 * Exercises a map that keeps its bindings in one array of slots, and pins down its return codes,
 * errno values, growth, slot reuse and release of values. The fixture's allocator counts the
 * blocks outstanding and can be told to refuse requests, so the tests see when an array is
 * allocated, freed or denied. Growth is watched through total_size(), and the order of the
 * occupied list through the iterators.
 */
#include "qel/Map_Manager.h"

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Null_Mutex.h"
#include "support/Counted_Item.h"

namespace {

typedef QEL_Map_Manager<int, int, QEL_Null_Mutex> Int_Map;

// Collects the keys in the order the iterators visit them, so a test can compare the list's order;
// forward and reverse iterators both fit.
template <class ITERATOR> std::vector<int> keys(ITERATOR i, ITERATOR end) {
  std::vector<int> out;
  for (; i != end; ++i)
    out.push_back(i->ext_id_);
  return out;
}

class Map_Manager : public qel_test::Counting_Allocator_Test {};

TEST_F(Map_Manager, BindFindRebindAndUnbindReportExactResults) {
  Int_Map map(4, &alloc);
  EXPECT_EQ(0, map.bind(1, 10));
  // A result of 1 means the key is taken, and the first value stays: the find below still gives
  // 10.
  EXPECT_EQ(1, map.bind(1, 11));
  int value = 0;
  EXPECT_EQ(0, map.find(1, value));
  EXPECT_EQ(10, value);

  int old_key = 0, old_value = 0;
  // Here 1 means a present key was replaced and its old pair handed back. For the absent key 2 the
  // result is 0 and the map gains an entry.
  EXPECT_EQ(1, map.rebind(1, 12, old_key, old_value));
  EXPECT_EQ(1, old_key);
  EXPECT_EQ(10, old_value);
  EXPECT_EQ(0, map.rebind(2, 20, old_value));
  EXPECT_EQ(2u, map.current_size());

  errno = 0;
  EXPECT_EQ(-1, map.find(3));
  EXPECT_EQ(ENOENT, errno);
  errno = 0;
  EXPECT_EQ(-1, map.unbind(3));
  EXPECT_EQ(ENOENT, errno);

  EXPECT_EQ(0, map.unbind(1, value));
  EXPECT_EQ(12, value);
  EXPECT_EQ(-1, map.find(1));
  EXPECT_EQ(1u, map.current_size());
}

// A value that counts its copies; moving it copies nothing.
struct Copy_Counted {
  // Shared by all instances and not reset, so a test compares differences.
  inline static int copies = 0;
  explicit Copy_Counted(int v = -1) : value(v) {}
  Copy_Counted(const Copy_Counted &other) : value(other.value) { ++copies; }
  Copy_Counted(Copy_Counted &&other) noexcept : value(other.value) {}
  Copy_Counted &operator=(const Copy_Counted &other) {
    value = other.value;
    ++copies;
    return *this;
  }
  Copy_Counted &operator=(Copy_Counted &&other) noexcept {
    value = other.value;
    return *this;
  }
  int value;
};

// Growing moves the bound slots into the new array: a binding that grows
// the map copies no more than one that does not.
TEST_F(Map_Manager, GrowingMovesTheSlots) {
  QEL_Map_Manager<int, Copy_Counted, QEL_Null_Mutex> map(2, &alloc);
  ASSERT_EQ(0, map.bind(1, Copy_Counted(10)));
  // The second binding fills the last of 2 slots and sets the cost of a binding without growth.
  // The third needs 4 slots; if growing copied the two bound values, its count would be higher.
  int before = Copy_Counted::copies;
  ASSERT_EQ(0, map.bind(2, Copy_Counted(20)));
  const int per_binding = Copy_Counted::copies - before;
  before = Copy_Counted::copies;
  ASSERT_EQ(0, map.bind(3, Copy_Counted(30)));
  EXPECT_EQ(4u, map.total_size());
  EXPECT_EQ(per_binding, Copy_Counted::copies - before);
  for (int key : {1, 2, 3}) {
    Copy_Counted found;
    ASSERT_EQ(0, map.find(key, found));
    EXPECT_EQ(key * 10, found.value);
  }
}

// Growth doubles below 65536 slots: 2 slots become 4 at the third binding
// and 8 at the fifth, each time in one new array, the old one freed.
TEST_F(Map_Manager, SmallMapDoublesWhenFull) {
  Int_Map map(2, &alloc);
  // Entry `key` is the size after binding number `key` + 1: the ninth binding finds 8 full slots
  // and makes them 16.
  const size_t expected[] = {2, 2, 4, 4, 8, 8, 8, 8, 16};
  for (int key = 0; key < 9; ++key) {
    ASSERT_EQ(0, map.bind(key, key * 10));
    EXPECT_EQ(expected[key], map.total_size()) << "binding " << key + 1;
    EXPECT_EQ(1u, alloc.outstanding());
  }
  // Four arrays were made, of 2, 4, 8 and 16 slots.
  EXPECT_EQ(4u, alloc.allocations());
  for (int key = 0; key < 9; ++key) {
    int value = -1;
    EXPECT_EQ(0, map.find(key, value));
    EXPECT_EQ(key * 10, value);
  }
}

// From 65536 slots on, growth is by 32768. (Filling the map costs a few
// seconds: every binding searches the whole occupied list.)
TEST_F(Map_Manager, LargeMapGrowsByAFixedStep) {
  QEL_Map_Manager<int, char, QEL_Null_Mutex> map(65536, &alloc);
  for (int key = 0; key < 65536; ++key)
    ASSERT_EQ(0, map.bind_i(key, 'x'));
  // Exactly full is not yet a reason to grow. The next binding adds the step: 65536 + 32768 =
  // 98304.
  EXPECT_EQ(65536u, map.total_size());
  ASSERT_EQ(0, map.bind_i(65536, 'y'));
  EXPECT_EQ(98304u, map.total_size());
  EXPECT_EQ(65537u, map.current_size());
  EXPECT_EQ(0, map.find(0));
  EXPECT_EQ(0, map.find(65536));
}

TEST_F(Map_Manager, FailedGrowthLeavesTheMapAsItWas) {
  Int_Map map(2, &alloc);
  ASSERT_EQ(0, map.bind(1, 10));
  ASSERT_EQ(0, map.bind(2, 20));
  // A budget of 0 refuses the very next allocation; -1 further down lifts the limit.
  alloc.fail_after(0);
  errno = 0;
  EXPECT_EQ(-1, map.bind(3, 30));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(2u, map.total_size());
  EXPECT_EQ(2u, map.current_size());
  EXPECT_EQ((std::vector<int>{2, 1}), keys(map.begin(), map.end()));
  // Rebinding a present key needs no room.
  EXPECT_EQ(1, map.rebind(1, 11));
  alloc.fail_after(-1);
  EXPECT_EQ(0, map.bind(3, 30));
  EXPECT_EQ(4u, map.total_size());
}

// New bindings go to the front of the occupied list, freed slots to the
// front of the free list, so the slot freed last is reused first.
TEST_F(Map_Manager, OccupiedListRunsNewestFirstAndFreedSlotsAreReusedFirst) {
  Int_Map map(8, &alloc);
  for (int key : {1, 2, 3, 4})
    ASSERT_EQ(0, map.bind(key, key));
  EXPECT_EQ((std::vector<int>{4, 3, 2, 1}), keys(map.begin(), map.end()));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), keys(map.rbegin(), map.rend()));

  Int_Map::ENTRY *slot_of_2 = nullptr;
  Int_Map::ITERATOR i = map.begin();
  // The entry's address is kept to recognise the slot later. It stays valid because at most four
  // bindings live in 8 slots, so the array is not replaced.
  for (Int_Map::ENTRY *entry = nullptr; i.next(entry) != 0; i.advance())
    if (entry->ext_id_ == 2)
      slot_of_2 = entry;
  ASSERT_NE(nullptr, slot_of_2);

  ASSERT_EQ(0, map.unbind(2));
  ASSERT_EQ(0, map.bind(5, 5));
  EXPECT_EQ(5, slot_of_2->ext_id_);
  // Key 5 sits in the slot key 2 had, yet comes first: the order follows the time of binding, not
  // the position in the array.
  EXPECT_EQ((std::vector<int>{5, 4, 3, 1}), keys(map.begin(), map.end()));
}

TEST_F(Map_Manager, UnbindingReleasesTheValue) {
  QEL_Map_Manager<int, std::shared_ptr<int>, QEL_Null_Mutex> map(4, &alloc);
  std::shared_ptr<int> value = std::make_shared<int>(7);
  ASSERT_EQ(0, map.bind(1, value));
  // One count belongs to the local pointer and one to the slot. Unbinding must clear the slot's
  // copy at once, or a free slot would keep the object alive until it was reused.
  EXPECT_EQ(2, value.use_count());
  ASSERT_EQ(0, map.unbind(1));
  EXPECT_EQ(1, value.use_count());

  ASSERT_EQ(0, map.bind(1, value));
  ASSERT_EQ(0, map.bind(2, value));
  EXPECT_EQ(0, map.unbind_all());
  EXPECT_EQ(1, value.use_count());
  EXPECT_EQ(0u, map.current_size());
  // Emptying the map keeps its array, unlike close().
  EXPECT_EQ(4u, map.total_size());

  ASSERT_EQ(0, map.bind(1, value));
  EXPECT_EQ(0, map.close());
  EXPECT_EQ(1, value.use_count());
}

TEST_F(Map_Manager, ClosedMapRefusesBindingsUntilOpenedAgain) {
  Int_Map map(4, &alloc);
  ASSERT_EQ(0, map.bind(1, 1));
  EXPECT_EQ(0, map.close());
  EXPECT_EQ(0u, alloc.outstanding());
  // Closing twice is allowed and also gives 0.
  EXPECT_EQ(0, map.close());
  EXPECT_EQ(0u, map.total_size());
  EXPECT_EQ(0u, map.current_size());
  EXPECT_TRUE(map.begin() == map.end());

  errno = 0;
  // A closed map does not allocate an array by itself: the binding fails and nothing is
  // outstanding afterwards.
  EXPECT_EQ(-1, map.bind(1, 1));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(-1, map.find(1));
  EXPECT_EQ(0u, alloc.outstanding());

  ASSERT_EQ(0, map.open(2, &alloc));
  EXPECT_EQ(0, map.bind(1, 1));
  EXPECT_EQ(0, map.bind(2, 2));
  EXPECT_EQ(0, map.bind(3, 3));
  EXPECT_EQ(4u, map.total_size());
}

TEST_F(Map_Manager, ConstructorLogsAFailedOpen) {
  struct Case {
    size_t size;
    long budget;
    int error;
  };
  // With a budget of 0 the array for 8 slots is refused, giving ENOMEM. A size of 0 is rejected
  // with EINVAL although memory is available.
  for (const Case &c : {Case{8, 0, ENOMEM}, Case{0, -1, EINVAL}}) {
    alloc.fail_after(c.budget);
    testing::internal::CaptureStderr();
    errno = 0;
    Int_Map map(c.size, &alloc);
    // Saved at once, because fetching the captured output may change errno.
    const int error = errno;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.error, error);
    EXPECT_NE(std::string::npos, log.find("QEL_Map_Manager\n")) << log;
    EXPECT_EQ(0u, map.total_size());
    EXPECT_EQ(-1, map.bind(1, 1));
    alloc.fail_after(-1);
  }
}

TEST_F(Map_Manager, TextKeysCompareByTheirCharacters) {
  QEL_Map_Manager<const char *, int, QEL_Null_Mutex> map(4, &alloc);
  const std::string stored = "key";
  ASSERT_EQ(0, map.bind(stored.c_str(), 1));
  // A second string with its own buffer: comparing pointers would take it for a new key and return
  // 0 instead of 1.
  const std::string other = "key";
  EXPECT_EQ(1, map.bind(other.c_str(), 2));
  EXPECT_EQ(0, map.find("key"));
}

TEST(Map_Manager_Default, NullAllocatorMeansTheProcessAllocator) {
  QEL_Map_Manager<int, int, QEL_Null_Mutex> map;
  // The default constructor asks for 1024 slots.
  EXPECT_EQ(1024u, map.total_size());
  EXPECT_EQ(0, map.bind(1, 2));
  EXPECT_EQ(0, map.find(1));
}

} // namespace
