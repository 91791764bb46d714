/*
 * Checks narrowing of wide text, bounded copies and searches, case-insensitive comparison, and
 * error and signal texts. The copy tests run through tables of sizes around the exact fit, with
 * filler to reveal missing terminators. The error-text tests look at errno as well as the words,
 * then use several threads to show that one thread's text is not overwritten by another's.
 */
#include "qel/OS_NS_string.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Each wide character keeps only its low byte: 0x141 becomes 'A'.
const wchar_t wide[] = {L'n', 0x141, L'm', 0x2065, L'\0'};

TEST(OS_NS_string, NarrowDupKeepsTheLowByteOfEachCharacter) {
  std::unique_ptr<char[]> narrow = QEL_OS::narrow_dup(wide);
  ASSERT_NE(nullptr, narrow);
  // 0x2065 keeps its low byte 0x65, which is 'e'.
  EXPECT_STREQ("nAme", narrow.get());
  EXPECT_STREQ("", QEL_OS::narrow_dup(L"").get());

  // A counted copy keeps what lies past an embedded terminator.
  const wchar_t counted[] = {L'a', L'\0', 0x162};
  std::unique_ptr<char[]> three = QEL_OS::narrow_dup(counted, 3);
  ASSERT_NE(nullptr, three);
  // The count of 3 includes the embedded terminator. The fourth byte compared is the terminator
  // added after the copy, and 0x162 has become 'b'.
  EXPECT_EQ(0, std::memcmp("a\0b", three.get(), 4));
}

TEST(OS_NS_string, NarrowNullableLetsANullTextThrough) {
  std::unique_ptr<char[]> narrow(new char[1]);
  // A null text is a success with an empty result. The pointer starts out owning a buffer, so the
  // test sees that the old content is dropped.
  EXPECT_TRUE(QEL_OS::narrow_nullable(nullptr, narrow));
  EXPECT_EQ(nullptr, narrow);
  EXPECT_TRUE(QEL_OS::narrow_nullable(wide, narrow));
  EXPECT_STREQ("nAme", narrow.get());
}

TEST(OS_NS_string, NarrowCopyCutsToFitAndTerminates) {
  struct Case {
    size_t size;
    const char *expected;
  } cases[] = {{8, "nAme"}, {5, "nAme"}, {4, "nAm"}, {1, ""}};
  for (const Case &c : cases) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // Four characters need a size of 5. Size 4 therefore loses the last one, and size 1 holds only
    // the terminator.
    QEL_OS::narrow_copy(buffer, c.size, wide);
    EXPECT_STREQ(c.expected, buffer) << "size " << c.size;
  }
  char untouched = 'x';
  // Size 0 leaves no room even for a terminator, so nothing may be written.
  QEL_OS::narrow_copy(&untouched, 0, wide);
  EXPECT_EQ('x', untouched);
}

} // namespace

// --- Copies, searches, comparisons and error texts ----------------------

#include <csignal>
#include <future>
#include <string>
#include <thread>

namespace {

TEST(OS_NS_string, StrecpyReturnsThePositionAfterTheTerminator) {
  char buf[16];
  char *end = QEL_OS::strecpy(buf, "abc");
  EXPECT_STREQ("abc", buf);
  // The terminator is at index 3, so the result is index 4. This is one further than stpcpy would
  // return.
  EXPECT_EQ(buf + 4, end);
  wchar_t wbuf[16];
  EXPECT_EQ(wbuf + 1, QEL_OS::strecpy(wbuf, L""));
  EXPECT_EQ(wbuf + 4, QEL_OS::strecpy(wbuf, L"xyz"));
  EXPECT_STREQ(L"xyz", wbuf);
}

TEST(OS_NS_string, StrnchrSearchesOnlyTheGivenCount) {
  const char text[] = "abcdef";
  EXPECT_EQ(text + 2, QEL_OS::strnchr(text, 'c', 3));
  EXPECT_EQ(nullptr, QEL_OS::strnchr(text, 'c', 2));
  // The text ends at its terminator whatever the count says.
  EXPECT_EQ(nullptr, QEL_OS::strnchr("ab\0c", 'c', 4));
  // The terminator can itself be searched for, and is found at index 6 because the count of 10
  // reaches it.
  EXPECT_EQ(text + 6, QEL_OS::strnchr(text, '\0', 10));
  const wchar_t wide[] = L"abcdef";
  EXPECT_EQ(wide + 5, QEL_OS::strnchr(wide, L'f', 6));
  EXPECT_EQ(nullptr, QEL_OS::strnchr(wide, L'f', 5));
}

TEST(OS_NS_string, StrnstrMatchesTheFirstCharactersOfThePattern) {
  const char text[] = "abcdef";
  // The length limits the pattern, not the text searched: with 2 only "cd" has to match, and with
  // 3 the 'x' makes the search fail.
  EXPECT_EQ(text + 2, QEL_OS::strnstr(text, "cdx", 2));
  EXPECT_EQ(nullptr, QEL_OS::strnstr(text, "cdx", 3));
  EXPECT_EQ(nullptr, QEL_OS::strnstr(text, "cdx", 7));
  EXPECT_EQ(text + 4, QEL_OS::strnstr(text, "ef", 2));
  EXPECT_EQ(text, QEL_OS::strnstr(text, "", 0));
  // A pattern shorter than the length matches nowhere, and is not read
  // past its end.
  EXPECT_EQ(nullptr, QEL_OS::strnstr("xxabab", "ab", 4));
  const wchar_t wide[] = L"abcdef";
  EXPECT_EQ(wide + 2, QEL_OS::strnstr(wide, L"cdx", 2));
  EXPECT_EQ(nullptr, QEL_OS::strnstr(wide, L"cdx", 7));
}

TEST(OS_NS_string, StrsncpyAlwaysTerminates) {
  struct Case {
    size_t size;
    const char *expected;
  } cases[] = {{4, "abc"}, {7, "abcdef"}, {16, "abcdef"}, {1, ""}};
  for (const Case &c : cases) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // Six characters need a size of 7, so 7 is the exact fit and 4 keeps three characters.
    EXPECT_EQ(buf, QEL_OS::strsncpy(buf, "abcdef", c.size));
    EXPECT_STREQ(c.expected, buf) << "size " << c.size;
  }
  char untouched[] = "keep";
  QEL_OS::strsncpy(untouched, "abcdef", 0);
  EXPECT_STREQ("keep", untouched);
  // Onto itself: only the terminator at size - 1.
  char same[] = "abcdef";
  QEL_OS::strsncpy(same, same, 4);
  EXPECT_STREQ("abc", same);
  wchar_t wide[4];
  QEL_OS::strsncpy(wide, L"abcdef", 4);
  EXPECT_STREQ(L"abc", wide);
}

