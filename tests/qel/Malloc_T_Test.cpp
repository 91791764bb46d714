#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Allocator_Adapter_T.h"
#include "qel/Local_Memory_Pool.h"
#include "qel/MMAP_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Null_Mutex.h"
#include "qel/Process_Mutex.h"
#include "qel/Shared_Memory_Pool.h"
#include "qel/Thread_Mutex.h"
#include "support/Child_Process.h"
#include "support/Failing_Nothrow_New.h"
#include "support/Forked_Test.h"

namespace {

typedef QEL_Malloc<QEL_Local_Memory_Pool, QEL_Thread_Mutex> Heap_Malloc;
typedef QEL_Malloc<QEL_MMAP_Memory_Pool, QEL_Null_Mutex> File_Malloc;
typedef QEL_Malloc_T<QEL_MMAP_Memory_Pool, QEL_Null_Mutex, QEL_PI_Control_Block>
    PI_File_Malloc;
typedef QEL_Malloc<QEL_Shared_Memory_Pool, QEL_Null_Mutex> SV_Malloc;

// Checks the free list of `cb`: a cycle through the base header in address
// order (one wrap at the highest block), no two free blocks touching (they
// would have been merged), none overlapping another. Gives the free blocks.
template <class CB>
std::vector<std::pair<const char *, size_t>> walk_free_list(CB *cb) {
  typedef typename CB::QEL_Malloc_Header Header;
  const size_t unit = sizeof(Header);
  std::vector<std::pair<const char *, size_t>> blocks;
  const Header *start = &cb->base_;
  const Header *h = start;
  int wraps = 0;
  size_t steps = 0;
  do {
    const Header *next = h->next_block_.get();
    EXPECT_NE(nullptr, next);
    if (next == nullptr)
      break;
    if (next <= h)
      ++wraps;
    if (h != start) {
      blocks.emplace_back(reinterpret_cast<const char *>(h), h->size_ * unit);
      EXPECT_GT(h->size_, 0u);
      if (next != start) {
        EXPECT_NE(reinterpret_cast<const Header *>(
                      reinterpret_cast<const char *>(h) + h->size_ * unit),
                  next)
            << "touching free blocks not merged";
      }
    }
    h = next;
    EXPECT_LT(++steps, 1000000u) << "the free list does not come back";
  } while (h != start && steps < 1000000u);
  EXPECT_LE(wraps, 1) << "free list out of address order";
  // In address order: the list wraps where regions lie below the control
  // block's.
  std::vector<std::pair<const char *, size_t>> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i)
    EXPECT_LE(sorted[i - 1].first + sorted[i - 1].second, sorted[i].first)
        << "free blocks overlap";
  return blocks;
}

TEST(Malloc_T, TwoSmallAllocationsComeFromTheTopOfTheRegion) {
  Heap_Malloc m;
  ASSERT_EQ(0, m.bad());
  char *first = static_cast<char *>(m.malloc(10));
  char *second = static_cast<char *>(m.malloc(10));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first - 32, second);
  // A zero-byte request takes the header's unit alone.
  char *empty = static_cast<char *>(m.malloc(0));
  EXPECT_EQ(second - 16, empty);
  // The first region is one page: the control block and one free block.
  char *cb = reinterpret_cast<char *>(m.control_block());
  EXPECT_EQ(cb + 4096 - 16, first) << "the first block ends the page";
  walk_free_list(m.control_block());
  m.remove();
}

TEST(Malloc_T, FreedNeighboursMergeAndServeTheirCombinedSize) {
  Heap_Malloc m;
  void *a = m.malloc(100);
  void *b = m.malloc(100);
  void *c = m.malloc(100);
  const size_t free_before = walk_free_list(m.control_block()).size();
  m.free(b);
  m.free(a);
  m.free(c);
  // All three merged with each other and with the big free block.
  EXPECT_EQ(free_before, walk_free_list(m.control_block()).size());
  void *big = m.malloc(3 * 128 - 16); // 100 bytes take 8 units each
  EXPECT_EQ(c, big);                  // the merged space, no growth
  m.remove();
}

TEST(Malloc_T, GrowsThePoolWhenNothingFits) {
  Heap_Malloc m;
  char *small = static_cast<char *>(m.calloc(100, 'x'));
  char *large = static_cast<char *>(m.calloc(3, 5000, 'y'));
  ASSERT_NE(nullptr, large);
  EXPECT_EQ('y', large[14999]);
  EXPECT_EQ('x', small[99]);
  walk_free_list(m.control_block());
  m.free(large);
  walk_free_list(m.control_block());
  m.remove();
}

