/*
 * Tests the ICMP checksum and the ping socket in three stages. The checksum is compared with known
 * byte sequences and with its own property that a message carrying its checksum sums to zero.
 * Hand-built datagrams then go straight into process_incoming_dgram(), which needs no network, and
 * the logged text tells which check decided. The live cases send real echo requests over loopback
 * and are skipped where a raw socket cannot be opened.
 */
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Log_Msg.h"
#include "qel/Ping_Socket.h"
#include "support/Log_Capture.h"

namespace {

// The checksum as the bytes it is stored as.
std::vector<unsigned char> checksum_bytes(const std::vector<unsigned char> &b) {
  // Copying the value as it lies in memory lets the tests compare bytes, so the same vectors hold
  // on little-endian and big-endian machines.
  const uint16_t sum = QEL_ICMP_Socket::calculate_checksum(b.data(), b.size());
  std::vector<unsigned char> out(2);
  std::memcpy(out.data(), &sum, 2);
  return out;
}

TEST(ICMP_Checksum, MatchesTheKnownVectors) {
  struct Case {
    std::vector<unsigned char> data;
    std::vector<unsigned char> sum; // in the order it is stored
  } cases[] = {
      // The worked example of RFC 1071: sum 0xddf2, complement 0x220d.
      {{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, {0x22, 0x0d}},
      {{}, {0xff, 0xff}},
      {{0xff, 0xff}, {0x00, 0x00}},
      // An ICMP echo request header: type 8, id 1, sequence 1.
      {{0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}, {0xf7, 0xfd}},
  };
  // The empty buffer sums to 0, whose complement is 0xffff. For the echo header, 0x0800 + 0x0001 +
  // 0x0001 = 0x0802, whose complement is 0xf7fd.
  for (const Case &c : cases)
    EXPECT_EQ(c.sum, checksum_bytes(c.data));
}

// The odd byte is the high half of its word: 0x1234 + 0x5600 = 0x6834, complement 0x97cb, exactly
// as with an explicit zero after it.
TEST(ICMP_Checksum, AnOddLastByteIsPaddedWithZero) {
  const std::vector<unsigned char> odd = {0x12, 0x34, 0x56};
  const std::vector<unsigned char> padded = {0x12, 0x34, 0x56, 0x00};
  EXPECT_EQ(checksum_bytes(padded), checksum_bytes(odd));
  const std::vector<unsigned char> one = {0xab};
  EXPECT_EQ(checksum_bytes({0xab, 0x00}), checksum_bytes(one));
  // A buffer carrying its own checksum sums to zero.
  std::vector<unsigned char> message = {0x45, 0x00, 0x12, 0x34, 0x00,
                                        0x00, 0x9a, 0xbc, 0xde};
  message.push_back(0);
  const uint16_t sum =
      QEL_ICMP_Socket::calculate_checksum(message.data(), message.size());
  // Bytes 4 and 5 were zero while the sum was taken, as the method requires. The words add up to
  // 0xcff1 after the carry is folded in, so 0x300e is stored; together they give 0xffff, whose
  // complement is 0.
  std::memcpy(&message[4], &sum, 2);
  EXPECT_EQ(
      0, QEL_ICMP_Socket::calculate_checksum(message.data(), message.size()));
}

// A received datagram: a 20-byte IPv4 header (ttl 64), then `icmp_len`
// bytes of ICMP with the given type and identifier.
std::vector<char> datagram(uint8_t type, uint16_t id, size_t icmp_len) {
  std::vector<char> d(20 + icmp_len, 0);
  // 0x45 is IP version 4 with a header of 5 words of 4 bytes, so ICMP starts at byte 20. Its
  // identifier sits 4 bytes further on, at 24. The length checks keep short datagrams from being
  // written past their end.
  d[0] = 0x45;
  d[8] = 64;
  if (icmp_len >= 1)
    d[20] = static_cast<char>(type);
  if (icmp_len >= 6)
    std::memcpy(&d[24], &id, 2);
  return d;
}

TEST(Ping_Socket, AcceptsOnlyAnEchoReplyOfThisProcess) {
  qel_test::Quiet_Log log;
  QEL_Ping_Socket ping;
  // The low 16 bits of the process id serve as identifier. The cast of me + 1 below wraps 65535 to
  // 0, which still differs from me.
  const uint16_t me = static_cast<uint16_t>(::getpid() & 0xffff);
  struct Case {
    const char *what;
    std::vector<char> dgram;
    int result;
    const char *message;
  } cases[] = {
      {"our reply", datagram(0, me, 64), 0, "seq=0, ttl=64"},
      {"a request", datagram(8, me, 64), -1, "not ICMP_ECHOREPLY"},
      {"another process", datagram(0, static_cast<uint16_t>(me + 1), 64), -1,
       "reply to request of another process"},
      {"short", datagram(0, me, 4), -1, "ICMP length is 4 < 8"},
      {"12 bytes", datagram(0, me, 12), -1, "ICMP length is 12 < 16"},
      {"header longer than the datagram", std::vector<char>(10, 0x4f), -1,
       "< 8"},
  };
  // The 4-byte case falls short of the 8-byte ICMP header, the 12-byte case of the 16 bytes asked
  // of a reply. In the last case the low half of 0x4f claims a header of 15 * 4 = 60 bytes in a
  // datagram of 10.
  for (const Case &c : cases) {
    // Without this, a message logged for an earlier case could satisfy the search below.
    log.capture.texts.clear();
    EXPECT_EQ(c.result,
              ping.process_incoming_dgram(c.dgram.data(),
                                          static_cast<ssize_t>(c.dgram.size())))
        << c.what;
    EXPECT_NE(std::string::npos, log.text().find(c.message))
        << c.what << ": " << log.text();
  }
}

TEST(Ping_Socket, AnUnopenedSocketCannotSend) {
  QEL_Ping_Socket ping;
  QEL_INET_Addr local("127.0.0.1:7");
  errno = 0;
  EXPECT_EQ(-1, ping.send_echo_check(local));
  EXPECT_EQ(EBADF, errno);
  EXPECT_EQ(0, QEL_Ping_Socket::time_default_.sec());
  EXPECT_EQ(500000, QEL_Ping_Socket::time_default_.usec());
}

// Raw sockets need root or CAP_NET_RAW; only 127.0.0.1 is pinged.
class Live_Ping : public ::testing::Test {
protected:
  void SetUp() override {
    if (ping_.open() == -1)
      GTEST_SKIP() << "raw ICMP sockets are not allowed here ("
                   << std::strerror(errno) << ")";
  }
  // GoogleTest runs this after a skip in SetUp too, so close() also meets a socket that never
  // opened.
  void TearDown() override { ping_.close(); }
  QEL_Ping_Socket ping_;
};

TEST_F(Live_Ping, TheLoopbackAnswers) {
  qel_test::Quiet_Log log;
  QEL_INET_Addr local("127.0.0.1:7");
  const QEL_Time_Value wait(10);
  EXPECT_EQ(0, ping_.make_echo_check(local, false, &wait));
  EXPECT_EQ(0, local.get_port_number()) << "the port is cleared";
  // Connected on the first check only; the second still answers.
  EXPECT_EQ(0, ping_.make_echo_check(local, true, &wait));
  EXPECT_EQ(0, ping_.make_echo_check(local, true, &wait));
  // Numbers start at 0 and each check uses one, so the third check is the one that logs seq=2.
  EXPECT_NE(std::string::npos, log.text().find("seq=2"));
}

TEST_F(Live_Ping, RequestsCarryCountedSequenceNumbersAndAValidChecksum) {
  // A second raw socket sees the requests on the loopback interface.
  QEL_Ping_Socket watcher;
  ASSERT_EQ(0, watcher.open());
  QEL_INET_Addr local("127.0.0.1:0");
  ASSERT_EQ(0, ping_.send_echo_check(local));
  ASSERT_EQ(0, ping_.send_echo_check(local));
  const QEL_Time_Value wait(10);
  std::vector<int> sequences;
  char buf[2048];
  // The raw socket also sees the replies and other processes' pings, which are skipped by type and
  // identifier. If nothing arrives within 10 seconds, the ASSERT on n ends the test.
  while (sequences.size() < 2) {
    const ssize_t n = watcher.recv(buf, sizeof buf, 0, &wait);
    ASSERT_GT(n, 20);
    const char *icmp = buf + (buf[0] & 0x0f) * 4;
    uint16_t id;
    std::memcpy(&id, icmp + 4, 2);
    if (icmp[0] != 8 || id != static_cast<uint16_t>(::getpid() & 0xffff))
      continue;
    EXPECT_EQ(64, n - (icmp - buf));
    // Taken over the whole message with its checksum field filled in, so a valid one gives 0.
    EXPECT_EQ(0, QEL_ICMP_Socket::calculate_checksum(icmp, 64));
    uint16_t seq;
    std::memcpy(&seq, icmp + 6, 2);
    sequences.push_back(seq);
  }
  EXPECT_EQ(0, sequences[0]);
  EXPECT_EQ(1, sequences[1]);
  watcher.close();
}

TEST_F(Live_Ping, NoReplyEndsTheWait) {
  // No request has been sent, so the 50 ms should run out; either timeout code is accepted.
  const QEL_Time_Value wait(0, 50000);
  errno = 0;
  EXPECT_EQ(-1, ping_.receive_echo_reply(&wait));
  EXPECT_TRUE(errno == ETIME || errno == ETIMEDOUT) << errno;
}

} // namespace
