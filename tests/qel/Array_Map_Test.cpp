/*
 * Exercises a map that keeps its pairs in one contiguous array and finds keys with an equality
 * test, so order follows insertion until an erase moves the last pair into the gap. Storage
 * behaviour is observed through an allocator that writes to one shared log, which the fixture
 * resets before each test and checks for balance afterwards. The log can also refuse memory, to
 * show that a failed growth leaves the map unchanged.
 */
#include "qel/Array_Map.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What a map asked of its allocator; `fail_after` makes later requests
// throw as the standard allocator does when memory runs out.
struct Allocation_Log {
  std::vector<size_t> sizes; // pairs per allocation, in order
  long outstanding = 0;
  // Negative means no limit. A positive value counts down with each request served, and at 0 the
  // next one throws.
  long fail_after = -1;
};

template <class T> struct Logging_Allocator {
  typedef T value_type;

  explicit Logging_Allocator(Allocation_Log *l = nullptr) : log(l) {}
  template <class U>
  Logging_Allocator(const Logging_Allocator<U> &other) : log(other.log) {}

  T *allocate(size_t n) {
    if (log != nullptr) {
      // The refusal comes before any logging, so a request that throws is neither listed in the
      // sizes nor counted as outstanding.
      if (log->fail_after == 0)
        throw std::bad_alloc();
      if (log->fail_after > 0)
        --log->fail_after;
      log->sizes.push_back(n);
      ++log->outstanding;
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T *p, size_t n) {
    if (log != nullptr)
      --log->outstanding;
    std::allocator<T>().deallocate(p, n);
  }
  // Allocators are equal when they share a log, which lets one free what the other allocated.
  bool operator==(const Logging_Allocator &o) const { return log == o.log; }
  bool operator!=(const Logging_Allocator &o) const { return log != o.log; }

  Allocation_Log *log;
};

Allocation_Log the_log;

// Logging_Allocator is default-constructed inside the map; this one logs.
template <class T> struct Global_Log_Allocator : Logging_Allocator<T> {
  // Rebinding yields this same logging template, so storage for another type is also recorded in
  // the_log.
  template <class U> struct rebind { typedef Global_Log_Allocator<U> other; };
  Global_Log_Allocator() : Logging_Allocator<T>(&the_log) {}
  template <class U>
  Global_Log_Allocator(const Global_Log_Allocator<U> &)
      : Logging_Allocator<T>(&the_log) {}
};

typedef QEL_Array_Map<int, std::string, std::equal_to<int>,
                      Global_Log_Allocator<std::pair<int, std::string>>>
    Logged_Map;
typedef QEL_Array_Map<int, int> Int_Map;

std::vector<int> keys_of(const Int_Map &map) {
  std::vector<int> out;
  for (const auto &pair : map)
    out.push_back(pair.first);
  return out;
}

class Array_Map : public ::testing::Test {
protected:
  void SetUp() override { the_log = Allocation_Log(); }
  // Objects local to a test body are gone by now, so a count above zero means a map kept its
  // storage.
  void TearDown() override { EXPECT_EQ(0, the_log.outstanding); }
};

TEST_F(Array_Map, InsertAppendsNewKeysAndRefusesPresentOnes) {
  Int_Map map;
  for (int key : {3, 1, 2}) {
    auto result = map.insert(std::make_pair(key, key * 10));
    EXPECT_TRUE(result.second);
    EXPECT_EQ(key, result.first->first);
  }
  auto again = map.insert(std::make_pair(1, 99));
  EXPECT_FALSE(again.second);
  // Key 1 was inserted second, so the refused insert must point at index 1 and leave its value at
  // 10.
  EXPECT_EQ(map.begin() + 1, again.first);
  EXPECT_EQ(10, again.first->second);
  EXPECT_EQ(3u, map.size());
  EXPECT_EQ((std::vector<int>{3, 1, 2}), keys_of(map));
}

// The array grows to exactly one more pair each time it is full.
TEST_F(Array_Map, FullArrayGrowsByExactlyOnePair) {
  {
    Logged_Map empty;
    for (int key = 0; key < 4; ++key)
      empty.insert(std::make_pair(key, std::string(1, 'a' + key)));
    // An empty map requests nothing; each insert then finds the array full and asks for one pair
    // more than before.
    EXPECT_EQ((std::vector<size_t>{1, 2, 3, 4}), the_log.sizes);
  }
  the_log.sizes.clear();
  {
    // Room for two is requested at once, so keys 0 and 1 fit and keys 2 and 3 each cause a growth.
    // The repeated key 0 finds the array full but is recognised before any growth.
    Logged_Map roomy(2);
    for (int key = 0; key < 4; ++key)
      roomy.insert(std::make_pair(key, "x"));
    roomy.insert(std::make_pair(0, "present")); // needs no room
    EXPECT_EQ((std::vector<size_t>{2, 3, 4}), the_log.sizes);
  }
}

TEST_F(Array_Map, FailedGrowthThrowsAndLeavesTheMapAsItWas) {
  Logged_Map map;
  map.insert(std::make_pair(1, "one"));
  map.insert(std::make_pair(2, "two"));
  // Two inserts leave an array of exactly two pairs, so the next new key has to grow it and runs
  // into the refusal.
  the_log.fail_after = 0;
  EXPECT_THROW(map.insert(std::make_pair(3, "three")), std::bad_alloc);
  EXPECT_THROW(map[4], std::bad_alloc);
  the_log.fail_after = -1;
  EXPECT_EQ(2u, map.size());
  EXPECT_EQ("one", map.find(1)->second);
  EXPECT_EQ("two", map.find(2)->second);
  EXPECT_TRUE(map.find(3) == map.end());
  EXPECT_TRUE(map.insert(std::make_pair(3, "three")).second);
}

TEST_F(Array_Map, IndexingAppendsADefaultValueForAMissingKey) {
  Int_Map map;
  map[5] = 50;
  EXPECT_EQ(0, map[6]);
  EXPECT_EQ(50, map[5]);
  EXPECT_EQ(2u, map.size());
  EXPECT_EQ(1u, map.count(6));
  EXPECT_EQ(0u, map.count(7));
  EXPECT_TRUE(map.find(7) == map.end());
  const Int_Map &view = map;
  EXPECT_EQ(50, view.find(5)->second);
}

// An erased pair is replaced by the last one, and the freed slot is
// cleared so it keeps nothing alive.
TEST_F(Array_Map, EraseMovesTheLastPairIntoTheHole) {
  Int_Map map;
  for (int key = 1; key <= 5; ++key)
    map[key] = key;
  // Key 2 sits at index 1, so the last pair, 5, moves there: 1 2 3 4 5 becomes 1 5 3 4. Key 4 is
  // then last, and erasing it moves nothing.
  map.erase(map.find(2));
  EXPECT_EQ((std::vector<int>{1, 5, 3, 4}), keys_of(map));
  EXPECT_EQ(1u, map.erase(4));
  EXPECT_EQ(0u, map.erase(4));
  EXPECT_EQ((std::vector<int>{1, 5, 3}), keys_of(map));
  // Reading at end() works here only because the array still has the slots that the two erases
  // freed.
  EXPECT_EQ(0, map.end()->first); // the cleared slot

  map.erase(map.end()); // not a pair of the map: ignored
  EXPECT_EQ(3u, map.size());
}

TEST_F(Array_Map, EraseOfARangeRemovesExactlyThatRange) {
  Int_Map map;
  for (int key = 1; key <= 6; ++key)
    map[key] = key;
  map.erase(map.begin() + 1, map.begin() + 4); // 2, 3, 4
  std::vector<int> left = keys_of(map);
  // Erasing may reorder the remaining pairs, so only the set of keys is compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ((std::vector<int>{1, 5, 6}), left);

  map.erase(map.begin(), map.end());
  EXPECT_TRUE(map.empty());
}

TEST_F(Array_Map, ValuesAreReleasedByEraseAndClear) {
  QEL_Array_Map<int, std::shared_ptr<int>> map;
  auto value = std::make_shared<int>(1);
  map[1] = value;
  map[2] = value;
  map[3] = value;
  // Four owners: the local pointer and three map values.
  EXPECT_EQ(4, value.use_count());
  map.erase(1);
  // A copy left behind in the vacated slot would keep this count at 4.
  EXPECT_EQ(3, value.use_count());
  map.clear();
  EXPECT_EQ(1, value.use_count());
  EXPECT_TRUE(map.empty());
}

TEST_F(Array_Map, CopiesAreIndependent) {
  Logged_Map original;
  original.insert(std::make_pair(1, "one"));
  Logged_Map copy(original);
  copy[1] = "changed";
  copy[2] = "two";
  EXPECT_EQ("one", original.find(1)->second);
  EXPECT_EQ(1u, original.size());

  original = copy;
  EXPECT_EQ(2u, original.size());
  EXPECT_EQ("changed", original[1]);

  Logged_Map moved(std::move(copy));
  EXPECT_EQ(2u, moved.size());
  // The pairs went to the new map, and the source must report itself empty rather than share them.
  EXPECT_TRUE(copy.empty());
}

TEST_F(Array_Map, TextKeysUseTheGivenEquality) {
  struct Text_Equal {
    bool operator()(const char *a, const char *b) const {
      return std::strcmp(a, b) == 0;
    }
  };
  QEL_Array_Map<const char *, int, Text_Equal> map;
  // Two strings with equal text have separate buffers, so comparing the pointers would see two
  // keys; Text_Equal compares the characters.
  const std::string first = "orb", second = "orb";
  map[first.c_str()] = 1;
  EXPECT_FALSE(map.insert(std::make_pair(second.c_str(), 2)).second);
  EXPECT_EQ(1, map[second.c_str()]);
}

} // namespace