TEST(Malloc_T, HugeRequestsAreRefusedWithENOMEM) {
  Heap_Malloc m;
  const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 15, size_t(UINT32_MAX) * 16};
  for (size_t n : sizes) {
    errno = 0;
    EXPECT_EQ(nullptr, m.malloc(n)) << n;
    EXPECT_EQ(ENOMEM, errno) << n;
  }
  errno = 0;
  EXPECT_EQ(nullptr, m.calloc(SIZE_MAX / 2, size_t{3}));
  EXPECT_EQ(ENOMEM, errno);
  walk_free_list(m.control_block());
  m.remove();
}

TEST(Malloc_T, BindFindTrybindAndUnbind) {
  Heap_Malloc m;
  int a = 1, b = 2;
  EXPECT_EQ(0, m.bind("name", &a));
  EXPECT_EQ(1, m.bind("name", &b)); // taken: nothing changes
  void *p = nullptr;
  EXPECT_EQ(0, m.find("name", p));
  EXPECT_EQ(&a, p);
  p = &b;
  EXPECT_EQ(1, m.trybind("name", p));
  EXPECT_EQ(&a, p);
  p = &b;
  EXPECT_EQ(0, m.trybind("other", p));
  EXPECT_EQ(0, m.find("other"));

  // With duplicates the newest binding wins and goes first.
  EXPECT_EQ(0, m.bind("name", &b, 1));
  EXPECT_EQ(0, m.find("name", p));
  EXPECT_EQ(&b, p);
  EXPECT_EQ(0, m.unbind("name", p));
  EXPECT_EQ(&b, p);
  EXPECT_EQ(0, m.find("name", p));
  EXPECT_EQ(&a, p);
  EXPECT_EQ(0, m.unbind("name"));
  EXPECT_EQ(-1, m.find("name"));
  EXPECT_EQ(-1, m.unbind("name"));
  EXPECT_EQ(-1, m.bind(nullptr, &a));
  walk_free_list(m.control_block());
  m.remove();
}

TEST(Malloc_T, AClosedAllocatorRefusesEverything) {
  Heap_Malloc m;
  m.remove();
  EXPECT_EQ(nullptr, m.malloc(1));
  EXPECT_EQ(-1, m.bind("x", nullptr));
  EXPECT_EQ(-1, m.find("x"));
  EXPECT_EQ(-1, m.release());
  m.free(nullptr);
}

TEST(Malloc_T, AdapterServesTheAllocatorInterface) {
  QEL_Allocator_Adapter<Heap_Malloc> adapter;
  QEL_Allocator &alloc = adapter;
  char *p = static_cast<char *>(alloc.calloc(10, 'z'));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ('z', p[9]);
  EXPECT_EQ(0, alloc.bind("p", p));
  void *found = nullptr;
  EXPECT_EQ(0, alloc.find("p", found));
  EXPECT_EQ(p, found);
  EXPECT_EQ(0, alloc.sync());
  alloc.free(p);
  EXPECT_EQ(0, alloc.remove());
}

