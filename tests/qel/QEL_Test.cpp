#include "qel/QEL.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/uio.h>

#include <gtest/gtest.h>

#include "qel/Time_Value.h"
#include "support/Child_Process.h"
#include "support/Stderr_Capture.h"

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

namespace {

// "Hello, world!\n", NUL, 0xFF, then "abcd": printable and unprintable
// bytes on the first line, a partial second line.
const char dump_input[20] = {'H',  'e',    'l', 'l', 'o', ',', ' ',
                             'w',  'o',    'r', 'l', 'd', '!', '\n',
                             '\0', '\xff', 'a', 'b', 'c', 'd'};
const std::string dump_line_1 = "48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 21 0a 00 "
                                "ff   Hello, world!...\n";
// Missing bytes keep the columns: three blanks each, the blank after the
// eighth position, a blank each in the text column.
const std::string dump_line_2 = "61 62 63 64 " + std::string(12, ' ') + " " +
                                std::string(24, ' ') + "  abcd" +
                                std::string(12, ' ') + "\n";

TEST(QEL_Format_Hexdump, DumpsWholeAndPartialLinesOf68Characters) {
  ASSERT_EQ(68u, dump_line_1.size());
  ASSERT_EQ(68u, dump_line_2.size());
  char text[400];
  EXPECT_EQ(20u, QEL::format_hexdump(dump_input, 20, text, sizeof text));
  EXPECT_EQ(dump_line_1 + dump_line_2, text);

  // Eight bytes: the blank after the eighth is there, the rest padded.
  EXPECT_EQ(8u, QEL::format_hexdump("abcdefgh", 8, text, sizeof text));
  EXPECT_EQ("61 62 63 64 65 66 67 68  " + std::string(24, ' ') + "  abcdefgh" +
                std::string(8, ' ') + "\n",
            text);
}

struct Hexdump_Size_Case {
  size_t length;
  size_t text_size;
  size_t dumped;
  size_t text_length;
};

TEST(QEL_Format_Hexdump, DumpsOnlyTheLinesTheTextHasRoomFor) {
  const Hexdump_Size_Case cases[] = {
      {20, 100, 16, 68}, // one line; the rest is ignored
      {20, 67, 0, 0},    // not even one line
      {20, 68, 16, 67},  // one line without room for its NUL: cut
      {20, 137, 20, 136}, {0, 100, 0, 0},
  };
  char input[40];
  for (size_t i = 0; i < sizeof input; ++i)
    input[i] = static_cast<char>('A' + i);
  for (const Hexdump_Size_Case &c : cases) {
    SCOPED_TRACE(c.text_size);
    std::string text(c.text_size + 8, '#');
    EXPECT_EQ(c.dumped,
              QEL::format_hexdump(input, c.length, &text[0], c.text_size));
    EXPECT_EQ(c.text_length, std::strlen(text.c_str()));
    EXPECT_EQ('#', text[c.text_size]) << "wrote past the text";
  }
  char text[100] = "untouched";
  EXPECT_EQ(0u, QEL::format_hexdump(nullptr, 10, text, sizeof text));
  EXPECT_STREQ("", text);
  EXPECT_EQ(0u, QEL::format_hexdump(input, 10, nullptr, 100));
}

TEST(QEL_Timestamp, RejectsABufferBelow27Bytes) {
  char buffer[64];
  errno = 0;
  EXPECT_EQ(nullptr, QEL::timestamp(buffer, 26));
  EXPECT_EQ(EINVAL, errno);
  errno = 0;
  EXPECT_EQ(nullptr, QEL::timestamp(QEL_Time_Value(5), nullptr, 64));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(buffer + 10, QEL::timestamp(buffer, 27));
}

// The text of each stamp, as a child with TZ=UTC writes them to standard
// error, one per line, followed by the offsets of the returned pointers.
TEST(QEL_Timestamp, FormatsTheLocalTimeToTheMicrosecond) {
  int status = -1;
  const std::string out = qel_test::stderr_of(
      [] {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        char buffer[27];
        char *at = QEL::timestamp(QEL_Time_Value(1000000000, 123456), buffer,
                                  sizeof buffer);
        std::fprintf(stderr, "%s|%d\n", buffer, static_cast<int>(at - buffer));
        at = QEL::timestamp(QEL_Time_Value(0, 7), buffer, sizeof buffer, true);
        std::fprintf(stderr, "%s|%d\n", buffer, static_cast<int>(at - buffer));
        // Half a second before the epoch.
        QEL::timestamp(QEL_Time_Value(0, -500000), buffer, sizeof buffer);
        std::fprintf(stderr, "%s\n", buffer);
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("2001-09-09 01:46:40.123456|10\n"
            "1970-01-01 00:00:00.000007|11\n"
            "1969-12-31 23:59:59.500000\n",
            out);
}

TEST(QEL_Timestamp, StampsNowForTheZeroTime) {
  char buffer[40];
  std::memset(buffer, '#', sizeof buffer);
  char *at = QEL::timestamp(buffer, sizeof buffer, true);
  ASSERT_EQ(buffer + 11, at);
  ASSERT_EQ(26u, std::strlen(buffer));
  // "YYYY-MM-DD hh:mm:ss.uuuuuu"
  const std::string shape = "dddd-dd-dd dd:dd:dd.dddddd";
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd')
      EXPECT_TRUE(buffer[i] >= '0' && buffer[i] <= '9') << buffer;
    else
      EXPECT_EQ(shape[i], buffer[i]) << buffer;
  EXPECT_GE(std::atoi(buffer), 2020);
}

TEST(QEL_Sock_Error, ThisPlatformHasNoSocketErrorTexts) {
  errno = 0;
  EXPECT_EQ(nullptr, QEL::sock_error(ECONNRESET));
  EXPECT_EQ(EOPNOTSUPP, errno);
  EXPECT_EQ(0, QEL::is_sock_error(ECONNRESET));
}

} // namespace
