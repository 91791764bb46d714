/*
 * Tests a table of memory regions and a pointer that stays valid when its region moves. The
 * repository maps an address inside a bound region to that region's base, with find() returning 1
 * for a hit and 0 for a miss. The pointer is placed inside the region it refers to, so copying the
 * bytes carries pointer and target together.
 */
#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "qel/Based_Pointer_Repository.h"
#include "qel/Based_Pointer_T.h"

namespace {

TEST(Based_Pointer_Repository, FindsTheRegionHoldingAnAddress) {
  QEL_Based_Pointer_Repository repo;
  char region[100];
  char other[10];
  ASSERT_EQ(0, repo.bind(region, sizeof region));
  ASSERT_EQ(0, repo.bind(other, sizeof other));

  void *base = nullptr;
  EXPECT_EQ(1, repo.find(region + 99, base));
  EXPECT_EQ(region, base);
  EXPECT_EQ(1, repo.find(other, base));
  EXPECT_EQ(other, base);

  char outside[1];
  // Preset to a real address, so the null seen afterwards shows that a miss clears the result.
  base = region;
  EXPECT_EQ(0, repo.find(outside, base));
  EXPECT_EQ(nullptr, base);
}

TEST(Based_Pointer_Repository, TheByteAfterARegionIsOutsideIt) {
  QEL_Based_Pointer_Repository repo;
  char region[64];
  // Half of the array is bound, which keeps region + 32 a valid address just past the bound part.
  ASSERT_EQ(0, repo.bind(region, 32));
  void *base = region;
  EXPECT_EQ(0, repo.find(region + 32, base));
  EXPECT_EQ(nullptr, base);
}

TEST(Based_Pointer_Repository, RebindingABaseReplacesItsSize) {
  QEL_Based_Pointer_Repository repo;
  char region[64];
  ASSERT_EQ(0, repo.bind(region, 16));
  EXPECT_EQ(1, repo.bind(region, 64));
  void *base = nullptr;
  // Offset 40 lies beyond the old 16 bytes and within the new 64, so a hit proves the size was
  // replaced.
  EXPECT_EQ(1, repo.find(region + 40, base));
  EXPECT_EQ(region, base);
}

TEST(Based_Pointer_Repository, UnbindForgetsTheRegionHoldingTheAddress) {
  QEL_Based_Pointer_Repository repo;
  char region[64];
  ASSERT_EQ(0, repo.bind(region, sizeof region));
  EXPECT_EQ(0, repo.unbind(region + 10));
  void *base = region;
  EXPECT_EQ(0, repo.find(region, base));
  EXPECT_EQ(0, repo.unbind(region)); // nothing holds it any more
}

TEST(Based_Pointer, KeepsItsTargetWhenTheRegionIsCopiedElsewhere) {
  struct Region {
    QEL_Based_Pointer<int> p;
    int value;
  };
  alignas(8) char first[sizeof(Region)];
  alignas(8) char second[sizeof(Region)];
  Region *a = new (first) Region;
  ASSERT_TRUE(a->p.set(&a->value, first));
  a->value = 42;
  EXPECT_EQ(&a->value, a->p.get());
  // The same bytes at another address point into their own copy.
  std::memcpy(second, first, sizeof first);
  Region *b = reinterpret_cast<Region *>(second);
  EXPECT_EQ(&b->value, b->p.get());
  EXPECT_EQ(42, *b->p.get());

  ASSERT_TRUE(a->p.set(nullptr, first));
  EXPECT_EQ(nullptr, a->p.get());
}

TEST(Based_Pointer, RefusesADistanceBeyond32Bits) {
  alignas(8) char region[16];
  QEL_Based_Pointer<char> *p = new (region) QEL_Based_Pointer<char>;
  // Built through integer arithmetic because no object exists 2^33 bytes away. The address is
  // handed to set() and not dereferenced by the test.
  const char *far = reinterpret_cast<const char *>(
      reinterpret_cast<uintptr_t>(region) + (static_cast<uintptr_t>(1) << 33));
  EXPECT_FALSE(p->set(far, region));
  EXPECT_EQ(nullptr, p->get()); // unchanged
}

} // namespace