// A random mix of operations against a model of what must hold.
TEST(Malloc_T, RandomOperationsKeepTheFreeListSound) {
  Heap_Malloc m;
  std::mt19937 rng(12345);
  struct Block {
    size_t size;
    char fill;
  };
  std::map<char *, Block> live;
  std::map<std::string, char *> names;
  for (int step = 0; step < 4000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    if (op < 4 || live.empty()) {
      const size_t n = rng() % 3 == 0 ? rng() % 9000 : rng() % 200;
      char *p = static_cast<char *>(m.malloc(n));
      ASSERT_NE(nullptr, p);
      const char fill = static_cast<char>('a' + step % 26);
      std::memset(p, fill, n);
      ASSERT_TRUE(live.emplace(p, Block{n, fill}).second) << "handed out twice";
    } else if (op < 7) {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      for (auto n = names.begin(); n != names.end();) {
        if (n->second != it->first) {
          ++n;
          continue;
        }
        EXPECT_EQ(0, m.unbind(n->first.c_str()));
        n = names.erase(n);
      }
      m.free(it->first);
      live.erase(it);
    } else if (op < 9) {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      const std::string name = "n" + std::to_string(rng() % 50);
      const int r = m.bind(name.c_str(), it->first);
      EXPECT_EQ(names.count(name) ? 1 : 0, r);
      if (r == 0)
        names[name] = it->first;
    } else if (!names.empty()) {
      auto it = names.begin();
      std::advance(it, rng() % names.size());
      void *value = nullptr;
      EXPECT_EQ(0, m.unbind(it->first.c_str(), value));
      EXPECT_EQ(it->second, value);
      names.erase(it);
    }
    if (step % 50 != 0)
      continue;
    // Every live block keeps its contents and no free block overlaps one.
    for (const auto &b : live)
      for (size_t i = 0; i < b.second.size; ++i)
        ASSERT_EQ(b.second.fill, b.first[i]) << "block overwritten";
    // Live blocks by header: [header, caller's end).
    std::map<const char *, const char *> used;
    for (const auto &b : live)
      used[b.first - 16] = b.first + b.second.size;
    for (const auto &f : walk_free_list(m.control_block())) {
      auto after = used.lower_bound(f.first);
      if (after != used.end()) {
        EXPECT_LE(f.first + f.second, after->first)
            << "free block over a live one";
      }
      if (after != used.begin()) {
        EXPECT_LE(std::prev(after)->second, f.first)
            << "live block over a free one";
      }
    }
    for (const auto &n : names) {
      void *value = nullptr;
      EXPECT_EQ(0, m.find(n.first.c_str(), value));
      EXPECT_EQ(n.second, value);
    }
  }
  m.remove();
}

// A pool over an arena of its own whose regions lie at the same offsets
// for every instance: the first in the middle, then alternately above and
// below the ones before (so that the control block's region is neither
// the lowest nor the highest), those above touching, those below too, with
// a page between the two runs. Two
// allocators over two of them, one keeping the free list's index and one
// walking the list, must hand out the same offsets.
template <bool PRIVATE> class Arena_Pool {
public:
  typedef QEL_Local_Memory_Pool_Options OPTIONS;
  static constexpr bool private_to_process = PRIVATE;
  static constexpr size_t arena_size = size_t{64} << 20;
  static constexpr size_t page = 4096;

  explicit Arena_Pool(const char * = nullptr, const OPTIONS * = nullptr)
      : arena_(new char[arena_size]) {}
  ~Arena_Pool() { delete[] arena_; }
  Arena_Pool(const Arena_Pool &) = delete;
  Arena_Pool &operator=(const Arena_Pool &) = delete;

  void *init_acquire(size_t nbytes, size_t &rounded, int &first_time) {
    first_time = 1;
    return acquire(nbytes, rounded);
  }
  void *acquire(size_t nbytes, size_t &rounded) {
    rounded = (nbytes + page - 1) / page * page;
    if (up_ ? above_ + rounded > arena_size : below_ < rounded) {
      errno = ENOMEM;
      return nullptr;
    }
    char *region;
    if (up_) {
      region = arena_ + above_;
      above_ += rounded;
    } else {
      below_ -= rounded;
      region = arena_ + below_;
    }
    up_ = !up_;
    return region;
  }
  int release(int = 1) { return 0; }
  void *base_addr() const { return nullptr; }
  const char *arena() const { return arena_; }

private:
  char *const arena_;
  size_t above_ = arena_size / 2;        // where the next region above goes
  size_t below_ = arena_size / 2 - page; // where the last region below went
  bool up_ = true;
};

typedef QEL_Malloc<Arena_Pool<true>, QEL_Null_Mutex> Indexed_Malloc;
typedef QEL_Malloc<Arena_Pool<false>, QEL_Null_Mutex> Walking_Malloc;

