/*
 * Checks the printf family for narrow and wide text: what is stored, what is returned and which
 * errno a failure leaves. The bounded, unbounded, stream and allocating calls are each compared
 * with literal results. The later tests drive the va_list formatter through a small variadic
 * wrapper, covering positional arguments, size limits and the conversions. Marker characters
 * around the expected output show whether a call wrote past its limit.
 */
#include "qel/OS_NS_stdio.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

namespace {

// The attribute needs a declaration of its own, since it cannot follow the declarator in a
// function definition. Parameter 3 is the format and 4 the first variable argument.
int emulated(char *buf, size_t maxlen, const char *format, ...)
    QEL_FORMAT_PRINTF(3, 4);
int emulated(char *buf, size_t maxlen, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int result = QEL_OS::vsnprintf_emulation(buf, maxlen, format, ap);
  va_end(ap);
  return result;
}

// Formats that the compiler must not see as literals: they are wrong on
// purpose.
const char *volatile width_beyond_int = "%2147483648d";
// 2147483648 is INT_MAX + 1, the smallest width or precision that an int cannot hold, so
// formatting must fail with EOVERFLOW.
const char *volatile precision_beyond_int = "%.2147483648d";

TEST(OS_NS_stdio, SnprintfReportsTheWholeLengthAndCutsToFit) {
  char buf[4];
  // The result is the full length, 6, although only three characters and the terminator fit.
  EXPECT_EQ(6, QEL_OS::snprintf(buf, sizeof buf, "%s", "abcdef"));
  EXPECT_STREQ("abc", buf);
  char big[16];
  EXPECT_EQ(6, QEL_OS::snprintf(big, sizeof big, "%s", "abcdef"));
  EXPECT_STREQ("abcdef", big);
}

TEST(OS_NS_stdio, FailedFormatReadsAsOneMoreThanTheSize) {
  char buf[8];
  errno = 0;
  // A failure gives size + 1, here 8 + 1 = 9, so a caller comparing the result with the size sees
  // it as text that did not fit. Only errno tells the two apart.
  EXPECT_EQ(9, QEL_OS::snprintf(buf, sizeof buf, width_beyond_int, 1));
  EXPECT_EQ(EOVERFLOW, errno);
}

TEST(OS_NS_stdio, WideSnprintfFollowsTheSameRule) {
  wchar_t buf[4];
  // The text has 6 characters but the result is 4 + 1 = 5: the C library's wide formatting reports
  // no needed length, so a cut text looks the same as a failure.
  EXPECT_EQ(5, QEL_OS::snprintf(buf, 4, L"%ls", L"abcdef"));
  wchar_t big[16];
  EXPECT_EQ(6, QEL_OS::snprintf(big, 16, L"%ls%d", L"abcde", 7));
  EXPECT_STREQ(L"abcde7", big);
}

TEST(OS_NS_stdio, WideSprintfIsBoundedToItsLimit) {
  // With its terminator, the first text fills the limit exactly and the second needs one element
  // more. The 64 spare elements leave room to notice a write past the limit.
  std::wstring fits(QEL_OS::wide_sprintf_limit - 1, L'w');
  std::wstring too_long(QEL_OS::wide_sprintf_limit, L'w');
  std::wstring buf(QEL_OS::wide_sprintf_limit + 64, L'\0');
  EXPECT_EQ(static_cast<int>(fits.size()),
            QEL_OS::sprintf(&buf[0], L"%ls", fits.c_str()));
  EXPECT_EQ(fits, std::wstring(buf.c_str()));
  // This mark is the first element beyond the limit and must survive the refused call.
  buf[QEL_OS::wide_sprintf_limit] = L'#';
  EXPECT_EQ(-1, QEL_OS::sprintf(&buf[0], L"%ls", too_long.c_str()));
  EXPECT_EQ(L'#', buf[QEL_OS::wide_sprintf_limit]);
}

TEST(OS_NS_stdio, NarrowSprintfFormats) {
  char buf[32];
  EXPECT_EQ(6, QEL_OS::sprintf(buf, "%s-%03d", "ab", 7));
  EXPECT_STREQ("ab-007", buf);
}

TEST(OS_NS_stdio, WidePrintfIsNotSupported) {
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::printf(L"%d", 1));
  EXPECT_EQ(EOPNOTSUPP, errno);
}

