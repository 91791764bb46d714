// Where a connection's input buffers come from: the keeper hands out
// buffers, keeps one large buffer given back (up to its bound) for the
// next large message, grows buffers with their octets, and frees
// everything once its owner closed it and the last buffer came back.

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "zot/transport/Input_Buffer_Keeper.h"

// Named: the folder's tests are compiled in batches.
namespace keeper_test {

typedef ZOT_Input_Buffer_Keeper Keeper;

// A keeper closed at the end of the scope, as its connection closes it.
class Owned_Keeper {
public:
  explicit Owned_Keeper(size_t limit) : keeper_(Keeper::make(limit)) {}
  ~Owned_Keeper() {
    if (keeper_ != nullptr)
      keeper_->close();
  }
  Owned_Keeper(const Owned_Keeper &) = delete;
  Owned_Keeper &operator=(const Owned_Keeper &) = delete;
  Keeper *operator->() const { return keeper_; }
  Keeper &operator*() const { return *keeper_; }

private:
  Keeper *keeper_;
};

void fill(void *p, size_t n, unsigned seed) {
  unsigned char *const b = static_cast<unsigned char *>(p);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<unsigned char>(seed + i * 13);
}

bool holds(const void *p, size_t n, unsigned seed) {
  const unsigned char *const b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != static_cast<unsigned char>(seed + i * 13))
      return false;
  return true;
}

const size_t KiB = 1024;
const size_t MiB = 1024 * KiB;

TEST(Input_Buffer_Keeper, ALargeBufferGivenBackServesTheNextLargeRequest) {
  Owned_Keeper k(32 * MiB);
  for (size_t size : {100 * KiB, 3 * MiB}) {
    SCOPED_TRACE(size);
    void *const first = k->malloc(size);
    ASSERT_NE(nullptr, first);
    EXPECT_GE(Keeper::capacity(first), size);
    fill(first, size, 1);
    const size_t fresh = k->fresh_large_buffers();
    k->free(first);
    EXPECT_GE(k->kept_capacity(), size);
    // Anything up to its size takes it again, without fresh memory.
    void *const again = k->malloc(size - 1000);
    EXPECT_EQ(first, again);
    EXPECT_EQ(fresh, k->fresh_large_buffers());
    EXPECT_EQ(0u, k->kept_capacity());
    k->free(again);
  }
}

TEST(Input_Buffer_Keeper, SmallBuffersAndBuffersOverTheBoundAreNotKept) {
  Owned_Keeper k(1 * MiB);
  void *const small = k->malloc(Keeper::smallest_kept - 1);
  ASSERT_NE(nullptr, small);
  k->free(small);
  EXPECT_EQ(0u, k->kept_capacity());
  void *const over = k->malloc(2 * MiB);
  ASSERT_NE(nullptr, over);
  fill(over, 2 * MiB, 3);
  k->free(over);
  EXPECT_EQ(0u, k->kept_capacity());
  // A small request leaves a kept large buffer alone.
  void *const large = k->malloc(512 * KiB);
  k->free(large);
  void *const other = k->malloc(1000);
  EXPECT_NE(large, other);
  EXPECT_GE(k->kept_capacity(), 512 * KiB);
  k->free(other);
  // Nothing is kept at all with a bound of 0.
  Owned_Keeper none(0);
  void *const b = none->malloc(512 * KiB);
  none->free(b);
  EXPECT_EQ(0u, none->kept_capacity());
}

TEST(Input_Buffer_Keeper, OfTwoGivenBackTheLargerStays) {
  Owned_Keeper k(32 * MiB);
  void *const a = k->malloc(200 * KiB);
  void *const b = k->malloc(2 * MiB);
  void *const c = k->malloc(300 * KiB);
  k->free(b);
  k->free(a); // smaller: freed
  EXPECT_GE(k->kept_capacity(), 2 * MiB);
  k->free(c);
  EXPECT_GE(k->kept_capacity(), 2 * MiB);
  // Too large for the kept one: fresh, and the kept one stays.
  const size_t fresh = k->fresh_large_buffers();
  void *const d = k->malloc(4 * MiB);
  EXPECT_NE(b, d);
  EXPECT_EQ(fresh + 1, k->fresh_large_buffers());
  EXPECT_GE(k->kept_capacity(), 2 * MiB);
  k->free(d);
  EXPECT_GE(k->kept_capacity(), 4 * MiB);
}

TEST(Input_Buffer_Keeper, GrowingKeepsTheOctetsWhateverTheBufferBecomes) {
  Owned_Keeper k(32 * MiB);
  // Heap to heap, heap to mapped, mapped to mapped (remapped), each step
  // with the octets written so far.
  void *p = k->malloc(1000);
  fill(p, 1000, 7);
  size_t used = 1000;
  for (size_t size : {70 * KiB, 600 * KiB, 1 * MiB, 3 * MiB, 9 * MiB}) {
    SCOPED_TRACE(size);
    void *const grown = k->grow(p, used, size);
    ASSERT_NE(nullptr, grown);
    EXPECT_GE(Keeper::capacity(grown), size);
    EXPECT_TRUE(holds(grown, used, 7));
    p = grown;
    fill(p, size, 7);
    used = size;
  }
  // A buffer large enough stays where it is.
  EXPECT_EQ(p, k->grow(p, used, 5 * MiB));
  k->free(p);
  // A small buffer grown to a large size moves into the kept buffer when
  // that is large enough, with its octets.
  void *const q = k->malloc(1000);
  ASSERT_NE(p, q);
  fill(q, 1000, 9);
  const size_t fresh = k->fresh_large_buffers();
  void *const r = k->grow(q, 1000, 8 * MiB);
  EXPECT_EQ(p, r);
  EXPECT_TRUE(holds(r, 1000, 9));
  EXPECT_EQ(fresh, k->fresh_large_buffers());
  k->free(r);
}

TEST(Input_Buffer_Keeper, ABufferOutlivesTheClosedKeeperAndIsFreedAfter) {
  Keeper *const k = Keeper::make(32 * MiB);
  ASSERT_NE(nullptr, k);
  void *const kept = k->malloc(1 * MiB);
  void *const held = k->malloc(2 * MiB);
  fill(held, 2 * MiB, 5);
  k->free(kept);
  k->close(); // frees the kept one; the keeper waits for `held`
  EXPECT_EQ(0u, k->kept_capacity());
  EXPECT_TRUE(holds(held, 2 * MiB, 5));
  k->free(held); // the last reference: the buffer and the keeper go
}

TEST(Input_Buffer_Keeper, TheAllocatorFormsWork) {
  Owned_Keeper k(1 * MiB);
  char *const zeroed = static_cast<char *>(k->calloc(100 * KiB, 'z'));
  ASSERT_NE(nullptr, zeroed);
  EXPECT_EQ(std::vector<char>(100 * KiB, 'z'),
            std::vector<char>(zeroed, zeroed + 100 * KiB));
  k->free(zeroed);
  EXPECT_EQ(nullptr, k->calloc(size_t{1} << 62, size_t{8}));
  k->free(nullptr);
  void *const none = k->malloc(0);
  EXPECT_NE(nullptr, none);
  k->free(none);
}

} // namespace keeper_test