TEST(Malloc_T, AnIndexedFreeListHandsOutWhatTheWalkDoes) {
  Indexed_Malloc indexed;
  Walking_Malloc walking;
  int switches = 0; // between the index and the walk
  const char *const a = indexed.memory_pool().arena();
  const char *const b = walking.memory_pool().arena();
  std::mt19937 rng(4242);
  std::vector<std::pair<char *, char *>> live; // the same block in each
  for (int step = 0; step < 30000; ++step) {
    // Phases that mostly allocate and phases that mostly free: the list
    // grows long and short again.
    const unsigned op = rng() % 8 + (step / 3000 % 2 == 0 ? 0 : 2);
    if (op < 4 || live.empty()) {
      const size_t n = rng() % 20 == 0 ? rng() % 20000 : rng() % 300;
      char *const p = static_cast<char *>(indexed.malloc(n));
      char *const q = static_cast<char *>(walking.malloc(n));
      ASSERT_TRUE(p != nullptr && q != nullptr);
      ASSERT_EQ(q - b, p - a) << "step " << step << ", " << n << " octets";
      live.emplace_back(p, q);
    } else if (op != 7) {
      const size_t i = rng() % live.size();
      indexed.free(live[i].first);
      walking.free(live[i].second);
      live[i] = live.back();
      live.pop_back();
    } else {
      // Names come in the phases that allocate and go in the others.
      const std::string name = "n" + std::to_string(rng() % 40);
      if (step / 3000 % 2 == 0) {
        ASSERT_EQ(walking.bind(name.c_str(), nullptr, 1),
                  indexed.bind(name.c_str(), nullptr, 1));
      } else {
        int unbound;
        do {
          unbound = walking.unbind(name.c_str());
          ASSERT_EQ(unbound, indexed.unbind(name.c_str()));
        } while (unbound == 0);
      }
    }
    ASSERT_FALSE(walking.free_list_indexed());
    if (indexed.free_list_indexed() != (switches % 2 == 1))
      ++switches;
  }
  EXPECT_GE(switches, 3) << "the index should start, stop and start again";
  const auto free_a = walk_free_list(indexed.control_block());
  const auto free_b = walk_free_list(walking.control_block());
  ASSERT_EQ(free_b.size(), free_a.size());
  for (size_t i = 0; i < free_a.size(); ++i) {
    EXPECT_EQ(free_b[i].first - b, free_a[i].first - a);
    EXPECT_EQ(free_b[i].second, free_a[i].second);
  }
}

// Every other block of `count` freed: a free list of about `count` / 2
// blocks.
template <class MALLOC> std::vector<void *> fragment(MALLOC &m, int count) {
  std::vector<void *> all, kept;
  for (int i = 0; i < count; ++i)
    all.push_back(m.malloc(32));
  for (int i = 0; i < count; ++i)
    if (i % 2 == 0)
      m.free(all[i]);
    else
      kept.push_back(all[i]);
  return kept;
}

TEST(Malloc_T, AListIsIndexedWhileLongAndOnlyInAPoolPrivateToTheProcess) {
  Heap_Malloc heap;
  EXPECT_FALSE(heap.free_list_indexed()) << "a short list is walked";
  const std::vector<void *> kept = fragment(heap, 4 * Heap_Malloc::index_above);
  EXPECT_TRUE(heap.free_list_indexed());
  for (size_t i = 0; i + Heap_Malloc::walk_below / 2 < kept.size(); ++i)
    heap.free(kept[i]);
  EXPECT_FALSE(heap.free_list_indexed()) << "short again";
  heap.remove();

  const std::string path =
      ::testing::TempDir() + "malloc-index-" + std::to_string(::getpid());
  File_Malloc file(path.c_str());
  ASSERT_EQ(0, file.bad());
  fragment(file, 4 * File_Malloc::index_above);
  EXPECT_FALSE(file.free_list_indexed()) << "another process may change it";
  file.remove();
}