TEST(OS_NS_string, CaseInsensitiveWideComparison) {
  // When two letters differ, the result is the difference of their lower-case forms, so "a"
  // against "Z" gives 'a' - 'z' = -25. When one text ends first the result is just -1 or 1: "abcd"
  // against "ab" gives 1, not the value of 'c'.
  struct Case {
    const wchar_t *a;
    const wchar_t *b;
    int expected;
  } cases[] = {{L"Hello", L"hELLO", 0}, {L"", L"", 0},
               {L"abc", L"abcd", -1},   {L"abcd", L"ab", 1},
               {L"abc", L"ABD", -1},    {L"B", L"a", 1},
               {L"a", L"Z", 'a' - 'z'}};
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, QEL_OS::wcsicmp_emulation(c.a, c.b))
        << std::wstring(c.a).size() << " vs " << std::wstring(c.b).size();
  // Three characters match apart from case; a count of 4 reaches X and y, which differ by -1.
  EXPECT_EQ(0, QEL_OS::wcsnicmp_emulation(L"abcX", L"ABCy", 3));
  EXPECT_EQ('x' - 'y', QEL_OS::wcsnicmp_emulation(L"abcX", L"ABCy", 4));
  EXPECT_EQ(-1, QEL_OS::wcsnicmp_emulation(L"ab", L"ABC", 3));
  EXPECT_EQ(0, QEL_OS::wcsnicmp_emulation(L"ab", L"xy", 0));
}

TEST(OS_NS_string, StrerrorOfAnUnknownNumber) {
  errno = 0;
  EXPECT_STREQ("Unknown error 9999", QEL_OS::strerror(9999));
  EXPECT_EQ(EINVAL, errno);
  errno = 0;
  EXPECT_STREQ("Unknown error -1", QEL_OS::strerror(-1));
  EXPECT_EQ(EINVAL, errno);
}

TEST(OS_NS_string, StrerrorOfAKnownNumberKeepsErrno) {
  errno = EAGAIN;
  // A known number must leave errno at EAGAIN, whereas an unknown one sets EINVAL.
  EXPECT_STREQ(::strerror(ENOENT), QEL_OS::strerror(ENOENT));
  EXPECT_EQ(EAGAIN, errno);
  char buf[64];
  EXPECT_STREQ(::strerror(EACCES), QEL_OS::strerror_r(EACCES, buf, sizeof buf));
}

// Each thread's text stays intact while another thread makes its own.
TEST(OS_NS_string, StrerrorTextsBelongToTheirThread) {
  // The two promises fix the order: the first thread makes its text, this thread makes another,
  // and only then does the first read its own. With a shared buffer it would read 20002.
  std::promise<void> first_made, second_made;
  std::string first_text;
  std::thread first([&] {
    const char *text = QEL_OS::strerror(20001);
    first_made.set_value();
    second_made.get_future().wait();
    first_text = text;
  });
  first_made.get_future().wait();
  const char *second = QEL_OS::strerror(20002);
  second_made.set_value();
  first.join();
  EXPECT_EQ("Unknown error 20001", first_text);
  EXPECT_STREQ("Unknown error 20002", second);
}

TEST(OS_NS_string, StrerrorInManyThreadsAtOnce) {
  // The threads use the separate ranges 30000 to 30049 and 40000 to 40049, so a text from the
  // other thread cannot match. Each writes only its own flag, which is read after the join.
  auto worker = [](int base, bool *intact) {
    for (int i = 0; i < 2000; ++i) {
      const int number = base + i % 50;
      const std::string expected = "Unknown error " + std::to_string(number);
      if (expected != QEL_OS::strerror(number))
        *intact = false;
    }
  };
  bool intact[2] = {true, true};
  std::thread a(worker, 30000, &intact[0]);
  std::thread b(worker, 40000, &intact[1]);
  a.join();
  b.join();
  EXPECT_TRUE(intact[0]);
  EXPECT_TRUE(intact[1]);
}

TEST(OS_NS_string, StrsignalGivesTheSystemText) {
  errno = EAGAIN;
  EXPECT_STREQ(::strsignal(SIGINT), QEL_OS::strsignal(SIGINT));
  EXPECT_EQ(EAGAIN, errno);
  const char *unknown = QEL_OS::strsignal(9999);
  ASSERT_NE(nullptr, unknown);
  EXPECT_NE(nullptr, std::strstr(unknown, "9999"));
}

} // namespace

// --- End of copies, searches, comparisons and error texts ---------------
