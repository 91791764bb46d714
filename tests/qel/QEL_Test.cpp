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
#include "support/Fresh_Process.h"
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

// --- Handles, processes, strings, numbers and the debug switch ----------

#include <climits>
#include <csignal>
#include <cwchar>
#include <fcntl.h>
#include <future>
#include <random>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Temp_Dir.h"

namespace {

// Bit by bit, without a table: CRC-16/X-25 as its definition reads.
uint16_t crc_x25_reference(const unsigned char *p, size_t n, uint16_t crc) {
  uint32_t reg = ~crc & 0xFFFFu;
  for (size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    for (int bit = 0; bit < 8; ++bit)
      reg = (reg & 1u) ? (reg >> 1) ^ 0x8408u : reg >> 1;
  }
  return static_cast<uint16_t>(~reg & 0xFFFFu);
}

TEST(QEL_Crc_Ccitt, GivesTheCheckValue) {
  EXPECT_EQ(0x906Eu, QEL::crc_ccitt("123456789"));
  EXPECT_EQ(0x906Eu, QEL::crc_ccitt("123456789", 9));
  EXPECT_EQ(0u, QEL::crc_ccitt(""));
  EXPECT_EQ(0u, QEL::crc_ccitt("", 0));
  EXPECT_EQ(0u, QEL::crc_ccitt(static_cast<const char *>(nullptr)));
}

TEST(QEL_Crc_Ccitt, AgreesWithTheBitwiseDefinitionAndChains) {
  std::mt19937 random(7);
  std::vector<unsigned char> data(1000);
  for (unsigned char &c : data)
    c = static_cast<unsigned char>(random());
  const uint16_t whole = QEL::crc_ccitt(data.data(), data.size());
  EXPECT_EQ(crc_x25_reference(data.data(), data.size(), 0), whole);
  for (size_t split : {size_t{0}, size_t{1}, size_t{500}, size_t{999}}) {
    const uint16_t first = QEL::crc_ccitt(data.data(), split);
    EXPECT_EQ(whole,
              QEL::crc_ccitt(data.data() + split, data.size() - split, first))
        << "split at " << split;
  }

  char text[] = "123456789";
  iovec iov[3] = {{text, 4}, {text + 4, 0}, {text + 4, 5}};
  EXPECT_EQ(0x906Eu, QEL::crc_ccitt(iov, 3));
  const uint16_t previous = QEL::crc_ccitt("abc");
  EXPECT_EQ(QEL::crc_ccitt("abc123456789"), QEL::crc_ccitt(iov, 3, previous));
  EXPECT_EQ(0u, QEL::crc_ccitt(iov, 0));
}

struct Wild_Case {
  const char *text;
  const char *pattern;
  bool case_sensitive;
  bool classes;
  bool match;
};

TEST(QEL_Wild_Match, Table) {
  const Wild_Case cases[] = {
      {"abc", "a*c", true, false, true},
      {"ABC", "a?c", false, false, true},
      {"ABC", "a?c", true, false, false},
      {"b", "[a-c]", true, true, true},
      {"b", "[!a-c]", true, true, false},
      {"d", "[!a-c]", true, true, true},
      {"a*", "a\\*", true, false, true},
      {"ab", "a\\*", true, false, false},
      {"abc", "abc", true, false, true},
      {"abc", "ab", true, false, false},
      {"ab", "abc", true, false, false},
      {"", "", true, false, true},
      {"", "*", true, false, true},
      {"", "?", true, false, false},
      {"anything", "*", true, false, true},
      {"abc", "a**", true, false, true},
      {"abc", "**c", true, false, true},
      {"abc", "*b", true, false, false},
      {"axbxc", "a*b*c", true, false, true},
      {"abcbd", "a*bd", true, false, true},
      // A star has to give back what it took: the attempt at 'a' fails at
      // the second 'a', and the match starts one character later.
      {"aab", "*ab", true, false, true},
      {"mississippi", "*issip*", true, false, true},
      {"mississippi", "m*iss*ppi", true, false, true},
      {"mississippi", "m*iss*ppx", true, false, false},
      // Without classes a bracket is an ordinary character.
      {"b", "[a-c]", true, false, false},
      {"[a-c]", "[a-c]", true, false, true},
      // Classes: ranges, single characters, a literal '-' before ']', a
      // reversed range standing for its two ends, no closing bracket.
      {"x", "[a-cx]", true, true, true},
      {"-", "[a-]", true, true, true},
      {"b", "[a-]", true, true, false},
      {"c", "[c-a]", true, true, true},
      {"a", "[c-a]", true, true, true},
      {"b", "[c-a]", true, true, false},
      {"B", "[a-c]", false, true, true},
      {"B", "[a-c]", true, true, false},
      {"file7.txt", "file[0-9].*", true, true, true},
      {"[x", "[x", true, true, true},
      {"?", "\\?", true, false, true},
      {"x", "\\?", true, false, false},
  };
  for (const Wild_Case &c : cases)
    EXPECT_EQ(c.match,
              QEL::wild_match(c.text, c.pattern, c.case_sensitive, c.classes))
        << '"' << c.text << "\" against \"" << c.pattern << '"';

  const char *same = "a?c";
  EXPECT_TRUE(QEL::wild_match(same, same));
  EXPECT_TRUE(QEL::wild_match(nullptr, nullptr));
  EXPECT_FALSE(QEL::wild_match(nullptr, "*"));
  EXPECT_FALSE(QEL::wild_match("abc", nullptr));
}

TEST(QEL_Numbers, GcdFrameSizeAndPrimes) {
  EXPECT_EQ(6ul, QEL::gcd(12, 18));
  EXPECT_EQ(1ul, QEL::gcd(7, 5));
  EXPECT_EQ(9ul, QEL::gcd(9, 0));
  EXPECT_EQ(9ul, QEL::gcd(0, 9));

  EXPECT_EQ(12ul, QEL::minimum_frame_size(4, 6));
  EXPECT_EQ(6ul, QEL::minimum_frame_size(3, 6));
  EXPECT_EQ(6ul, QEL::minimum_frame_size(6, 3));
  EXPECT_EQ(35ul, QEL::minimum_frame_size(5, 7));
  EXPECT_EQ(5ul, QEL::minimum_frame_size(0, 5));
  EXPECT_EQ(5ul, QEL::minimum_frame_size(5, 0));
  // The product alone would not fit.
  const unsigned long big = 1ul << (sizeof(unsigned long) * 8 - 2);
  EXPECT_EQ(big * 2, QEL::minimum_frame_size(big, big * 2));

  EXPECT_EQ(3ul, QEL::is_prime(9, 2, 3));
  EXPECT_EQ(0ul, QEL::is_prime(7, 2, 6));
  EXPECT_EQ(0ul, QEL::is_prime(3, 2, 3)); // 3 and below: 0
  EXPECT_EQ(2ul, QEL::is_prime(4, 2, 2));
  EXPECT_EQ(0ul, QEL::is_prime(25, 2, 4)); // 5 is not tested
  EXPECT_EQ(5ul, QEL::is_prime(25, 2, 5));
  EXPECT_EQ(0ul, QEL::is_prime(15, 6, 2)); // an empty span
  // A factor of 0 divides nothing and is passed over.
  EXPECT_EQ(1ul, QEL::is_prime(15, 0, 3));
  // The span may reach the largest value without running on for ever.
  const unsigned long top = ~0ul;
  EXPECT_EQ(0ul, QEL::is_prime(7, top - 1, top));
}

TEST(QEL_Round, RoundsUpToWholePages) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_EQ(0u, QEL::round_to_pagesize(0));
  EXPECT_EQ(page, QEL::round_to_pagesize(1));
  EXPECT_EQ(page, QEL::round_to_pagesize(page));
  EXPECT_EQ(2 * page, QEL::round_to_pagesize(page + 1));
  EXPECT_EQ(2 * page, QEL::round_to_allocation_granularity(page + 1));
}

