/*
 * Checks how a wide string is built from narrow bytes and from 16-bit units, how it is copied back
 * to either width, and what is left when the allocator fails. The strings live on the fixture's
 * counting allocator, while the arrays returned by char_rep and ushort_rep belong to the caller
 * and are released with delete[].
 */
#include "qel/NS_WString.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/Counted_Item.h"

namespace {

// Every string is made on a counting allocator, which must have every block
// back at the end.
class NS_WString : public qel_test::Counting_Allocator_Test {};

std::wstring contents(const QEL_NS_WString &s) {
  return std::wstring(s.fast_rep(), s.length());
}

TEST_F(NS_WString, NarrowBytesWidenAsSignedValues) {
  // Bytes are sign-extended: 0x80 becomes -128 and 0xff becomes -1, not 128 and 255.
  QEL_NS_WString s("A\x7f\x80\xff", &alloc);
  ASSERT_EQ(4u, s.length());
  EXPECT_EQ(L'A', s.fast_rep()[0]);
  EXPECT_EQ(0x7f, s.fast_rep()[1]);
  EXPECT_EQ(-128, s.fast_rep()[2]);
  EXPECT_EQ(-1, s.fast_rep()[3]);
  EXPECT_EQ(L'\0', s.fast_rep()[4]);
  EXPECT_EQ(1u, alloc.outstanding());

  EXPECT_EQ(
      0u, QEL_NS_WString(static_cast<const char *>(nullptr), &alloc).length());
  EXPECT_EQ(0u, QEL_NS_WString("", &alloc).length());
}

TEST_F(NS_WString, SixteenBitUnitsWidenUnsigned) {
  const std::uint16_t units[] = {0x41, 0xFFFF, 0x1234, 0x42};
  // Only 3 of the 4 units are taken, so index 3 holds the terminator and not 0x42.
  QEL_NS_WString s(units, 3, &alloc);
  EXPECT_EQ((std::wstring{L'A', 0xFFFF, 0x1234}), contents(s));
  EXPECT_EQ(L'\0', s.fast_rep()[3]);
  EXPECT_EQ(0u, QEL_NS_WString(units, 0, &alloc).length());
  EXPECT_EQ(
      0u, QEL_NS_WString(static_cast<const std::uint16_t *>(nullptr), 3, &alloc)
              .length());
}

TEST_F(NS_WString, NarrowAndSixteenBitCopiesKeepTheLowPart) {
  // 0x12345 does not fit either narrow form: a byte keeps 0x45 and a 16-bit unit keeps 0x2345.
  const wchar_t wide[] = {0x141, L'b', 0x12345, 0};
  QEL_NS_WString s(wide, &alloc);

  std::unique_ptr<char[]> narrow(s.char_rep());
  ASSERT_NE(nullptr, narrow);
  EXPECT_EQ('A', narrow[0]);
  EXPECT_EQ('b', narrow[1]);
  EXPECT_EQ('\x45', narrow[2]);
  EXPECT_EQ('\0', narrow[3]);

  std::unique_ptr<std::uint16_t[]> units(s.ushort_rep());
  ASSERT_NE(nullptr, units);
  EXPECT_EQ(0x141, units[0]);
  EXPECT_EQ(L'b', units[1]);
  EXPECT_EQ(0x2345, units[2]);
  EXPECT_EQ(0, units[3]);

  QEL_NS_WString empty(&alloc);
  EXPECT_EQ(nullptr, empty.char_rep());
  EXPECT_EQ(nullptr, empty.ushort_rep());
}

TEST_F(NS_WString, NarrowTextSurvivesTheRoundTrip) {
  const char text[] = "naming/context\xe9";
  std::unique_ptr<char[]> back(QEL_NS_WString(text, &alloc).char_rep());
  ASSERT_NE(nullptr, back);
  EXPECT_STREQ(text, back.get());
}

TEST_F(NS_WString, RunningOutOfMemoryLeavesItEmpty) {
  alloc.fail_after(0);
  const std::uint16_t units[] = {0x41, 0x42};
  errno = 0;
  QEL_NS_WString narrow("abc", &alloc);
  EXPECT_EQ(ENOMEM, errno);
  errno = 0;
  QEL_NS_WString sixteen(units, 2, &alloc);
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(0u, narrow.length());
  EXPECT_EQ(0u, sixteen.length());
  // The failed string points at the shared static terminator, so fast_rep() can still be read.
  EXPECT_EQ(&QEL_String_Base<wchar_t>::NULL_String_, narrow.fast_rep());
}

} // namespace
