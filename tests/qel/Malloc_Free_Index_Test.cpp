// The free-list index against a plain ordered map of the same blocks: after
// every change, the block before any address and the first fit from any
// rover are what walking the blocks in address order gives.

#include <cstdint>
#include <iterator>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "qel/Malloc_Free_Index.h"

namespace {

// An ordered map from block address to size in units serves as the model for the index. The two
// helpers answer from it by plain search, with 0 meaning no block. The random test makes each
// change to both the index and the map, then compares their answers; the other tests check fixed
// cases by hand.
typedef std::map<uintptr_t, uint32_t> Blocks;

// The highest block below `address`, else the highest of all.
uintptr_t before(const Blocks &blocks, uintptr_t address) {
  if (blocks.empty())
    return 0;
  auto it = blocks.lower_bound(address);
  // lower_bound finds the first block at or above the address, so at begin() nothing lies below
  // and the answer wraps to the highest. With blocks 100, 200 and 300, address 200 gives 100 and
  // address 50 gives 300.
  if (it == blocks.begin())
    return blocks.rbegin()->first;
  return std::prev(it)->first;
}

// Going round from the block after `rover`, the first that holds `units`.
uintptr_t first_fit_after(const Blocks &blocks, uintptr_t rover,
                          uint32_t units) {
  for (auto it = blocks.upper_bound(rover); it != blocks.end(); ++it)
    if (it->second >= units)
      return it->first;
  // The wrapped part runs up to and including the rover, so the rover's own block is tried last.
  for (auto it = blocks.begin(); it != blocks.end() && it->first <= rover; ++it)
    if (it->second >= units)
      return it->first;
  return 0;
}

TEST(Malloc_Free_Index, AnswersAsAWalkOfTheBlocksInAddressOrder) {
  QEL_Malloc_Free_Index index;
  index.start();
  Blocks blocks;
  std::mt19937 rng(2026);
  // Multiples of 16 from 16 to 80000: never 0, which stands for no block.
  const auto address = [&] { return uintptr_t{16} * (1 + rng() % 5000); };
  for (int step = 0; step < 20000; ++step) {
    const unsigned op = rng() % 10;
    // An empty map forces an insert, which also keeps the modulo by blocks.size() below from
    // dividing by zero.
    if (op < 5 || blocks.empty()) {
      const uintptr_t block = address();
      if (blocks.count(block) != 0)
        continue;
      const uint32_t units = rng() % 4 == 0 ? rng() % 5000 : rng() % 16;
      ASSERT_TRUE(index.insert(block, units));
      blocks[block] = units;
    } else {
      auto it = blocks.begin();
      std::advance(it, rng() % blocks.size());
      if (op < 8) {
        // The index goes first, because erasing from the map invalidates the iterator that holds
        // the key.
        index.erase(it->first);
        blocks.erase(it);
      } else {
        it->second = rng() % 64;
        index.resize(it->first, it->second);
      }
    }
    ASSERT_EQ(blocks.size(), index.size());
    for (int look = 0; look < 4; ++look) {
      // The last look adds 8 to land between possible block addresses, so the rover there is never
      // itself a block.
      const uintptr_t at = address() + (look == 3 ? 8 : 0);
      ASSERT_EQ(before(blocks, at), index.before(at)) << "step " << step;
      const uint32_t units = look == 0 ? 0 : rng() % (look == 1 ? 5000 : 20);
      ASSERT_EQ(first_fit_after(blocks, at, units),
                index.first_fit_after(at, units))
          << "step " << step << ", " << units << " units";
    }
  }
}

TEST(Malloc_Free_Index, GoesRoundAtEitherEnd) {
  QEL_Malloc_Free_Index index;
  index.start();
  EXPECT_EQ(0u, index.before(64));
  EXPECT_EQ(0u, index.first_fit_after(64, 0));
  ASSERT_TRUE(index.insert(100, 1));
  ASSERT_TRUE(index.insert(200, 5));
  ASSERT_TRUE(index.insert(300, 2));
  EXPECT_EQ(300u, index.before(50)) << "below the lowest: the highest";
  EXPECT_EQ(300u, index.before(400));
  EXPECT_EQ(100u, index.before(200)) << "strictly below";
  EXPECT_EQ(100u, index.first_fit_after(300, 1)) << "round from the highest";
  // 300 holds 2 and 100 holds 1, both under 5, so the search comes back to 200.
  EXPECT_EQ(200u, index.first_fit_after(200, 5)) << "the rover itself last";
  EXPECT_EQ(0u, index.first_fit_after(100, 6)) << "nothing that large";
}

TEST(Malloc_Free_Index, StoppedItHoldsAndAnswersNothing) {
  QEL_Malloc_Free_Index index;
  EXPECT_FALSE(index.in_use());
  EXPECT_FALSE(index.insert(16, 1)) << "never started";
  index.start();
  for (uintptr_t b = 16; b <= 16 * 10000; b += 16)
    ASSERT_TRUE(index.insert(b, 1));
  index.stop();
  EXPECT_FALSE(index.in_use());
  EXPECT_EQ(0u, index.size());
  EXPECT_EQ(0u, index.before(64));
  index.start();
  EXPECT_TRUE(index.insert(32, 3));
  EXPECT_EQ(32u, index.first_fit_after(0, 3));
}

} // namespace
