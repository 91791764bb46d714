/*
 * Tests Base64 encoding, decoding and the buffer length estimate against fixed tables, then
 * round-trips byte strings of 0 to 300 bytes. Two helpers wrap the raw calls: they take ownership
 * of the returned array, check its terminator and turn a null result into a marker string. Refused
 * input is checked through the captured log text.
 */
#include "qel/Base64.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Log_Capture.h"

namespace {

typedef std::unique_ptr<unsigned char[]> Bytes;

const unsigned char *text_of(const char *s) {
  return reinterpret_cast<const unsigned char *>(s);
}

std::string encoded(const std::string &bytes, bool chunked) {
  // A preset that no case here produces, so a length that encode() failed to write would be
  // noticed.
  size_t n = 12345;
  Bytes out(
      QEL_Base64::encode(text_of(bytes.data()), bytes.size(), &n, chunked));
  if (!out)
    return "<null>";
  EXPECT_EQ(std::strlen(reinterpret_cast<char *>(out.get())), n);
  return std::string(reinterpret_cast<char *>(out.get()), n);
}

// The decoded bytes, or "<null>".
std::string decoded(const char *text) {
  size_t n = 12345;
  Bytes out(QEL_Base64::decode(text_of(text), &n));
  if (!out)
    return "<null>";
  EXPECT_EQ('\0', out[n]);
  // length() has to cover the decoded bytes and the zero after them, as it sizes a buffer and may
  // overestimate.
  EXPECT_LE(n + 1, QEL_Base64::length(text_of(text)));
  return std::string(reinterpret_cast<char *>(out.get()), n);
}

TEST(Base64, EncodingLinesAndPadding) {
  const struct {
    size_t bytes;
    bool chunked;
    size_t length;
    const char *line_feeds_at; // positions of '\n', as text
  } cases[] = {
      {54, true, 73, "72"},       {57, true, 78, "72 77"}, {57, false, 76, ""},
      {0, true, 0, ""},           {1, true, 5, "4"},       {3, false, 4, ""},
      {108, true, 146, "72 145"},
  };
  // A chunked line holds 72 characters, and the text also ends in a line feed. 57 bytes make 76
  // characters, so feeds land at 72 and 77 and the total is 78; 54 bytes fill one line exactly and
  // get a single feed.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.chunked ? " chunked" : ""));
    const std::string text = encoded(std::string(c.bytes, 'x'), c.chunked);
    EXPECT_EQ(c.length, text.size());
    std::string at;
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n')
        at += (at.empty() ? "" : " ") + std::to_string(i);
    EXPECT_EQ(c.line_feeds_at, at);
  }
  EXPECT_EQ("TQ==", encoded("M", false));
  EXPECT_EQ("TWE=", encoded("Ma", false));
  EXPECT_EQ("TWFu", encoded("Man", false));
  EXPECT_EQ("/w==", encoded("\xff", false));
  size_t untouched = 7;
  EXPECT_EQ(nullptr, QEL_Base64::encode(nullptr, 3, &untouched));
  EXPECT_EQ(7u, untouched);
}

TEST(Base64, DecodingSkipsSpaceAndStopsAtForeignBytes) {
  qel_test::Quiet_Log quiet;
  const struct {
    const char *text;
    const char *bytes;
  } cases[] = {
      {"TWFu", "Man"},         {"TW\nFu IH\tRo\r\nZQ==", "Man the"},
      {"TWE=", "Ma"},          {"TQ==", "M"},
      {"TWFu*TWFu", "Man"},    // stops at '*'
      {"TWFu\x80QUJD", "Man"}, // a high byte is foreign too
      {"TWE=TWFu", "Ma"},      // the first pad ends the walk
      {"=TWFu", ""},           {"", ""},
      {"*TWFu", ""},           {"TW\vF\fu", "Man"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.bytes, decoded(c.text));
  }
  EXPECT_TRUE(quiet.text().empty()) << quiet.text();
  size_t untouched = 7;
  EXPECT_EQ(nullptr, QEL_Base64::decode(nullptr, &untouched));
  EXPECT_EQ(7u, untouched);
}

TEST(Base64, IncompleteInputIsLoggedAndRefused) {
  const struct {
    const char *text;
    const char *log;
  } cases[] = {
      {"TWFuT", "Decoding incomplete: atleast 18 bits truncated\n"},
      {"TWFuTW", "Decoding incomplete: atleast 12 bits truncated\n"},
      {"TWFuTWF", "Decoding incomplete: atleast 6 bits truncated\n"},
      {"TWFuT=", "Decoding incomplete: atleast 2 bits missing\n"},
      {"TWF*", "Decoding incomplete: atleast 6 bits truncated\n"},
  };
  // The last group decides the message. One character of four leaves 3 x 6 = 18 bits truncated,
  // two leave 12 and three leave 6. With a pad after one character, 6 of the 8 bits of a byte are
  // present, so 2 are missing.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    qel_test::Quiet_Log quiet;
    size_t n = 99;
    EXPECT_EQ(nullptr, QEL_Base64::decode(text_of(c.text), &n));
    EXPECT_EQ(99u, n);
    EXPECT_EQ(c.log, quiet.text());
  }
}

TEST(Base64, LengthCountsTheAcceptedCharacters) {
  const struct {
    const char *text;
    size_t length;
  } cases[] = {
      {"", 1},          {"TWFuTWFu", 7}, {"TWFu TWFu", 10},
      {"TWFu*TWFu", 4}, {"TQ==", 4},     {"=", 4},
  };
  // Characters are rounded up to groups of four, at three bytes a group plus one for the
  // terminator. White space and pads count: "TWFu TWFu" has 9 characters, so 3 groups and 10
  // bytes, and a lone "=" gives 4.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.length, QEL_Base64::length(text_of(c.text)));
  }
}

TEST(Base64, EveryLengthRoundTrips) {
  std::string bytes;
  for (size_t n = 0; n <= 300; ++n) {
    SCOPED_TRACE(n);
    for (bool chunked : {false, true}) {
      const std::string text = encoded(bytes, chunked);
      EXPECT_EQ(bytes, decoded(text.c_str()));
    }
    // Grows the input by one byte a pass, so the lengths run through each remainder modulo 3. The
    // odd factor makes the first 256 bytes all different, zero and high values included.
    bytes += static_cast<char>(n * 37 + 11);
  }
}

} // namespace