// Twins over arenas of their own, one keeping the index and one walking,
// their blocks of 48 octets handed out together; the index's allocations
// can be refused. The free lists must stay alike, whatever the index does.
class Refused_Index : public ::testing::Test {
protected:
  static constexpr int count = 4000;
  void SetUp() override {
    for (int i = 0; i < 2 * count; ++i)
      ASSERT_TRUE(allocate());
  }
  void TearDown() override { qel_test::fail_after(-1); }
  bool allocate() {
    char *const p = static_cast<char *>(indexed_.malloc(48));
    char *const q = static_cast<char *>(walking_.malloc(48));
    if (p == nullptr || q == nullptr)
      return false;
    EXPECT_EQ(q - walking_.memory_pool().arena(),
              p - indexed_.memory_pool().arena());
    blocks_.emplace_back(p, q);
    return true;
  }
  void release(size_t i) {
    indexed_.free(blocks_[i].first);
    walking_.free(blocks_[i].second);
    blocks_[i] = blocks_.back();
    blocks_.pop_back();
  }
  // Frees the `i`th (from 1) of every other block made in SetUp, the
  // last first: `count` of them make a list of `count` blocks that cannot
  // merge.
  void free_hole(int i) { release(2 * (count - i) + 1); }
  // An allocation (a hole filled) or a free of a block that one made (a
  // hole again), at random: the list's length stays about the same.
  void churn(std::mt19937 &rng) {
    if (churned_from_ == 0)
      churned_from_ = blocks_.size();
    const size_t made = blocks_.size() - churned_from_;
    if (rng() % 2 == 0 && made != 0)
      release(churned_from_ + rng() % made);
    else
      ASSERT_TRUE(allocate());
  }
  bool alike() {
    const auto a = walk_free_list(indexed_.control_block());
    const auto b = walk_free_list(walking_.control_block());
    if (a.size() != b.size())
      return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].first - indexed_.memory_pool().arena() !=
              b[i].first - walking_.memory_pool().arena() ||
          a[i].second != b[i].second)
        return false;
    return true;
  }
  // Runs `op` with the index's next allocation refused: whether the index
  // tried one.
  template <class OP> static bool refusing(OP op) {
    qel_test::fail_after(0);
    op();
    const bool tried = qel_test::nothrow_allocations_left == -1;
    qel_test::fail_after(-1);
    return tried;
  }

  Indexed_Malloc indexed_;
  Walking_Malloc walking_;
  std::vector<std::pair<char *, char *>> blocks_; // the same in each
  size_t churned_from_ = 0; // blocks_ from here on were made by churn()
};

// One allocation refused when the index starts: the list is walked, but
// not for good. By the time the list has doubled it is indexed again, and
// the index gives the walk's answers.
TEST_F(Refused_Index, TheIndexComesBackAfterOneRefusal) {
  size_t refused_blocks = 0, back_blocks = 0;
  qel_test::fail_after(0); // the index's first allocation
  for (int i = 1; i <= count; ++i) {
    free_hole(i);
    if (refused_blocks == 0 && qel_test::nothrow_allocations_left == -1) {
      EXPECT_FALSE(indexed_.free_list_indexed());
      refused_blocks = walk_free_list(indexed_.control_block()).size();
    } else if (refused_blocks != 0 && back_blocks == 0 &&
               indexed_.free_list_indexed()) {
      back_blocks = walk_free_list(indexed_.control_block()).size();
    }
  }
  ASSERT_GT(refused_blocks, 0u) << "the index never started";
  EXPECT_TRUE(indexed_.free_list_indexed()) << "never indexed again";
  EXPECT_LT(back_blocks, 3 * refused_blocks) << "not back once doubled";
  EXPECT_TRUE(alike());
  std::mt19937 rng(7);
  for (int i = 0; i < count; ++i)
    churn(rng);
  EXPECT_TRUE(indexed_.free_list_indexed());
  EXPECT_TRUE(alike());
}

// Memory short for good: every allocation of the index refused. The list
// is walked, and tried again about once per doubling while it grows, and
// once per as many changes as it holds while it stays long: never a
// rebuild per operation. With memory back, the index is back.
TEST_F(Refused_Index, WhileMemoryStaysShortTheIndexIsTriedSeldom) {
  int growing_tries = 0;
  for (int i = 1; i <= count; ++i)
    growing_tries += refusing([&] { free_hole(i); });
  std::mt19937 rng(11);
  const int churns = 5 * count;
  int steady_tries = 0;
  for (int i = 0; i < churns; ++i)
    steady_tries += refusing([&] { churn(rng); });
  EXPECT_FALSE(indexed_.free_list_indexed());
  // 128 blocks doubled five times make 4096.
  EXPECT_GE(growing_tries, 2) << "never tried again";
  EXPECT_LE(growing_tries, 8);
  EXPECT_GE(steady_tries, 1) << "never tried again";
  EXPECT_LE(steady_tries, 2 * churns / count);
  int changes = 0;
  for (; changes < 2 * count && !indexed_.free_list_indexed(); ++changes)
    churn(rng);
  EXPECT_TRUE(indexed_.free_list_indexed()) << "not back after " << changes;
  EXPECT_TRUE(alike());
}

