#include "qel/Hash_Map_Manager_T.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Null_Mutex.h"
#include "qel/Thread_Mutex.h"
#include "support/Counting_Allocator.h"

namespace {

typedef QEL_Hash_Map_Manager_Ex<int, int, QEL_Hash<int>, QEL_Equal_To<int>,
                                QEL_Null_Mutex>
    Int_Map;
typedef QEL_Hash_Map_Manager_Ex<const char *, int, QEL_Hash<const char *>,
                                QEL_Equal_To<const char *>, QEL_Null_Mutex>
    Text_Map;

// The keys in the order iteration meets them.
template <class ITERATOR> std::vector<int> keys(ITERATOR i, ITERATOR end) {
  std::vector<int> out;
  for (; i != end; ++i)
    out.push_back(i->ext_id_);
  return out;
}

// Every map is built on counting allocators, which must get back all they
// gave once the map is gone.
class Hash_Map : public ::testing::Test {
protected:
  void TearDown() override {
    for (qel_test::Counting_Allocator *a : {&table_alloc, &entry_alloc}) {
      EXPECT_EQ(0u, a->outstanding());
      EXPECT_EQ(0u, a->foreign_frees());
    }
  }

  qel_test::Counting_Allocator table_alloc;
  qel_test::Counting_Allocator entry_alloc;
};

TEST_F(Hash_Map, BindFindAndUnbindReportExactResults) {
  Int_Map map(8, &table_alloc, &entry_alloc);
  EXPECT_EQ(0, map.bind(1, 10));
  EXPECT_EQ(0, map.bind(2, 20));
  EXPECT_EQ(2u, map.current_size());

  int value = 0;
  EXPECT_EQ(0, map.find(1, value));
  EXPECT_EQ(10, value);
  errno = 0;
  EXPECT_EQ(-1, map.find(3, value));
  EXPECT_EQ(ENOENT, errno);
  errno = 0;
  EXPECT_EQ(-1, map.unbind(3));
  EXPECT_EQ(ENOENT, errno);

  EXPECT_EQ(0, map.unbind(1, value));
  EXPECT_EQ(10, value);
  EXPECT_EQ(-1, map.find(1));
  EXPECT_EQ(1u, map.current_size());
  EXPECT_EQ(1u, entry_alloc.outstanding());
}

TEST_F(Hash_Map, BindingAPresentKeyKeepsItsEntry) {
  Int_Map map(8, &table_alloc, &entry_alloc);
  Int_Map::ENTRY *first = nullptr;
  ASSERT_EQ(0, map.bind(7, 70, first));
  Int_Map::ENTRY *again = nullptr;
  EXPECT_EQ(1, map.bind(7, 71, again));
  EXPECT_EQ(first, again);
  EXPECT_EQ(70, again->int_id_);
  EXPECT_EQ(1u, map.current_size());
  EXPECT_EQ(1u, entry_alloc.outstanding());
}

TEST_F(Hash_Map, RebindHandsBackTheOldKeyAndValue) {
  Int_Map map(8, &table_alloc, &entry_alloc);
  Int_Map::ENTRY *entry = nullptr;
  ASSERT_EQ(0, map.bind(7, 70, entry));

  int old_key = 0, old_value = 0;
  Int_Map::ENTRY *same = nullptr;
  EXPECT_EQ(1, map.rebind(7, 71, old_key, old_value, same));
  EXPECT_EQ(7, old_key);
  EXPECT_EQ(70, old_value);
  EXPECT_EQ(entry, same);
  EXPECT_EQ(71, entry->int_id_);

  // An absent key is bound; there is nothing old to hand back.
  old_value = -1;
  EXPECT_EQ(0, map.rebind(8, 80, old_value));
  EXPECT_EQ(-1, old_value);
  EXPECT_EQ(0, map.find(8));
  EXPECT_EQ(2u, map.current_size());
}

// Keys 1, 5 and 9 share bucket 1 of 4: each new one goes to the front of
// the chain. Forward iteration runs bucket 0 up, each chain from the front;
// reverse iteration the other way round.
TEST_F(Hash_Map, NewEntriesGoToTheFrontOfTheirChain) {
  Int_Map map(4, &table_alloc, &entry_alloc);
  for (int key : {1, 5, 2, 9, 4})
    ASSERT_EQ(0, map.bind(key, key * 10));

  EXPECT_EQ((std::vector<int>{4, 9, 5, 1, 2}), keys(map.begin(), map.end()));
  EXPECT_EQ((std::vector<int>{2, 1, 5, 9, 4}), keys(map.rbegin(), map.rend()));

  Int_Map::ENTRY *nine = nullptr, *five = nullptr, *one = nullptr;
  ASSERT_EQ(0, map.find(9, nine));
  ASSERT_EQ(0, map.find(5, five));
  ASSERT_EQ(0, map.find(1, one));
  EXPECT_EQ(five, nine->next_);
  EXPECT_EQ(one, five->next_);
  EXPECT_EQ(nine->prev_, one->next_); // both are the bucket's sentinel

  // Unlinking from the middle keeps the chain whole.
  ASSERT_EQ(0, map.unbind(5));
  EXPECT_EQ(one, nine->next_);
  EXPECT_EQ(nine, one->prev_);
  EXPECT_EQ((std::vector<int>{4, 9, 1, 2}), keys(map.begin(), map.end()));
}

// The bucket is the hash taken as an unsigned value: -1 is
// 0xFFFFFFFFFFFFFFFF, bucket 5 of 10, and shares a chain with 5.
TEST_F(Hash_Map, NegativeKeysHashAsUnsignedValues) {
  Int_Map map(10, &table_alloc, &entry_alloc);
  for (int key : {6, 5, -1, 4})
    ASSERT_EQ(0, map.bind(key, 0));
  EXPECT_EQ((std::vector<int>{4, -1, 5, 6}), keys(map.begin(), map.end()));
  EXPECT_EQ(0, map.find(-1));
}

TEST_F(Hash_Map, IteratorProtocolWalksEveryEntryOnce) {
  Int_Map map(16, &table_alloc, &entry_alloc);
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_TRUE(map.rbegin() == map.rend());
  for (int key = 0; key < 100; ++key)
    ASSERT_EQ(0, map.bind(key, key));

  std::vector<bool> seen(100, false);
  Int_Map::ITERATOR i = map.begin();
  for (Int_Map::ENTRY *entry = nullptr; i.next(entry) != 0; i.advance()) {
    EXPECT_FALSE(seen[entry->ext_id_]);
    seen[entry->ext_id_] = true;
  }
  EXPECT_TRUE(i.done());
  EXPECT_EQ(std::vector<bool>(100, true), seen);

  // Removing through the iterator's entry, stepping first.
  for (Int_Map::ITERATOR j = map.begin(); j != map.end();) {
    Int_Map::ENTRY *entry = &*j++;
    if (entry->ext_id_ % 2 == 0) {
      EXPECT_EQ(0, map.unbind(entry));
    }
  }
  EXPECT_EQ(50u, map.current_size());
  EXPECT_EQ(-1, map.find(42));
  EXPECT_EQ(0, map.find(43));
}

// Keys 1, 5 and 9 share bucket 1 of 4, and go to buckets 1, 5 and 1 of 8.
// Rehashing moves the entries themselves: the same addresses, no entry
// allocated or freed; only the table is replaced.
TEST_F(Hash_Map, RehashMovesEveryEntryInPlace) {
  Int_Map map(4, &table_alloc, &entry_alloc);
  std::vector<Int_Map::ENTRY *> entries;
  for (int key : {1, 5, 9, 2}) {
    entries.push_back(nullptr);
    ASSERT_EQ(0, map.bind(key, key * 10, entries.back()));
  }
  const size_t entry_allocations = entry_alloc.allocations();
  ASSERT_EQ(0, map.rehash_i(8));
  EXPECT_EQ(8u, map.total_size());
  EXPECT_EQ(4u, map.current_size());
  EXPECT_EQ(1u, table_alloc.outstanding());
  EXPECT_EQ(entry_allocations, entry_alloc.allocations());
  EXPECT_EQ(0u, entry_alloc.frees());
  EXPECT_EQ((std::vector<int>{1, 9, 2, 5}), keys(map.begin(), map.end()));
  EXPECT_EQ((std::vector<int>{5, 2, 9, 1}), keys(map.rbegin(), map.rend()));
  for (Int_Map::ENTRY *entry : entries) {
    Int_Map::ENTRY *found = nullptr;
    ASSERT_EQ(0, map.find(entry->ext_id_, found));
    EXPECT_EQ(entry, found);
  }
  ASSERT_EQ(0, map.unbind(9));
  EXPECT_EQ(0, map.bind(17, 170));
  EXPECT_EQ((std::vector<int>{17, 1, 2, 5}), keys(map.begin(), map.end()));

  // No buckets, or no memory for them: the map stays as it was.
  struct Case {
    size_t size;
    long budget;
    int error;
  };
  for (const Case &c : {Case{16, 0, ENOMEM}, Case{0, -1, EINVAL}}) {
    table_alloc.fail_after(c.budget);
    errno = 0;
    EXPECT_EQ(-1, map.rehash_i(c.size));
    EXPECT_EQ(c.error, errno);
    EXPECT_EQ(8u, map.total_size());
    EXPECT_EQ((std::vector<int>{17, 1, 2, 5}), keys(map.begin(), map.end()));
  }
  table_alloc.fail_after(-1);
}

TEST_F(Hash_Map, TableAndEntriesComeFromTheirOwnAllocators) {
  Int_Map map(32, &table_alloc, &entry_alloc);
  EXPECT_EQ(32u, map.total_size());
  EXPECT_EQ(1u, table_alloc.outstanding());
  for (int key = 0; key < 50; ++key)
    ASSERT_EQ(0, map.bind(key, key));
  EXPECT_EQ(1u, table_alloc.outstanding());
  EXPECT_EQ(50u, entry_alloc.outstanding());

  EXPECT_EQ(0, map.unbind_all());
  EXPECT_EQ(0u, map.current_size());
  EXPECT_EQ(0u, entry_alloc.outstanding());
  EXPECT_EQ(32u, map.total_size());
  EXPECT_EQ(0, map.bind(1, 1));
}

TEST_F(Hash_Map, CloseFreesEverythingAndLeavesAMapWithoutBuckets) {
  Int_Map map(8, &table_alloc, &entry_alloc);
  for (int key = 0; key < 20; ++key)
    ASSERT_EQ(0, map.bind(key, key));
  EXPECT_EQ(0, map.close());
  EXPECT_EQ(0u, table_alloc.outstanding());
  EXPECT_EQ(0u, entry_alloc.outstanding());
  EXPECT_EQ(0u, map.total_size());
  EXPECT_EQ(0u, map.current_size());
  EXPECT_EQ(0, map.close());
  EXPECT_EQ(1u, table_alloc.frees());
  EXPECT_EQ(20u, entry_alloc.frees());

  // Without buckets nothing can be stored, and nothing is found.
  errno = 0;
  EXPECT_EQ(-1, map.bind(1, 1));
  EXPECT_EQ(ENOMEM, errno);
  errno = 0;
  EXPECT_EQ(-1, map.rebind(1, 1));
  EXPECT_EQ(ENOMEM, errno);
  errno = 0;
  EXPECT_EQ(-1, map.find(1));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, map.unbind(1));
  EXPECT_EQ(0, map.unbind_all());
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_TRUE(map.rbegin() == map.rend());

