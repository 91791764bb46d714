/*
 * Checks integer-to-text conversion in several radixes, the stored program name, wide string
 * duplication and the environment call that is not supported. Tables of inputs and expected texts
 * cover the ordinary and the extreme values. Refused calls must return null and set errno, which
 * is cleared beforehand so that an old value cannot pass for a new one.
 */
#include "qel/OS_NS_stdlib.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>

#include <gtest/gtest.h>

namespace {

// --- Heap, environment, program name and text conversions --------------

TEST(OS_NS_stdlib, IntegerToText) {
  struct Case {
    int value;
    int radix;
    const char *text;
  } cases[] = {{0, 10, "0"},
               {-255, 10, "-255"},
               {255, 16, "ff"},
               {5, 2, "101"},
               {35, 36, "z"},
               {INT_MAX, 10, "2147483647"},
               {INT_MIN, 10, "-2147483648"},
               // Outside radix 10 a negative value is its two's complement.
               {-1, 16, "ffffffff"},
               {INT_MIN, 2, "10000000000000000000000000000000"}};
  for (const Case &c : cases) {
    // The longest case, INT_MIN in radix 2, needs 32 digits and a terminator. The filler makes a
    // missing terminator show up in the comparison.
    char buf[40];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(buf, QEL_OS::itoa_emulation(c.value, buf, c.radix));
    EXPECT_STREQ(c.text, buf) << c.value << " radix " << c.radix;
  }
  wchar_t wide[40];
  EXPECT_EQ(wide, QEL_OS::itow_emulation(-7, wide, 10));
  EXPECT_STREQ(L"-7", wide);
  EXPECT_STREQ(L"7fffffff", QEL_OS::itow_emulation(INT_MAX, wide, 16));
}

TEST(OS_NS_stdlib, IntegerToTextRefusesABadRadixOrBuffer) {
  char buf[40] = "untouched";
  // Radix 36 uses the digits 0 to 9 and a to z, so 37 is the first too large, and 1 the last too
  // small. A refusal must leave the buffer as it was.
  for (int radix : {-2, 0, 1, 37}) {
    errno = 0;
    EXPECT_EQ(nullptr, QEL_OS::itoa_emulation(10, buf, radix)) << radix;
    EXPECT_EQ(EINVAL, errno);
  }
  EXPECT_STREQ("untouched", buf);
  errno = 0;
  EXPECT_EQ(nullptr, QEL_OS::itow_emulation(10, nullptr, 10));
  EXPECT_EQ(EINVAL, errno);
}

TEST(OS_NS_stdlib, ProgramNameLosesItsDirectories) {
  struct Case {
    const char *given;
    const char *kept;
  } cases[] = {{"/usr/local/bin/server", "server"},
               {"server", "server"},
               {"./a/b", "b"},
               {"dir/", ""}};
  // Only what follows the last slash is kept, so a name that ends in a slash becomes empty.
  for (const Case &c : cases) {
    QEL_OS::setprogname_emulation(c.given);
    EXPECT_STREQ(c.kept, QEL_OS::getprogname_emulation()) << c.given;
  }
}

TEST(OS_NS_stdlib, WideStrdupMakesAnIndependentCopy) {
  wchar_t original[] = L"wide text";
  wchar_t *copy = QEL_OS::strdup_emulation(original);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(original, copy);
  // Changing the source after the copy shows that the two do not share storage.
  original[0] = L'W';
  EXPECT_STREQ(L"wide text", copy);
  QEL_OS::free(copy);
  errno = 0;
  EXPECT_EQ(nullptr, QEL_OS::strdup_emulation(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

TEST(OS_NS_stdlib, EnvironmentStringsAreNotSupported) {
  errno = 0;
  EXPECT_EQ(nullptr, QEL_OS::getenvstrings());
  EXPECT_EQ(EOPNOTSUPP, errno);
}

// --- End of heap, environment, program name and text conversions -------

} // namespace