// Blocks freed in the order they were handed out (from the top down), with
// a free block between every two: each free's place lies behind the rover,
// and a walk from it passes every free block below. With 200,000 blocks
// the walk takes minutes; the indexed list a fraction of a second. The
// child's alarm ends a run that hangs.
TEST(Malloc_T, FreeingManyBlocksAmongFreeOnesTakesNoWalkOfThemAll) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              Heap_Malloc m;
              const size_t count = 200000;
              std::vector<void *> blocks(2 * count);
              for (void *&p : blocks)
                if ((p = m.malloc(48)) == nullptr)
                  return 1;
              for (size_t i = 1; i < blocks.size(); i += 2)
                m.free(blocks[i]);
              for (size_t i = 0; i < blocks.size(); i += 2)
                m.free(blocks[i]);
              size_t free_bytes = 0;
              for (const auto &f : walk_free_list(m.control_block()))
                free_bytes += f.second;
              m.remove();
              // Every block came back: 48 octets and a header are 64.
              return free_bytes >= 2 * count * 64 ? 0 : 2;
            }));
}

class Shared_Malloc_Test : public qel_test::Forked_Test {
protected:
  // A child that waits for an offset from `base`, then tells `done` (1 or
  // 0) whether `text` stands there and `also()` holds, and ends with 0 when
  // both do. Its read is its first touch of memory the pool gained after
  // the fork.
  template <class ALSO>
  static pid_t spawn_reader(const char *base, const char *text,
                            qel_test::Channel &offsets, qel_test::Channel &done,
                            ALSO also) {
    return qel_test::spawn([&] {
      const int offset = offsets.get();
      if (offset == qel_test::Channel::no_value)
        return 2;
      const int ok = std::strcmp(base + offset, text) == 0 && also();
      done.put(ok);
      return ok ? 0 : 1;
    });
  }
};

TEST_F(Shared_Malloc_Test, ASecondProcessSeesTheNamesAndCountsItself) {
  const std::string pool = file("names.pool");
  const QEL_MMAP_Memory_Pool_Options options(QEL_DEFAULT_BASE_ADDR);
  // One process makes the pool and binds; it ends without releasing.
  EXPECT_EQ(0, in_child([&] {
              File_Malloc m(pool.c_str(), nullptr, &options);
              ASSERT_EQ(0, m.bad());
              ASSERT_EQ(QEL_DEFAULT_BASE_ADDR, m.memory_pool().base_addr());
              char *text = static_cast<char *>(m.malloc(32));
              std::strcpy(text, "shared text");
              EXPECT_EQ(0, m.bind("text", text));
              EXPECT_EQ(1, m.control_block()->ref_counter_);
            }));
  // Another process maps the same file at the same address.
  EXPECT_EQ(0, in_child([&] {
              File_Malloc m(pool.c_str(), nullptr, &options);
              ASSERT_EQ(0, m.bad());
              EXPECT_EQ(2, m.control_block()->ref_counter_);
              void *text = nullptr;
              ASSERT_EQ(0, m.find("text", text));
              EXPECT_STREQ("shared text", static_cast<char *>(text));
              EXPECT_EQ(1, m.release());
              EXPECT_TRUE(qel_test::exists(pool)); // others still count on it
            }));
}

TEST_F(Shared_Malloc_Test, APlainPoolMappedAtAnotherAddressIsRefused) {
  EXPECT_EQ(0, in_child([&] {
              const std::string pool = file("plain.pool");
              const QEL_MMAP_Memory_Pool_Options anywhere(nullptr);
              File_Malloc first(pool.c_str(), nullptr, &anywhere);
              ASSERT_EQ(0, first.bad());
              ASSERT_EQ(0, first.bind("x", first.malloc(8)));
              File_Malloc second(pool.c_str(), nullptr, &anywhere);
              EXPECT_EQ(-1, second.bad());
              EXPECT_EQ(nullptr, second.control_block());
              EXPECT_EQ(-1, second.find("x"));
              EXPECT_EQ(1, first.control_block()->ref_counter_);
              EXPECT_EQ(0, first.find("x"));
              first.remove();
            }));
}