  // Opening again gives a working map.
  ASSERT_EQ(0, map.open(4, &table_alloc, &entry_alloc));
  EXPECT_EQ(0, map.bind(1, 1));
  EXPECT_EQ(0, map.find(1));
}

TEST_F(Hash_Map, OpenReplacesThePreviousTable) {
  Int_Map map(8, &table_alloc, &entry_alloc);
  ASSERT_EQ(0, map.bind(1, 1));
  ASSERT_EQ(0, map.open(16, &table_alloc, &entry_alloc));
  EXPECT_EQ(16u, map.total_size());
  EXPECT_EQ(0u, map.current_size());
  EXPECT_EQ(1u, table_alloc.outstanding());
  EXPECT_EQ(0u, entry_alloc.outstanding());
}

TEST_F(Hash_Map, EntryAllocationFailureChangesNothing) {
  Int_Map map(8, &table_alloc, &entry_alloc);
  ASSERT_EQ(0, map.bind(1, 10));
  entry_alloc.fail_after(0);
  errno = 0;
  EXPECT_EQ(-1, map.bind(2, 20));
  EXPECT_EQ(ENOMEM, errno);
  errno = 0;
  EXPECT_EQ(-1, map.rebind(3, 30));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(1u, map.current_size());
  EXPECT_EQ((std::vector<int>{1}), keys(map.begin(), map.end()));

  // A present key needs no memory.
  int old_value = 0;
  EXPECT_EQ(1, map.rebind(1, 11, old_value));
  EXPECT_EQ(10, old_value);

  entry_alloc.fail_after(-1);
  EXPECT_EQ(0, map.bind(2, 20));
}

