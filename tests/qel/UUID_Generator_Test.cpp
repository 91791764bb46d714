#include "qel/UUID_Generator.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Log_Capture.h"

namespace {

using QEL_Utils::UUID;
using QEL_Utils::UUID_Generator;

// A clock the test moves by hand: seconds and microseconds.
QEL_Time_Value manual_now(1700000000, 0);
QEL_Time_Value manual_clock() {
  return manual_now;
}

const uint8_t FIXED_NODE[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
int fixed_node(uint8_t node[6]) {
  std::memcpy(node, FIXED_NODE, 6);
  return 0;
}
int no_node(uint8_t *) {
  return -1;
}

uint16_t clock_sequence(const UUID &u) {
  return static_cast<uint16_t>(((u.clock_seq_hi_and_reserved() & 0x3F) << 8) |
                               u.clock_seq_low());
}

uint64_t timestamp(const UUID &u) {
  return (static_cast<uint64_t>(u.time_hi_and_version() & 0x0FFF) << 48) |
         (static_cast<uint64_t>(u.time_mid()) << 32) | u.time_low();
}

TEST(UUID_Generator, OneTickStepsTheSequenceAndTheNextTickResetsIt) {
  manual_now = QEL_Time_Value(1700000000, 250);
  UUID_Generator gen(&manual_clock, &fixed_node);
  UUID a, b, c;
  gen.generate_UUID(a);
  gen.generate_UUID(b);
  EXPECT_EQ(timestamp(a), timestamp(b));
  EXPECT_EQ((clock_sequence(a) + 1) & 0x3FFF, clock_sequence(b));

  manual_now = QEL_Time_Value(1700000000, 251);
  gen.generate_UUID(c);
  EXPECT_EQ(0, clock_sequence(c));
  // One microsecond is ten ticks of 100 ns.
  EXPECT_EQ(timestamp(a) + 10, timestamp(c));
  // (s * 1000000 + us) * 10 from 1582-10-15, cut to the 60 bits kept.
  const uint64_t expected =
      (1700000000ULL * 1000000 + 250) * 10 + 0x01B21DD213814000ULL;
  EXPECT_EQ(expected & 0x0FFFFFFFFFFFFFFFULL, timestamp(a));

  // A clock that goes back is treated as the same tick.
  manual_now = QEL_Time_Value(1699999999, 0);
  UUID d;
  gen.generate_UUID(d);
  EXPECT_EQ(1, clock_sequence(d));
  EXPECT_EQ(0, std::memcmp(FIXED_NODE, d.node(), 6));
}

TEST(UUID_Generator, VersionAndVariantShowInTheText) {
  UUID_Generator gen;
  std::unique_ptr<UUID> u(gen.generate_UUID(1, 0x80));
  ASSERT_NE(nullptr, u);
  const std::string text = u->to_string();
  ASSERT_EQ(36u, text.size());
  EXPECT_EQ('1', text[14]);
  EXPECT_NE(std::string::npos, std::string("89ab").find(text[19])) << text;

  // The landed parser reads the text back to the same value.
  EXPECT_EQ(*u, UUID(text.c_str()));
}

TEST(UUID_Generator, ThreadProcessVariantAppendsBothIds) {
  UUID_Generator gen;
  UUID u;
  gen.generate_UUID(u, 1, UUID_Generator::VARIANT_THREAD_PROCESS);
  char thread_text[UUID::ID_TEXT_SIZE];
  QEL_Thread_ID().to_string(thread_text, sizeof thread_text);
  EXPECT_STREQ(thread_text, u.thread_id());
  EXPECT_EQ(std::to_string(::getpid()), u.process_id());
  const std::string text = u.to_string();
  EXPECT_EQ(std::string("-") + thread_text + "-" + u.process_id(),
            text.substr(36));
  // Parsed back with its ids.
  EXPECT_EQ(u, UUID(text.c_str()));
}

TEST(UUID_Generator, OverLongIdsAreRefusedByTheParser) {
  qel_test::Quiet_Log quiet;
  // A thread id longer than any the generator writes (20 digits at most).
  const std::string text =
      "6ba7b810-9dad-11d1-c0b4-00c04fd430c8-" + std::string(40, '7') + "-4242";
  const UUID u(text.c_str());
  EXPECT_STREQ("", u.thread_id());
  EXPECT_STREQ("", u.process_id());
  EXPECT_NE(std::string::npos, quiet.text().find("format incorrect"));
}

TEST(UUID_Generator, HostsWithoutHardwareAddressGetRandomMulticastNodes) {
  UUID_Generator one(nullptr, &no_node);
  UUID_Generator two(nullptr, &no_node);
  EXPECT_EQ(0x01, one.node()[0] & 0x01);
  EXPECT_EQ(0x01, two.node()[0] & 0x01);
  // 47 random bits: equal nodes mean no randomness at all.
  EXPECT_NE(0, std::memcmp(one.node(), two.node(), 6));
  UUID u;
  one.generate_UUID(u);
  EXPECT_EQ(0, std::memcmp(one.node(), u.node(), 6));
}

TEST(UUID_Generator, SharedLockReplacesTheOwnOne) {
  UUID_Generator gen(&manual_clock, &fixed_node);
  QEL_Thread_Mutex shared;
  gen.lock(&shared, false);
  EXPECT_EQ(&shared, gen.lock());
  UUID u;
  gen.generate_UUID(u);
  EXPECT_EQ(0, std::memcmp(FIXED_NODE, u.node(), 6));
  // The generator must not delete a lock it does not own (checked by the
  // sanitizers when `shared` goes out of scope after it).
}

TEST(UUID_Generator, EightThreadsMakeNoDuplicates) {
  UUID_Generator gen;
  constexpr int THREADS = 8;
  constexpr int EACH = 100000;
  std::vector<std::vector<std::string>> made(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&gen, &made, t] {
      made[t].reserve(EACH);
      UUID u;
      for (int i = 0; i < EACH; ++i) {
        gen.generate_UUID(u);
        made[t].emplace_back(u.to_string());
      }
    });
  for (std::thread &t : threads)
    t.join();
  std::set<std::string> all;
  for (const auto &texts : made)
    all.insert(texts.begin(), texts.end());
  EXPECT_EQ(static_cast<size_t>(THREADS) * EACH, all.size());
}

} // namespace
