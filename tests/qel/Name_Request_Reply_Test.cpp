// The naming protocol's records: wire bytes and the bounds of decoding.

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "qel/Name_Request_Reply.h"

namespace {

// The trailing () zeroes the array, so bytes that a test does not write are known to be 0.
std::unique_ptr<unsigned char[]> buffer() {
  return std::unique_ptr<unsigned char[]>(
      new unsigned char[QEL_Name_Request::MAX_MESSAGE_SIZE]());
}

// Reads four bytes, most significant first, whatever the host's byte order. The casts to uint32_t
// matter: a byte of 0x80 or more shifted left by 24 would not fit a signed int.
uint32_t be32(const unsigned char *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | p[3];
}

TEST(Name_Request, BindImageHasTheFixedLayout) {
  const wchar_t name[] = L"ab", value[] = L"xyz";
  // Lengths are in bytes, not characters: two wide characters of 4 bytes give 8, three give 12.
  const QEL_Name_Request request(QEL_Name_Request::BIND, name, 8, value, 12,
                                 "t", 1);
  auto image = buffer();
  // 36 header bytes + 8 of name + 12 of value + 1 of type = 57. The type therefore starts at 36 +
  // 8 + 12 = 56.
  ASSERT_EQ(57u, request.encode(image.get()));
  EXPECT_EQ(57u, be32(image.get()));
  EXPECT_EQ(1u, be32(image.get() + 4));
  EXPECT_EQ(1u, be32(image.get() + 8)); // blocks forever
  const unsigned char zero[8] = {};
  EXPECT_EQ(0, std::memcmp(zero, image.get() + 12, 8)); // seconds
  // A character keeps its four-byte slot but travels as 16 bits, high byte first, followed by two
  // zero bytes.
  const unsigned char ab[8] = {0, 'a', 0, 0, 0, 'b', 0, 0};
  EXPECT_EQ(0, std::memcmp(ab, image.get() + 36, 8));
  EXPECT_EQ('t', image[56]);
}

TEST(Name_Request, EncodeThenDecodeGivesTheFieldsBack) {
  const wchar_t name[] = {0x141, 0x12345, L'c'}; // above 0xFFFF: low 16 bits
  const wchar_t value[] = L"v";
  const QEL_Time_Value timeout(-5, 0); // negative seconds travel as 64 bits
  const QEL_Name_Request sent(QEL_Name_Request::REBIND, name, 12, value, 4,
                              "type", 4, &timeout);
  auto image = buffer();
  const uint32_t length = sent.encode(image.get());
  EXPECT_EQ(0xFFu, image[12]); // sign-extended, most significant first
  QEL_Name_Request received;
  ASSERT_EQ(0, received.decode(image.get(), length));
  EXPECT_EQ(sent.length(), received.length());
  EXPECT_EQ(2u, received.msg_type());
  EXPECT_EQ(0u, received.block_forever());
  EXPECT_EQ(12u, received.name_len());
  EXPECT_EQ(wchar_t(0x141), received.name()[0]);
  EXPECT_EQ(wchar_t(0x2345), received.name()[1]);
  EXPECT_EQ(L'c', received.name()[2]);
  EXPECT_EQ(L'v', received.value()[0]);
  EXPECT_STREQ("type", received.type());
  // Seconds outside a non-negative 32-bit value read back as the largest.
  EXPECT_EQ(2147483647, received.timeout().sec());
}

TEST(Name_Request, PartsThatDoNotFitAreRefusedBeforeSending) {
  // One character more than MAX_PARTS bytes can hold, so the name alone is already too long.
  std::vector<wchar_t> name(QEL_Name_Request::MAX_PARTS / 4 + 1, L'n');
  errno = 0;
  const QEL_Name_Request too_big(QEL_Name_Request::BIND, name.data(),
                                 uint32_t(name.size() * 4), nullptr, 0, "", 0);
  EXPECT_FALSE(too_big.valid());
  EXPECT_EQ(ENAMETOOLONG, errno);
  // 49,163 bytes of parts still fit, with the receiver's terminator.
  const QEL_Name_Request largest(QEL_Name_Request::BIND, name.data(), 49160,
                                 nullptr, 0, "abc", 3);
  ASSERT_TRUE(largest.valid());
  auto image = buffer();
  const uint32_t length = largest.encode(image.get());
  // 36 + 49160 + 3 = 49199. The type's terminator is not sent, but the receiver needs one more
  // byte for it, which makes 49200, the largest record.
  EXPECT_EQ(49199u, length);
  QEL_Name_Request received;
  EXPECT_EQ(0, received.decode(image.get(), length));
  EXPECT_STREQ("abc", received.type());
}

TEST(Name_Request, DecodingRefusesLengthsBeyondTheRecord) {
  auto image = buffer();
  // Writes v at byte offset `at`, most significant byte first: i = 0 shifts by 24, i = 3 by 0.
  auto put = [&image](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      image[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
  };
  struct Case {
    uint32_t length, size, name, value, type;
  } const cases[] = {
      {35, 35, 0, 0, 0},           // below the header
      {100000, 100000, 0, 0, 0},   // above the largest record
      {49201, 49201, 0, 0, 0},     // one beyond
      {40, 36, 0, 0, 0},           // not what arrived
      {40, 40, 8, 0, 0},           // name beyond what arrived
      {40, 40, 0, 0, 5},           // type beyond
      {49200, 49200, 49164, 0, 0}, // no room for the terminator
      {40, 40, 0xFFFFFFFC, 8, 0},  // lengths that wrap
  };
  // The cases share one image, so each must rewrite all four length fields: the record at 0, name
  // at 24, value at 28 and type at 32. In the wrapping case 0xFFFFFFFC + 8 is 4 in 32 bits, which
  // would seem to fit the 4 bytes after the header of a 40-byte record.
  for (const Case &c : cases) {
    put(0, c.length);
    put(24, c.name);
    put(28, c.value);
    put(32, c.type);
    QEL_Name_Request r;
    // Cleared for each case, so that EINVAL must come from this decode and not from the one
    // before.
    errno = 0;
    EXPECT_EQ(-1, r.decode(image.get(), c.size)) << c.length << "/" << c.size;
    EXPECT_EQ(EINVAL, errno);
  }
}

TEST(Name_Reply, StatusIsZeroOrMinusOne) {
  QEL_Name_Reply reply;
  unsigned char image[12];
  // A status of 5 is sent as 0; only the second half of the test, with -1, shows a failure on the
  // wire.
  reply.status(5);
  reply.encode(image);
  EXPECT_EQ(12u, be32(image));
  EXPECT_EQ(0u, be32(image + 4));
  reply.status(-1);
  reply.errnum(ENOENT);
  reply.encode(image);
  EXPECT_EQ(0xFFFFFFFFu, be32(image + 4));
  QEL_Name_Reply back;
  back.decode(image);
  EXPECT_EQ(-1, back.status());
  EXPECT_EQ(uint32_t(ENOENT), back.errnum());
}

} // namespace