TEST_F(Shared_Malloc_Test, PositionIndependentPoolsResolveAtAnyAddress) {
  EXPECT_EQ(
      0, in_child([&] {
        const std::string pool = file("pi.pool");
        const QEL_MMAP_Memory_Pool_Options anywhere(nullptr);
        PI_File_Malloc first(pool.c_str(), nullptr, &anywhere);
        ASSERT_EQ(0, first.bad());
        int *value = static_cast<int *>(first.malloc(sizeof(int)));
        *value = 4711;
        ASSERT_EQ(0, first.bind("value", value));

        PI_File_Malloc second(pool.c_str(), nullptr, &anywhere);
        ASSERT_EQ(0, second.bad());
        char *base1 = static_cast<char *>(first.memory_pool().base_addr());
        char *base2 = static_cast<char *>(second.memory_pool().base_addr());
        ASSERT_NE(base1, base2);
        EXPECT_EQ(2, second.control_block()->ref_counter_);
        void *found = nullptr;
        ASSERT_EQ(0, second.find("value", found));
        EXPECT_EQ(base2 + (reinterpret_cast<char *>(value) - base1), found);
        EXPECT_EQ(4711, *static_cast<int *>(found));
        // What the second allocates, the first finds in its own mapping.
        char *s = static_cast<char *>(second.malloc(8));
        std::strcpy(s, "back");
        ASSERT_EQ(0, second.bind("s", s));
        ASSERT_EQ(0, first.find("s", found));
        EXPECT_STREQ("back", static_cast<char *>(found));
        walk_free_list(first.control_block());
        first.remove();
      }));
}

// The parent grows a pool after the child was forked; the child's first
// touch of the new part faults and the pool maps it.
TEST_F(Shared_Malloc_Test, GrowthInOneProcessIsMappedInAnotherOnFault) {
  EXPECT_EQ(0, in_child([&] {
              const std::string pool = file("grow.pool");
              File_Malloc m(pool.c_str());
              ASSERT_EQ(0, m.bad());
              char *base = static_cast<char *>(m.memory_pool().base_addr());
              const size_t mapped = m.memory_pool().mmap().size();
              qel_test::Channel offsets;
              qel_test::Channel done;
              // Beyond what the child has mapped: it faults, then reads.
              const pid_t child = spawn_reader(
                  base, "written after the fork", offsets, done,
                  [&] { return m.memory_pool().mmap().size() > mapped; });
              char *p = static_cast<char *>(m.malloc(200000));
              ASSERT_NE(nullptr, p);
              EXPECT_EQ(base, m.memory_pool().base_addr()) << "the pool moved";
              ASSERT_GE(static_cast<size_t>(p - base), mapped);
              std::strcpy(p, "written after the fork");
              offsets.put(static_cast<int>(p - base));
              EXPECT_EQ(1, done.get());
              EXPECT_EQ(0, qel_test::wait_child(child));
              m.remove();
            }));
}

TEST_F(Shared_Malloc_Test, SystemVPoolGrowthIsAttachedInAnotherOnFault) {
  const std::string key = std::to_string(keys("sv-grow", 6));
  EXPECT_EQ(0, in_child([&] {
              SV_Malloc m(key.c_str());
              ASSERT_EQ(0, m.bad());
              char *base = static_cast<char *>(m.memory_pool().base_addr());
              qel_test::Channel offsets;
              qel_test::Channel done;
              const pid_t child = spawn_reader(
                  base, "in a new segment", offsets, done, [] { return true; });
              char *p =
                  static_cast<char *>(m.malloc(300000)); // a second segment
              ASSERT_NE(nullptr, p);
              std::strcpy(p, "in a new segment");
              offsets.put(static_cast<int>(p - base));
              EXPECT_EQ(1, done.get());
              EXPECT_EQ(0, qel_test::wait_child(child));
              EXPECT_EQ(0, m.remove());
            }));
}

TEST_F(Shared_Malloc_Test, AProcessMutexSerialisesAPoolBetweenProcesses) {
  typedef QEL_Malloc_T<QEL_MMAP_Memory_Pool, QEL_Process_Mutex,
                       QEL_PI_Control_Block>
      Locked_Malloc;
  keys("pool-lock"); // the lock's key is the CRC-32 of its name
  EXPECT_EQ(0, in_child([&] {
              const std::string pool = file("locked.pool");
              const QEL_MMAP_Memory_Pool_Options anywhere(nullptr);
              Locked_Malloc m(pool.c_str(), nullptr, &anywhere);
              ASSERT_EQ(0, m.bad());
              const pid_t child = qel_test::spawn([&] {
                for (int i = 0; i < 200; ++i)
                  m.free(m.malloc(static_cast<size_t>(i)));
                return 0;
              });
              for (int i = 0; i < 200; ++i)
                m.free(m.malloc(static_cast<size_t>(i)));
              EXPECT_EQ(0, qel_test::wait_child(child));
              walk_free_list(m.control_block());
              m.remove();
            }));
}

} // namespace