// Opening fails for a table that cannot be allocated and for no buckets at
// all; the constructor logs the failure and leaves a map without buckets.
TEST_F(Hash_Map, ConstructorLogsAFailedOpen) {
  struct Case {
    size_t size;
    long budget;
    int error;
  };
  for (const Case &c : {Case{8, 0, ENOMEM}, Case{0, -1, EINVAL}}) {
    table_alloc.fail_after(c.budget);
    testing::internal::CaptureStderr();
    errno = 0;
    Int_Map map(c.size, &table_alloc, &entry_alloc);
    const int error = errno;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.error, error);
    EXPECT_NE(std::string::npos, log.find("QEL_Hash_Map_Manager_Ex\n")) << log;
    EXPECT_EQ(0u, map.total_size());
    EXPECT_EQ(-1, map.bind(1, 1));
    EXPECT_EQ(-1, map.find(1));
    table_alloc.fail_after(-1);
  }
  errno = 0;
  Int_Map map(4, &table_alloc, &entry_alloc);
  EXPECT_EQ(-1, map.open(0, &table_alloc, &entry_alloc));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(Hash_Map, NullAllocatorsMeanTheProcessAllocator) {
  QEL_Hash_Map_Manager<int, int, QEL_Null_Mutex> map;
  EXPECT_EQ(1024u, map.total_size());
  EXPECT_EQ(0, map.bind(1, 2));
  int value = 0;
  EXPECT_EQ(0, map.find(1, value));
  EXPECT_EQ(2, value);
}