TEST(QEL_Paths, BasenameAndDirname) {
  EXPECT_STREQ("x", QEL::basename("/usr/lib/x"));
  EXPECT_STREQ("x", QEL::basename("x"));
  EXPECT_STREQ("", QEL::basename("/usr/lib/"));
  EXPECT_STREQ("c", QEL::basename("a\\b\\c", '\\'));
  const char *path = "/usr/lib/x";
  EXPECT_EQ(path + 9, QEL::basename(path)); // a pointer into the path

  EXPECT_STREQ("/usr/lib", QEL::dirname("/usr/lib/x"));
  EXPECT_STREQ(".", QEL::dirname("x"));
  EXPECT_STREQ("", QEL::dirname("/x"));
  EXPECT_STREQ("a\\b", QEL::dirname("a\\b\\c", '\\'));

  errno = 0;
  EXPECT_EQ(nullptr, QEL::basename(nullptr));
  EXPECT_EQ(EINVAL, errno);
  errno = 0;
  EXPECT_EQ(nullptr, QEL::dirname(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

// A directory part that does not fit the 4096 characters is refused, not
// cut to another directory.
TEST(QEL_Paths, DirnameRefusesWhatItCannotHold) {
  const std::string fits = "/" + std::string(4095, 'd') + "/f";
  const char *dir = QEL::dirname(fits.c_str());
  ASSERT_NE(nullptr, dir);
  EXPECT_EQ(fits.substr(0, 4096), dir);
  const std::string too_long = "/" + std::string(4096, 'd') + "/f";
  errno = 0;
  EXPECT_EQ(nullptr, QEL::dirname(too_long.c_str()));
  EXPECT_EQ(ENAMETOOLONG, errno);
}

// Each thread has its own result: one thread's call leaves another's
// result as it was.
TEST(QEL_Paths, DirnameResultBelongsToTheCallingThread) {
  std::promise<const char *> first_done;
  std::promise<void> second_done;
  std::string first_after;
  std::thread first([&] {
    const char *mine = QEL::dirname("/first/dir/file");
    first_done.set_value(mine);
    second_done.get_future().wait();
    first_after = mine;
  });
  const char *first_result = first_done.get_future().get();
  const char *second_result = nullptr;
  std::thread second([&] {
    second_result = QEL::dirname("/second/other/path/file");
    second_done.set_value();
  });
  second.join();
  first.join();
  EXPECT_EQ("/first/dir", first_after);
  EXPECT_NE(first_result, second_result);
}

TEST(QEL_Strings, BoundedCopies) {
  char *a = QEL::strndup("abcdef", 3);
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("abc", a);
  ::free(a);
  a = QEL::strndup("ab", 10); // the text ends first
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("ab", a);
  ::free(a);

  char *b = QEL::strnnew("abcdef", 4);
  ASSERT_NE(nullptr, b);
  EXPECT_STREQ("abcd", b);
  delete[] b;
  b = QEL::strnnew("abcdef", 0);
  ASSERT_NE(nullptr, b);
  EXPECT_STREQ("", b);
  delete[] b;

  char *c = QEL::strnew("whole text");
  ASSERT_NE(nullptr, c);
  EXPECT_STREQ("whole text", c);
  delete[] c;
  EXPECT_EQ(nullptr, QEL::strnew(static_cast<const char *>(nullptr)));

  wchar_t *w = QEL::strndup(L"wide text", 4);
  ASSERT_NE(nullptr, w);
  EXPECT_STREQ(L"wide", w);
  ::free(w);
  w = QEL::strnnew(L"wide", 10);
  ASSERT_NE(nullptr, w);
  EXPECT_STREQ(L"wide", w);
  delete[] w;
  w = QEL::strnew(L"wide");
  ASSERT_NE(nullptr, w);
  EXPECT_STREQ(L"wide", w);
  delete[] w;
  EXPECT_EQ(nullptr, QEL::strnew(static_cast<const wchar_t *>(nullptr)));

  errno = 0;
  EXPECT_EQ(nullptr, QEL::strndup(static_cast<const char *>(nullptr), 3));
  EXPECT_EQ(EINVAL, errno);
  errno = 0;
  EXPECT_EQ(nullptr, QEL::strnnew(static_cast<const wchar_t *>(nullptr), 3));
  EXPECT_EQ(EINVAL, errno);
}

TEST(QEL_Strings, EndsAndHexDigits) {
  const char text[] = "abc\0def";
  EXPECT_EQ(text + 4, QEL::strend(text));
  EXPECT_STREQ("def", QEL::strend(text));
  const wchar_t wide[] = L"ab\0c";
  EXPECT_EQ(wide + 3, QEL::strend(wide));
  EXPECT_EQ(nullptr, QEL::strend(static_cast<const char *>(nullptr)));

  const std::string digits = "0123456789abcdef";
  for (size_t n = 0; n < 16; ++n) {
    EXPECT_EQ(digits[n], QEL::nibble2hex(n));
    EXPECT_EQ(digits[n], QEL::nibble2hex(n + 0x1230));
  }
}

TEST(QEL_Strings, StrenvdupExpandsAVariable) {
  const pid_t pid = qel_test::spawn([] {
    ::setenv("QEL_TEST_PLACE", "harbour", 1);
    char *s = QEL::strenvdup("at the $QEL_TEST_PLACE/dock");
    const bool ok = s != nullptr && std::strcmp(s, "at the harbour/dock") == 0;
    ::free(s);
    return ok ? 0 : 1;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

TEST(QEL_Handle_Limits, OutOfHandlesErrors) {
  for (int error : {EMFILE, ENFILE, ENOENT, EINVAL, EOPNOTSUPP})
    EXPECT_TRUE(QEL::out_of_handles(error)) << error;
  for (int error : {0, EAGAIN, EBADF, ENOMEM, EINTR})
    EXPECT_FALSE(QEL::out_of_handles(error)) << error;
}

// The limit is process-wide: a child changes it.
TEST(QEL_Handle_Limits, ReadAndSetTheSoftLimit) {
  const pid_t pid = qel_test::spawn([] {
    rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_max < 200)
      return 77;
    const int start = static_cast<int>(rl.rlim_cur);
    if (QEL::max_handles() != start)
      return 1;
    // Only increasing: a lower limit changes nothing.
    if (QEL::set_handle_limit(10, 1) != 0 || QEL::max_handles() != start)
      return 2;
    if (QEL::set_handle_limit(100) != 0 || QEL::max_handles() != 100)
      return 3;
    if (QEL::set_handle_limit(150, 1) != 0 || QEL::max_handles() != 150)
      return 4;
    // -1 is the hard limit, which is kept.
    if (QEL::set_handle_limit(-1) != 0 || ::getrlimit(RLIMIT_NOFILE, &rl) ||
        rl.rlim_cur != rl.rlim_max)
      return 5;
    errno = 0;
    if (QEL::set_handle_limit(-2) != -1 || errno != EINVAL)
      return 6;
    // Above the hard limit: setrlimit refuses.
    if (rl.rlim_max < static_cast<rlim_t>(INT_MAX) &&
        QEL::set_handle_limit(static_cast<int>(rl.rlim_max) + 1) != -1)
      return 7;
    return 0;
  });
  const int status = qel_test::wait_child(pid);
  if (status == 77)
    GTEST_SKIP() << "hard handle limit too low";
  EXPECT_EQ(0, status);
}

TEST(QEL_Processes, PlainForkGivesTheChildsId) {
  qel_test::Channel channel;
  const pid_t parent = ::getpid();
  const pid_t pid = QEL::fork("plain");
  if (pid == 0) {
    channel.put(::getppid() == parent ? 1 : 0);
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  EXPECT_EQ(1, channel.get());
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// The caller gets 1 with its child already collected and the grandchild
// not its own: nothing is left for it to wait for. In a child, so that the
// wait for any child sees only these.
TEST(QEL_Processes, ZombieFreeForkLeavesNothingToWaitFor) {
  const pid_t pid = qel_test::spawn([] {
    qel_test::Channel channel;
    const pid_t me = ::getpid();
    const pid_t r = QEL::fork("zombie-free", 1);
    if (r == 0) {
      channel.put(::getppid() != me ? 1 : 0);
      ::_exit(0);
    }
    if (r != 1)
      return 1;
    errno = 0;
    if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD)
      return 2;
    channel.close_write();
    return channel.get() == 1 ? 0 : 3;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// The daemon reports through a file, as it has no other handles left; the
// orphans come back to a child that makes itself their reaper, so its wait
// ends when every process of the dance has ended.
TEST(QEL_Processes, DaemonizeDetachesAndResetsTheProcess) {
  qel_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string report = dir.file("report");
  const pid_t pid = qel_test::spawn([&] {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
      return 77;
    const pid_t original_sid = ::getsid(0);
    char where[PATH_MAX];
    if (::realpath(dir.path().c_str(), where) == nullptr)
      return 5;
    const pid_t worker = ::fork();
    if (worker == 0) {
      const int probe = ::dup(2);
      ::umask(022);
      if (QEL::daemonize(dir.path().c_str(), true, "daemon") != 0)
        ::_exit(1);
      int flags = 0;
      if (::getsid(0) != original_sid)
        flags |= 1;
      if (::getsid(0) != ::getpid()) // not a session leader
        flags |= 2;
      if (::fcntl(probe, F_GETFD) == -1 && errno == EBADF)
        flags |= 4;
      struct stat null_st;
      ::stat("/dev/null", &null_st);
      bool nulls = true;
      for (int fd = 0; fd <= 2; ++fd) {
        struct stat st;
        nulls = nulls && ::fstat(fd, &st) == 0 && st.st_rdev == null_st.st_rdev;
      }
      if (nulls)
        flags |= 8;
      if (::umask(0) == 0)
        flags |= 16;
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd) != nullptr && std::strcmp(cwd, where) == 0)
        flags |= 32;
      // Relative: the daemon is in the directory.
      const int out = ::open("report", O_CREAT | O_WRONLY, 0644);
      const std::string text = std::to_string(flags);
      const bool written =
          out != -1 && ::write(out, text.data(), text.size()) ==
                           static_cast<ssize_t>(text.size());
      ::_exit(written ? 0 : 2);
    }
    if (worker == -1)
      return 3;
    int failures = 0;
    int status = 0;
    pid_t ended;
    while ((ended = ::waitpid(-1, &status, 0)) > 0 || errno == EINTR)
      if (ended > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        ++failures;
    return failures == 0 ? 0 : 4;
  });
  const int status = qel_test::wait_child(pid);
  if (status == 77)
    GTEST_SKIP() << "cannot become a child reaper";
  ASSERT_EQ(0, status);
  std::string text;
  if (FILE *f = std::fopen(report.c_str(), "r")) {
    char buffer[16] = {};
    text = std::fgets(buffer, sizeof buffer, f) != nullptr ? buffer : "";
    std::fclose(f);
  }
  EXPECT_EQ("63", text) << "1 new session, 2 not its leader, 4 handles "
                           "closed, 8 /dev/null on 0-2, 16 umask 0, 32 cwd";
}

TEST(QEL_Processes, ActiveAndTerminated) {
  qel_test::Channel hold;
  const pid_t pid = qel_test::spawn([&] {
    hold.close_write();
    return hold.get() == qel_test::Channel::no_value ? 0 : 1;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(1, QEL::process_active(pid));
  EXPECT_EQ(0, QEL::terminate_process(pid));
  EXPECT_EQ(128 + SIGKILL, qel_test::wait_child(pid));
  EXPECT_EQ(0, QEL::process_active(pid));
  errno = 0;
  EXPECT_EQ(-1, QEL::terminate_process(pid));
  EXPECT_EQ(ESRCH, errno);
  // Process 1 exists, whether or not it is ours to signal (1 or -1).
  EXPECT_NE(0, QEL::process_active(1));

  const char *name = "program";
  EXPECT_EQ(name, QEL::execname(name));
}

// The environment is read once, on the first look: each value in a
// process of its own that starts with it and has not looked yet.
TEST(QEL_Debug, SwitchAndEnvironment) {
  struct Case {
    const char *env; // null: unset
    bool at_start;
  };
  const Case cases[] = {{nullptr, false},
                        {"1", true},
                        {"0", false},
                        {"yes", true},
                        {"0ff", false}};
  const char which_case[] = "QEL_TEST_DEBUG_CASE";
  if (qel_test::fresh_run()) {
    const Case &c = cases[std::atoi(std::getenv(which_case))];
    EXPECT_EQ(c.at_start, QEL::debug());
    // Later changes of the variable are not seen.
    ::setenv("QEL_DEBUG", c.at_start ? "0" : "1", 1);
    EXPECT_EQ(c.at_start, QEL::debug());
    QEL::debug(true);
    EXPECT_TRUE(QEL::debug());
    QEL::debug(false);
    EXPECT_EQ(c.at_start, QEL::debug());
    return;
  }
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.env != nullptr ? c.env : "(unset)");
    qel_test::expect_fresh_run_passes(
        {c.env != nullptr ? std::string("QEL_DEBUG=") + c.env : "QEL_DEBUG",
         std::string(which_case) + "=" + std::to_string(i)});
  }
}

TEST(QEL_Version, Numbers) {
  EXPECT_EQ(6, QEL::major_version());
  EXPECT_EQ(2, QEL::minor_version());
  EXPECT_EQ(0, QEL::beta_version());
  EXPECT_STREQ("g++", QEL::compiler_name());
  EXPECT_EQ(4, QEL::compiler_major_version());
  EXPECT_EQ(8, QEL::compiler_minor_version());
  EXPECT_EQ(0, QEL::compiler_beta_version());
}

} // namespace

// --- End of handles, processes, strings, numbers and the debug switch ---
