#include "qel/OS_NS_string.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Each wide character keeps only its low byte: 0x141 becomes 'A'.
const wchar_t wide[] = {L'n', 0x141, L'm', 0x2065, L'\0'};

TEST(OS_NS_string, NarrowDupKeepsTheLowByteOfEachCharacter) {
  std::unique_ptr<char[]> narrow = QEL_OS::narrow_dup(wide);
  ASSERT_NE(nullptr, narrow);
  EXPECT_STREQ("nAme", narrow.get());
  EXPECT_STREQ("", QEL_OS::narrow_dup(L"").get());
}

TEST(OS_NS_string, NarrowCopyCutsToFitAndTerminates) {
  struct Case {
    size_t size;
    const char *expected;
  } cases[] = {{8, "nAme"}, {5, "nAme"}, {4, "nAm"}, {1, ""}};
  for (const Case &c : cases) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    QEL_OS::narrow_copy(buffer, c.size, wide);
    EXPECT_STREQ(c.expected, buffer) << "size " << c.size;
  }
  char untouched = 'x';
  QEL_OS::narrow_copy(&untouched, 0, wide);
  EXPECT_EQ('x', untouched);
}

} // namespace