// Text keys are copied into the entry and freed with it; leaks of the
// copies show under the address sanitizer.
TEST_F(Hash_Map, TextKeysAreTheMapsOwnCopies) {
  Text_Map map(8, &table_alloc, &entry_alloc);
  char key[] = "alpha";
  Text_Map::ENTRY *entry = nullptr;
  ASSERT_EQ(0, map.bind(key, 1, entry));
  EXPECT_NE(key, entry->ext_id_);
  EXPECT_STREQ("alpha", entry->ext_id_);

  std::strcpy(key, "omega");
  EXPECT_EQ(0, map.find("alpha"));
  EXPECT_EQ(-1, map.find("omega"));
  EXPECT_EQ(1, map.bind("alpha", 2)); // equal text, not equal pointer

  // The key handed back by rebind is the copy the map keeps.
  const char *old_key = nullptr;
  int old_value = 0;
  EXPECT_EQ(0, map.rebind(key, 3, old_key, old_value)); // binds "omega"
  EXPECT_EQ(1, map.rebind("alpha", 4, old_key, old_value));
  EXPECT_EQ(entry->ext_id_, old_key);
  EXPECT_STREQ("alpha", entry->ext_id_);
  EXPECT_EQ(1, old_value);
  EXPECT_EQ(4, entry->int_id_);

  EXPECT_EQ(0, map.unbind("alpha"));
  EXPECT_EQ(0, map.unbind("omega"));
  EXPECT_EQ(0u, entry_alloc.outstanding());
}

