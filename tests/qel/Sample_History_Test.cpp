/*
 * Checks a fixed-size store of 64-bit samples: filling it, feeding it to the statistics and
 * writing it to the log.
 */
#include "qel/Sample_History.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "qel/Basic_Stats.h"
#include "support/Log_Capture.h"

namespace {

TEST(Sample_History, KeepsSamplesInOrderUpToItsSize) {
  QEL_Sample_History history(3);
  EXPECT_EQ(3u, history.max_samples());
  for (uint64_t v : {30u, 10u, 50u})
    ASSERT_EQ(0, history.sample(v));
  errno = 0;
  // A full history refuses the sample and keeps what it has; nothing is overwritten.
  EXPECT_EQ(-1, history.sample(99));
  EXPECT_EQ(ENOSPC, errno);
  ASSERT_EQ(3u, history.sample_count());
  EXPECT_EQ(30u, history.get_sample(0));
  EXPECT_EQ(50u, history.get_sample(2));

  QEL_Basic_Stats stats;
  history.collect_basic_stats(stats);
  EXPECT_EQ(3u, stats.samples_count());
  EXPECT_EQ(10u, stats.min());
  // Positions count from 1: 10 was the second sample.
  EXPECT_EQ(2u, stats.min_at());
  EXPECT_EQ(50u, stats.max());
  EXPECT_EQ(3u, stats.max_at());
  EXPECT_EQ(90u, stats.sum());
}

TEST(Sample_History, NoRoomWhenTheArrayCannotBeHad) {
  errno = 0;
  // At 8 bytes a sample this count needs about twice what size_t can hold, so the product must not
  // wrap to a small allocation.
  QEL_Sample_History history(SIZE_MAX / 4);
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(0u, history.max_samples());
  EXPECT_EQ(-1, history.sample(1));
  QEL_Basic_Stats stats;
  history.collect_basic_stats(stats);
  EXPECT_EQ(0u, stats.samples_count());
}

TEST(Sample_History, DumpsEverySampleScaled) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  QEL_Sample_History history(4);
  for (uint64_t v : {1500ULL, 20000000000ULL})
    history.sample(v);
  // Integer division: 1500 / 1000 gives 1, the rest is dropped. The second value does not fit in
  // 32 bits.
  history.dump_samples("lat", 1000);
  ASSERT_EQ(2u, capture.texts.size());
  EXPECT_EQ("lat: 0\t1\n", capture.texts[0]);
  EXPECT_EQ("lat: 1\t20000000\n", capture.texts[1]);
  EXPECT_EQ(static_cast<unsigned long>(LM_DEBUG), capture.types[0]);
  // A factor of 0 is taken as 1.
  history.dump_samples("raw", 0);
  EXPECT_EQ("raw: 1\t20000000000\n", capture.last());
}

} // namespace
