#include "qel/OS_ASan.h"

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "qel/Cached_Allocator_T.h"
#include "qel/Free_List.h"
#include "qel/Local_Memory_Pool.h"
#include "qel/MMAP_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Null_Mutex.h"
#include "qel/Obstack_T.h"
#include "support/Temp_Dir.h"

// A use after free inside each kind of pool is reported by AddressSanitizer
// (in a child process, which the report ends), and memory handed out again
// is usable. Without AddressSanitizer there is nothing to see.

namespace {

typedef QEL_Malloc<QEL_Local_Memory_Pool, QEL_Null_Mutex> Heap_Malloc;
typedef QEL_Malloc_T<QEL_MMAP_Memory_Pool, QEL_Null_Mutex, QEL_PI_Control_Block>
    File_Malloc;

// A read the compiler must keep.
char read_at(const void *p) {
  return *static_cast<const volatile char *>(p);
}

struct Record {
  char bytes[48];
};

struct Listed {
  Listed *get_next() const { return next; }
  void set_next(Listed *n) { next = n; }
  Listed *next = nullptr;
  char payload[40] = {};
};

// Each case frees memory into its pool, then reads it (at `offset` bytes
// from where the caller had it); `reuse` takes the memory out again and
// writes it all.
struct Pool_Case {
  const char *name;
  void (*read_after_free)(size_t offset);
  void (*reuse)();
};

const Pool_Case pool_cases[] = {
    {"Malloc_T",
     [](size_t offset) {
       Heap_Malloc m;
       char *p = static_cast<char *>(m.malloc(64));
       m.free(p);
       read_at(p + offset);
     },
     [] {
       Heap_Malloc m;
       char *p = static_cast<char *>(m.malloc(64));
       m.free(p);
       char *again = static_cast<char *>(m.malloc(64));
       ASSERT_EQ(p, again);
       std::memset(again, 1, 64);
       m.remove();
     }},
    {"Cached_Allocator",
     [](size_t offset) {
       QEL_Cached_Allocator<Record, QEL_Null_Mutex> cache(2);
       void *p = cache.malloc(sizeof(Record));
       cache.free(p);
       read_at(static_cast<char *>(p) + offset);
     },
     [] {
       QEL_Cached_Allocator<Record, QEL_Null_Mutex> cache(1);
       void *p = cache.malloc(sizeof(Record));
       cache.free(p);
       ASSERT_EQ(p, cache.malloc(sizeof(Record)));
       std::memset(p, 1, sizeof(Record));
     }},
    {"Free_List",
     [](size_t offset) {
       QEL_Locked_Free_List<Listed, QEL_Null_Mutex> list(QEL_PURE_FREE_LIST);
       std::unique_ptr<Listed> owned(new Listed);
       list.add(owned.get());
       read_at(reinterpret_cast<char *>(owned.get()) + offset);
     },
     [] {
       QEL_Locked_Free_List<Listed, QEL_Null_Mutex> list(QEL_PURE_FREE_LIST);
       std::unique_ptr<Listed> owned(new Listed);
       list.add(owned.get());
       ASSERT_EQ(owned.get(), list.remove());
       std::memset(owned->payload, 1, sizeof owned->payload);
     }},
    {"Obstack",
     [](size_t offset) {
       QEL_Obstack obstack(128);
       const char *word = obstack.copy("released later", 14);
       obstack.release();
       read_at(word + offset);
     },
     [] {
       QEL_Obstack obstack(128);
       const char *first = obstack.copy("released later", 14);
       obstack.release();
       const char *again = obstack.copy("in the same room", 16);
       ASSERT_EQ(first, again);
       EXPECT_STREQ("in the same room", again);
     }},
};

void PrintTo(const Pool_Case &c, std::ostream *os) {
  *os << c.name;
}

class Pool_Poisoning : public ::testing::TestWithParam<Pool_Case> {
protected:
  void SetUp() override {
#ifndef QEL_ASAN
    GTEST_SKIP() << "built without AddressSanitizer";
#endif
  }
};

// The first bytes hold the free list's link in some pools: a read there is
// reported too.
TEST_P(Pool_Poisoning, AReadAfterFreeIsReported) {
  for (size_t offset : {size_t{0}, size_t{8}})
    EXPECT_DEATH(GetParam().read_after_free(offset), "use-after-poison")
        << "offset " << offset;
}

TEST_P(Pool_Poisoning, MemoryHandedOutAgainIsUsable) {
  GetParam().reuse();
}

INSTANTIATE_TEST_SUITE_P(OS_ASan, Pool_Poisoning,
                         ::testing::ValuesIn(pool_cases),
                         [](const ::testing::TestParamInfo<Pool_Case> &info) {
                           return std::string(info.param.name);
                         });

class Sanitized : public ::testing::Test {
protected:
  void SetUp() override {
#ifndef QEL_ASAN
    GTEST_SKIP() << "built without AddressSanitizer";
#endif
  }
};

// Unwinding releases the object and everything made after it, in later
// chunks too; what stays before it remains readable.
TEST_F(Sanitized, ObstackUnwindingReleasesTheLaterObjects) {
  QEL_Obstack obstack(16);
  const char *kept = obstack.copy("kept", 4);
  const char *dropped = obstack.copy("dropped", 7);
  const char *spilled = obstack.copy("into the next chunk", 19);
  obstack.unwind(const_cast<char *>(dropped));
  EXPECT_STREQ("kept", kept);
  EXPECT_DEATH(read_at(dropped), "use-after-poison");
  EXPECT_DEATH(read_at(spilled), "use-after-poison");
  EXPECT_STREQ("again", obstack.copy("again", 5));
}

// A pool's memory is unmapped with its marks cleared: whatever is mapped
// later at the same address is used freely, allocator or not.
TEST_F(Sanitized, MemoryMappedWhereAPoolWasStartsClean) {
  qel_test::TempDir dir;
  const std::string first = dir.file("first.pool");
  const std::string second = dir.file("second.pool");
  const QEL_MMAP_Memory_Pool_Options fixed(QEL_DEFAULT_BASE_ADDR);
  char *freed = nullptr;
  {
    File_Malloc m(first.c_str(), nullptr, &fixed);
    ASSERT_EQ(0, m.bad());
    freed = static_cast<char *>(m.malloc(4096));
    ASSERT_NE(nullptr, freed);
    m.free(freed);
    EXPECT_DEATH(read_at(freed + 100), "use-after-poison");
    m.remove();
  }
  QEL_MMAP_Memory_Pool pool(second.c_str(), &fixed);
  size_t rounded = 0;
  int first_time = 0;
  const size_t span = static_cast<size_t>(
      freed + 4096 - static_cast<char *>(QEL_DEFAULT_BASE_ADDR));
  char *region =
      static_cast<char *>(pool.init_acquire(span, rounded, first_time));
  ASSERT_EQ(QEL_DEFAULT_BASE_ADDR, static_cast<void *>(region));
  std::memset(region, 1, span);
  pool.release(1);
}

} // namespace