TEST(OS_NS_stdio, FprintfWritesNarrowAndWideStreams) {
  char *text = nullptr;
  size_t text_size = 0;
  FILE *narrow = ::open_memstream(&text, &text_size);
  ASSERT_NE(nullptr, narrow);
  EXPECT_EQ(5, QEL_OS::fprintf(narrow, "%s=%d", "ab", 42));
  // The memory stream settles the pointer and size on flush or close, so the text is read only
  // after fclose, and the caller frees it.
  std::fclose(narrow);
  EXPECT_STREQ("ab=42", text);
  std::free(text);

  wchar_t *wide_text = nullptr;
  FILE *wide = ::open_wmemstream(&wide_text, &text_size);
  ASSERT_NE(nullptr, wide);
  EXPECT_EQ(5, QEL_OS::fprintf(wide, L"%ls=%d", L"ab", 42));
  std::fclose(wide);
  EXPECT_STREQ(L"ab=42", wide_text);
  std::free(wide_text);
}

TEST(OS_NS_stdio, AsprintfAllocatesTheWholeText) {
  char *text = nullptr;
  EXPECT_EQ(7, QEL_OS::asprintf(&text, "%s %d", "value", 9));
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("value 9", text);
  std::free(text);
}

// glibc cannot measure a wide output, so both a text shorter and one far
// longer than any first guess must come out whole.
TEST(OS_NS_stdio, WideAsprintfGrowsUntilTheTextFits) {
  for (size_t length :
       {size_t(0), size_t(5), size_t(255), size_t(256), size_t(100000)}) {
    const std::wstring body(length, L'x');
    wchar_t *text = nullptr;
    const int result = QEL_OS::asprintf(&text, L"<%ls>%d", body.c_str(), 42);
    // The four extra characters are the two brackets and the digits 42, so a body of 255 gives
    // 259.
    ASSERT_EQ(static_cast<int>(length + 4), result) << length;
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(L"<" + body + L">42", std::wstring(text)) << length;
    std::free(text);
  }
}

// A text that cannot be converted at all fails at once with the C
// library's error rather than growing to the limit.
TEST(OS_NS_stdio, WideAsprintfGivesUpOnAnUnconvertibleText) {
  // The pointer starts out holding its own address, a recognisable value that shows a failed call
  // leaves it alone.
  wchar_t *text = reinterpret_cast<wchar_t *>(&text);
  errno = 0;
  // In a wide format %s takes multibyte text, and these bytes do not convert.
  EXPECT_EQ(-1, QEL_OS::asprintf(&text, L"%s", "\xff\xfe"));
  EXPECT_EQ(EILSEQ, errno);
  EXPECT_EQ(reinterpret_cast<wchar_t *>(&text), text);
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::asprintf(static_cast<wchar_t **>(nullptr), L"x"));
  EXPECT_EQ(EINVAL, errno);
}

