/*
 * Checks how samples are collected, merged and turned into log text. A sample takes the throughput
 * time first and the latency second; the dump test reads the text through a capture installed as
 * the logger's callback.
 */
#include "qel/Throughput_Stats.h"

#include <gtest/gtest.h>

#include "support/Log_Capture.h"

namespace {

TEST(Throughput_Stats, KeepsTheFirstThroughputAndTheLatencies) {
  QEL_Throughput_Stats stats;
  EXPECT_EQ(0u, stats.samples_count());
  EXPECT_EQ(0u, stats.throughput_last());
  stats.sample(2000000, 30);
  stats.sample(9000000, 10);
  EXPECT_EQ(2000000u, stats.throughput_last());
  EXPECT_EQ(2u, stats.samples_count());
  EXPECT_EQ(10u, stats.min());
  // Positions count from 1: the latency 10 came with the second sample.
  EXPECT_EQ(2u, stats.min_at());
  EXPECT_EQ(40u, stats.sum());
}

TEST(Throughput_Stats, AccumulateMergesAndKeepsTheLargerThroughput) {
  QEL_Throughput_Stats a, b, empty;
  a.sample(100, 30);
  b.sample(500, 5);
  b.sample(1, 60);

  QEL_Throughput_Stats unchanged = a;
  unchanged.accumulate(empty);
  EXPECT_EQ(1u, unchanged.samples_count());
  EXPECT_EQ(100u, unchanged.throughput_last());
  EXPECT_EQ(30u, unchanged.sum());

  // The latencies 30, 5 and 60 add up to 95, and 500 wins over 100 as the larger throughput.
  a.accumulate(b);
  EXPECT_EQ(3u, a.samples_count());
  EXPECT_EQ(500u, a.throughput_last());
  EXPECT_EQ(5u, a.min());
  EXPECT_EQ(60u, a.max());
  EXPECT_EQ(95u, a.sum());

  b.accumulate(unchanged);
  EXPECT_EQ(500u, b.throughput_last());
}

TEST(Throughput_Stats, DumpText) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);

  QEL_Throughput_Stats empty;
  empty.dump_results("run", 1);
  ASSERT_EQ(1u, capture.texts.size());
  EXPECT_EQ("run : no data collected\n", capture.texts[0]);

  // 4 events in 2000000000 units of 1000: 2 s, 2 events per second.
  capture.texts.clear();
  QEL_Throughput_Stats stats;
  stats.sample(2000000000, 3000);
  for (int i = 0; i < 3; ++i)
    stats.sample(0, 1000);
  stats.dump_results("run", 1000);
  ASSERT_EQ(2u, capture.texts.size());
  // The latencies 3000, 1000, 1000, 1000 scale to 3, 1, 1, 1. Their average of 1.5 is cut to 1,
  // and the brackets hold the position of the minimum and maximum.
  EXPECT_EQ("run latency   : 1[2]/1/3[1] (min/avg/max)\n", capture.texts[0]);
  EXPECT_EQ("run throughput: 2.00 (events/second)\n", capture.texts[1]);
  EXPECT_EQ(static_cast<unsigned long>(LM_DEBUG), capture.types[1]);

  // The scale division is an integer one: 2999 / 1000 = 2 microseconds.
  QEL_Throughput_Stats::dump_throughput("x", 1000, 2999, 3);
  EXPECT_EQ("x throughput: 1500000.00 (events/second)\n", capture.last());
  // A scale of 0 means no division: 500000 microseconds are half a second, so one event gives
  // 2.00.
  QEL_Throughput_Stats::dump_throughput("y", 0, 500000, 1);
  EXPECT_EQ("y throughput: 2.00 (events/second)\n", capture.last());
}

} // namespace
