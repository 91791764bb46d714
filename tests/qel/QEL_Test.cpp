#include "qel/QEL.h"

#include <cstring>
#include <string>
#include <sys/uio.h>

#include <gtest/gtest.h>

namespace {

struct Crc32Case {
  const char *text;
  uint32_t crc;
};

// Published check values of CRC-32 (ISO-HDLC).
const Crc32Case crc32_cases[] = {
    {"", 0x00000000u},
    {"a", 0xE8B7BE43u},
    {"abc", 0x352441C2u},
    {"123456789", 0xCBF43926u},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
};

TEST(QEL_Crc32, TextAndBufferFormsGiveTheCheckValues) {
  for (const Crc32Case &c : crc32_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.crc, QEL::crc32(c.text));
    EXPECT_EQ(c.crc, QEL::crc32(c.text, std::strlen(c.text)));
  }
  EXPECT_EQ(0u, QEL::crc32(static_cast<const char *>(nullptr)));
}

TEST(QEL_Crc32, BufferFormCountsNulBytes) {
  const char zero = '\0';
  EXPECT_EQ(0xD202EF8Du, QEL::crc32(&zero, 1));
  const char with_nul[] = {'1', '\0', '2'};
  EXPECT_NE(QEL::crc32("1"), QEL::crc32(with_nul, sizeof with_nul));
}

TEST(QEL_Crc32, PiecesChainToTheWholeMessage) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  const uint32_t whole = QEL::crc32(text.data(), text.size());
  for (size_t split = 0; split <= text.size(); split += 7) {
    const uint32_t first = QEL::crc32(text.data(), split);
    EXPECT_EQ(whole,
              QEL::crc32(text.data() + split, text.size() - split, first))
        << "split at " << split;
  }
}

TEST(QEL_Crc32, VectorFormEqualsBufferForm) {
  char text[] = "123456789";
  iovec iov[4];
  iov[0].iov_base = text;
  iov[0].iov_len = 2;
  iov[1].iov_base = text + 2; // an empty piece changes nothing
  iov[1].iov_len = 0;
  iov[2].iov_base = text + 2;
  iov[2].iov_len = 4;
  iov[3].iov_base = text + 6;
  iov[3].iov_len = 3;
  EXPECT_EQ(0xCBF43926u, QEL::crc32(iov, 4));
  EXPECT_EQ(QEL::crc32(text, 9), QEL::crc32(iov, 4));
  EXPECT_EQ(0u, QEL::crc32(iov, 0));

  // Continuing from a previous value, as the buffer form does.
  const uint32_t previous = QEL::crc32("abc");
  EXPECT_EQ(QEL::crc32(text, 9, previous), QEL::crc32(iov, 4, previous));
  EXPECT_EQ(QEL::crc32("abc123456789"), QEL::crc32(iov, 4, previous));
}

} // namespace
