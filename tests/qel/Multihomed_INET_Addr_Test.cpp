/*
 * Checks an address with one primary and several secondary addresses that share a port. The
 * constructors skip secondary names that do not resolve and log each one, while set() gives up at
 * the first and returns -1. The results are read back both as address objects and as raw socket
 * structures, where the primary comes first.
 */
#include "qel/Multihomed_INET_Addr.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "../support/Log_Capture.h"

namespace {

TEST(Multihomed_INET_Addr, DefaultHasNoSecondaries) {
  QEL_Multihomed_INET_Addr addr;
  EXPECT_TRUE(addr.is_wildcard());
  EXPECT_EQ(0U, addr.get_num_secondary_addresses());
  QEL_Multihomed_INET_Addr text("127.0.0.1:2809");
  EXPECT_EQ(2809, text.get_port_number());
  EXPECT_EQ(0U, text.get_num_secondary_addresses());
}

TEST(Multihomed_INET_Addr, BadSecondaryNamesAreLeftOut) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  // "" never resolves and asks no name server.
  const char *names[] = {"", "localhost", "", "127.0.0.3"};
  QEL_Multihomed_INET_Addr addr(2809, "127.0.0.1", 1, AF_UNSPEC, names, 4);
  // Of the four names the two empty ones are dropped with a message each, and the others keep
  // their order without gaps.
  ASSERT_EQ(2U, addr.get_num_secondary_addresses());
  ASSERT_EQ(2U, capture.texts.size());
  EXPECT_EQ("Invalid INET addr (:2809) will be ignored\n", capture.last());

  QEL_INET_Addr secondaries[3];
  ASSERT_EQ(0, addr.get_secondary_addresses(secondaries, 3));
  EXPECT_EQ(INADDR_LOOPBACK, secondaries[0].get_ip_address());
  EXPECT_EQ(INADDR_LOOPBACK + 2, secondaries[1].get_ip_address());
  EXPECT_EQ(2809, secondaries[1].get_port_number());
  EXPECT_TRUE(secondaries[2].is_wildcard()); // untouched

  sockaddr_in raw[3];
  // The fill pattern shows which entries get written. The size passed limits them: 0 writes
  // nothing, 1 just the primary, and 3 the primary and both secondaries, so raw[2] is 127.0.0.3.
  std::memset(raw, 0xAB, sizeof raw);
  addr.get_addresses(raw, 0);
  EXPECT_EQ(0xABU, static_cast<unsigned char>(raw[0].sin_family));
  addr.get_addresses(raw, 1);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), raw[0].sin_addr.s_addr);
  EXPECT_EQ(0xABU, static_cast<unsigned char>(raw[1].sin_family));
  addr.get_addresses(raw, 3);
  EXPECT_EQ(htonl(INADDR_LOOPBACK + 2), raw[2].sin_addr.s_addr);

  const wchar_t *wide[] = {L"", L"127.0.0.2"};
  QEL_Multihomed_INET_Addr from_wide(80, L"localhost", 1, AF_UNSPEC, wide, 2);
  EXPECT_EQ(1U, from_wide.get_num_secondary_addresses());
  EXPECT_EQ("Invalid INET addr (:80) will be ignored\n", capture.last());
}

TEST(Multihomed_INET_Addr, NumbersAndPorts) {
  // The numbers are in host byte order, so adding 1 to the loopback address gives 127.0.0.2.
  const uint32_t numbers[] = {INADDR_LOOPBACK + 1, INADDR_LOOPBACK + 2};
  QEL_Multihomed_INET_Addr addr(80, INADDR_LOOPBACK, 1, numbers, 2);
  ASSERT_EQ(2U, addr.get_num_secondary_addresses());
  // Changing the port reaches the secondaries too, which were built with 80.
  addr.set_port_number(443);
  QEL_INET_Addr secondaries[2];
  addr.get_secondary_addresses(secondaries, 2);
  EXPECT_EQ(443, addr.get_port_number());
  EXPECT_EQ(443, secondaries[0].get_port_number());
  EXPECT_EQ(443, secondaries[1].get_port_number());
  EXPECT_EQ(INADDR_LOOPBACK + 2, secondaries[1].get_ip_address());

  QEL_Multihomed_INET_Addr copy(addr);
  EXPECT_EQ(2U, copy.get_num_secondary_addresses());
  EXPECT_TRUE(copy == addr);
}

TEST(Multihomed_INET_Addr, SetStopsAtTheFirstBadSecondary) {
  QEL_Multihomed_INET_Addr addr;
  const char *names[] = {"127.0.0.2", "", "127.0.0.4"};
  // The secondaries are handled before the primary, so the empty second name fails the call while
  // the address is still the wildcard.
  EXPECT_EQ(-1, addr.set(80, "127.0.0.1", 1, AF_UNSPEC, names, 3));
  EXPECT_TRUE(addr.is_wildcard()); // primary not reached
  const char *good[] = {"127.0.0.2"};
  EXPECT_EQ(0, addr.set(80, "localhost", 1, AF_UNSPEC, good, 1));
  EXPECT_EQ(INADDR_LOOPBACK, addr.get_ip_address());
  EXPECT_EQ(1U, addr.get_num_secondary_addresses());
  errno = 0;
  // A count of 2 with no array is refused as an invalid argument. The cast selects the overload
  // for narrow names.
  EXPECT_EQ(-1, addr.set(80, "localhost", 1, AF_UNSPEC,
                         static_cast<const char **>(nullptr), 2));
  EXPECT_EQ(EINVAL, errno);
}

} // namespace