TEST_F(Hash_Map, NullTextKeyIsStoredAsTheEmptyText) {
  Text_Map map(8, &table_alloc, &entry_alloc);
  Text_Map::ENTRY *entry = nullptr;
  ASSERT_EQ(0, map.bind(nullptr, 1, entry));
  ASSERT_NE(nullptr, entry->ext_id_);
  EXPECT_STREQ("", entry->ext_id_);
  EXPECT_EQ(0, map.find(""));
  EXPECT_EQ(0, map.find(nullptr));
  EXPECT_EQ(1, map.bind("", 2));
}

TEST_F(Hash_Map, TextCopyIsFreedWhenTheEntryCannotBeAllocated) {
  Text_Map map(8, &table_alloc, &entry_alloc);
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(0, map.bind(std::to_string(i).c_str(), i));
  entry_alloc.fail_after(0);
  errno = 0;
  EXPECT_EQ(-1, map.bind("lost", 1));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(-1, map.find("lost"));
  entry_alloc.fail_after(-1);
  // Closing frees all ten copies with their entries.
  EXPECT_EQ(0, map.close());
}

// A lock that counts what the map takes and can refuse to be taken.
class Test_Lock {
public:
  int acquire() { return take(); }
  int tryacquire() { return take(); }
  int acquire_read() { return take(); }
  int acquire_write() { return take(); }
  int tryacquire_read() { return take(); }
  int tryacquire_write() { return take(); }
  int release() {
    --held;
    return 0;
  }
  int remove() { return 0; }

  static int held;
  static int taken;
  static bool refuse;

private:
  int take() {
    if (refuse) {
      errno = EDEADLK;
      return -1;
    }
    ++held;
    ++taken;
    return 0;
  }
};
int Test_Lock::held = 0;
int Test_Lock::taken = 0;
bool Test_Lock::refuse = false;

TEST_F(Hash_Map, EveryOperationHoldsTheLockAndFailsWithoutIt) {
  typedef QEL_Hash_Map_Manager<int, int, Test_Lock> Locked_Map;
  Test_Lock::held = Test_Lock::taken = 0;
  Test_Lock::refuse = false;
  {
    Locked_Map map(8, &table_alloc, &entry_alloc);
    ASSERT_EQ(0, map.bind(1, 1));
    int value = 0;
    EXPECT_EQ(0, map.find(1, value));
    EXPECT_EQ(1, map.rebind(1, 2));
    EXPECT_EQ(-1, map.unbind(3));
    EXPECT_EQ(0, Test_Lock::held);
    EXPECT_EQ(5, Test_Lock::taken); // open, bind, find, rebind, unbind

    Test_Lock::refuse = true;
    errno = 0;
    EXPECT_EQ(-1, map.bind(2, 2));
    EXPECT_EQ(EDEADLK, errno);
    EXPECT_EQ(-1, map.find(1, value));
    EXPECT_EQ(-1, map.unbind(1));
    EXPECT_EQ(-1, map.close());
    Test_Lock::refuse = false;
    EXPECT_EQ(1u, map.current_size());
  }
  EXPECT_EQ(0, Test_Lock::held);
}

TEST_F(Hash_Map, ThreadsBindingThroughAThreadMutexLoseNothing) {
  typedef QEL_Hash_Map_Manager<int, int, QEL_Thread_Mutex> Shared_Map;
  Shared_Map map(64, &table_alloc, &entry_alloc);
  const int per_thread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&map, t] {
      for (int i = 0; i < per_thread; ++i) {
        const int key = t * per_thread + i;
        if (map.bind(key, key) != 0 || map.find(key) != 0)
          return;
        if (i % 2 == 1)
          map.unbind(key);
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(4u * per_thread / 2, map.current_size());
  for (int key = 0; key < 4 * per_thread; ++key)
    EXPECT_EQ(key % 2 == 0 ? 0 : -1, map.find(key)) << key;
}

} // namespace
