#include "qel/QEL.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/uio.h>

#include <gtest/gtest.h>

#include "support/Child_Process.h"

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

namespace {

struct Pjw_Case {
  const char *text;
  size_t length;
  uint32_t hash;
};

// Bytes count as signed characters: 0xFF adds -13, which the fold of the
// top nibble brings back down.
const Pjw_Case pjw_cases[] = {
    {"", 0, 0u},
    {"abc", 3, 344487u},
    {"\xFF", 1, 268435203u},
    {"h\xE9llo", 5, 87763299u},
    {"The quick brown fox jumps over the lazy dog", 43, 127363339u},
};

TEST(QEL_Hash_Pjw, TextAndLengthFormsGiveTheKnownValues) {
  for (const Pjw_Case &c : pjw_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.hash, QEL::hash_pjw(c.text));
    EXPECT_EQ(c.hash, QEL::hash_pjw(c.text, c.length));
  }
  EXPECT_EQ(0u, QEL::hash_pjw(static_cast<const char *>(nullptr)));
  EXPECT_EQ(0u, QEL::hash_pjw(static_cast<const char *>(nullptr), 5));
}

TEST(QEL_Hash_Pjw, LengthFormHashesEmbeddedNulBytes) {
  const char text[] = {'a', 'b', '\0', 'c'};
  EXPECT_EQ(5492487u, QEL::hash_pjw(text, sizeof text));
  EXPECT_EQ(QEL::hash_pjw("ab"), QEL::hash_pjw(text));
  EXPECT_EQ(QEL::hash_pjw("ab"), QEL::hash_pjw("abc", 2));
}

// Wide characters enter as signed 32-bit values: L'\xFF' is +255, while
// the wide character with all bits set is -1, like the narrow byte 0xFF.
TEST(QEL_Hash_Pjw, WideFormsHashEachCharacterAsASigned32BitValue) {
  EXPECT_EQ(344487u, QEL::hash_pjw(L"abc"));
  EXPECT_EQ(344487u, QEL::hash_pjw(L"abcd", 3));
  EXPECT_EQ(0u, QEL::hash_pjw(L""));
  EXPECT_EQ(127363339u,
            QEL::hash_pjw(L"The quick brown fox jumps over the lazy dog"));
  const wchar_t minus_one[] = {static_cast<wchar_t>(-1), L'\0'};
  EXPECT_EQ(268435203u, QEL::hash_pjw(minus_one));
  EXPECT_EQ(268435203u, QEL::hash_pjw(minus_one, 1));
  EXPECT_EQ(3315u, QEL::hash_pjw(L"\xFF"));
  EXPECT_EQ(0u, QEL::hash_pjw(static_cast<const wchar_t *>(nullptr)));
  EXPECT_EQ(0u, QEL::hash_pjw(static_cast<const wchar_t *>(nullptr), 2));
}

} // namespace

namespace {

struct Temp_Dir_Case {
  const char *tmpdir; // null: unset
  size_t buffer_len;
  int result;
  const char *text; // what the buffer then holds
};

TEST(QEL_Get_Temp_Dir, WritesTheDirectoryAndOneSlashOrNothing) {
  const Temp_Dir_Case cases[] = {
      {nullptr, 64, 0, "/tmp/"},
      {nullptr, 6, 0, "/tmp/"},      // exactly fits with the NUL
      {nullptr, 5, -1, "untouched"}, // one short
      {"/var/scratch", 64, 0, "/var/scratch/"},
      {"/var/scratch/", 64, 0, "/var/scratch//"}, // its own slash is kept
      {"/var/scratch", 13, -1, "untouched"},
  };
  // The environment is process-wide: change it only in a child.
  const pid_t pid = qel_test::spawn([&] {
    int failures = 0;
    for (const Temp_Dir_Case &c : cases) {
      if (c.tmpdir == nullptr)
        unsetenv("TMPDIR");
      else
        setenv("TMPDIR", c.tmpdir, 1);
      char buffer[64] = "untouched";
      errno = EINTR;
      const int r = QEL::get_temp_dir(buffer, c.buffer_len);
      if (r != c.result || std::strcmp(buffer, c.text) != 0 || errno != EINTR)
        ++failures;
    }
    return failures;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

} // namespace