TEST(OS_NS_stdio, EmulatedVsnprintfTakesPositionalArguments) {
  char buf[32];
  EXPECT_EQ(3, emulated(buf, sizeof buf, "%2$s %1$s", "a", "b"));
  EXPECT_STREQ("b a", buf);
  // More arguments than a small table on the stack holds.
  EXPECT_EQ(26, emulated(buf, sizeof buf,
                         "%12$d,%11$d,%10$d,%9$d,%8$d,%7$d,%6$d,%5$d,%4$d,%3$"
                         "d,%2$d,%1$d",
                         1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
  EXPECT_STREQ("12,11,10,9,8,7,6,5,4,3,2,1", buf);
}

TEST(OS_NS_stdio, EmulatedVsnprintfStoresWithinTheSize) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  // With size 0 nothing is stored, not even a terminator, yet the length is still counted; the
  // buffer may then be null.
  EXPECT_EQ(11, emulated(buf, 0, "%s", "hello world"));
  EXPECT_EQ('#', buf[0]);
  EXPECT_EQ(11, emulated(nullptr, 0, "%s", "hello world"));
  // Size 5 leaves room for four characters and the terminator at index 4, so index 5 keeps its
  // mark.
  EXPECT_EQ(11, emulated(buf, 5, "%s", "hello world"));
  EXPECT_STREQ("hell", buf);
  EXPECT_EQ('#', buf[5]);
}

TEST(OS_NS_stdio, EmulatedVsnprintfRefusesWhatAnIntCannotHold) {
  char buf[8];
  errno = 0;
  // A size above INT_MAX is refused even though the text itself would be a single character.
  EXPECT_EQ(-1, emulated(buf, static_cast<size_t>(-1), "%d", 1));
  EXPECT_EQ(EOVERFLOW, errno);
  errno = 0;
  EXPECT_EQ(-1, emulated(buf, static_cast<size_t>(INT_MAX) + 1, "%d", 1));
  EXPECT_EQ(EOVERFLOW, errno);
  errno = 0;
  EXPECT_EQ(-1, emulated(buf, sizeof buf, width_beyond_int, 1));
  EXPECT_EQ(EOVERFLOW, errno);
  errno = 0;
  EXPECT_EQ(-1, emulated(buf, sizeof buf, precision_beyond_int, 1));
  EXPECT_EQ(EOVERFLOW, errno);
}

TEST(OS_NS_stdio, EmulatedVsnprintfConversions) {
  char buf[64];
  // The C locale groups no digits: the grouping flag adds nothing.
  emulated(buf, sizeof buf, "%'d|%'u", 1234567, 7654321u);
  EXPECT_STREQ("1234567|7654321", buf);
  // The length modifiers narrow the value first: 257 becomes 1 as a signed char and 65537 becomes
  // 1 as an unsigned short.
  emulated(buf, sizeof buf, "%hhd|%hu|%lld|%jd|%zu|%td", 257, 65537,
           -9000000000LL, static_cast<intmax_t>(-5), sizeof(int),
           static_cast<ptrdiff_t>(-3));
  EXPECT_STREQ("1|1|-9000000000|-5|4|-3", buf);
  // The sign counts towards the width, so -7 in a zero-filled width of 5 has three zeros.
  emulated(buf, sizeof buf, "%#o|%#x|%#X|%-4d|%+d|% d|%05d", 8, 255, 255, 7, 7,
           7, -7);
  EXPECT_STREQ("010|0xff|0XFF|7   |+7| 7|-0007", buf);
  // Each star takes an int ahead of the value it applies to: 4 is the width for 1, 3 the width for
  // 2, and the last 2 the precision for 3.14159.
  emulated(buf, sizeof buf, "%*d|%-*d|%.*f", 4, 1, 3, 2, 2, 3.14159);
  EXPECT_STREQ("   1|2  |3.14", buf);
  emulated(buf, sizeof buf, "%e|%E|%g|%G|%a", 1234.5, 0.00012, 1e-5, 1e20, 1.0);
  EXPECT_STREQ("1.234500e+03|1.200000E-04|1e-05|1E+20|0x1p+0", buf);
  emulated(buf, sizeof buf, "%f|%F|%e|%E|%Lf", HUGE_VAL, HUGE_VAL, NAN, NAN,
           -static_cast<long double>(HUGE_VAL));
  EXPECT_STREQ("inf|INF|nan|NAN|-inf", buf);
  emulated(buf, sizeof buf, "%c%lc|%ls|%%", 'a', static_cast<wint_t>(L'b'),
           L"wide");
  EXPECT_STREQ("ab|wide|%", buf);
  int count = 0;
  // %n stores the number of characters produced so far, 3, and adds nothing to the text.
  emulated(buf, sizeof buf, "abc%n-def", &count);
  EXPECT_EQ(3, count);
  EXPECT_STREQ("abc-def", buf);
}

} // namespace
