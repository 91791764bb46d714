/*
 * Checks the string class on an allocator that counts its blocks and can be told to fail. The
 * tests follow buffers through construction, assignment, adoption and substring, and use the
 * number of outstanding blocks to show who owns what. With allocation failing, new strings must
 * come out empty and an assigned one must keep its text.
 */
#include "qel/SString.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/Counted_Item.h"

namespace {

// Every string is made on a counting allocator, which must have every block
// back at the end.
class SString : public qel_test::Counting_Allocator_Test {};

// Copies length() characters instead of stopping at a null, so a wrong length shows up in the
// comparison.
std::string contents(const QEL_SString &s) {
  return std::string(s.fast_rep(), s.length());
}

TEST_F(SString, EveryFormOwnsATerminatedCopy) {
  const char text[] = "hello";
  QEL_SString empty(&alloc);
  QEL_SString from_null(static_cast<const char *>(nullptr), &alloc);
  QEL_SString whole(text, &alloc);
  QEL_SString part(text, 3, &alloc);
  QEL_SString one('x', &alloc);
  QEL_SString copy(whole);
  // Six strings, six blocks: the empty ones own a buffer too.
  EXPECT_EQ(6u, alloc.outstanding());

  EXPECT_STREQ("", empty.c_str());
  EXPECT_STREQ("", from_null.c_str());
  EXPECT_STREQ("hello", whole.c_str());
  EXPECT_NE(text, whole.c_str());
  EXPECT_STREQ("hel", part.c_str());
  EXPECT_EQ(3u, part.length());
  EXPECT_STREQ("x", one.c_str());
  EXPECT_STREQ("hello", copy.c_str());
  EXPECT_NE(whole.c_str(), copy.c_str());
  // A null text with a length is still the empty string.
  QEL_SString null_part(nullptr, 4, &alloc);
  EXPECT_EQ(0u, null_part.length());
}

TEST_F(SString, AssignmentReusesABufferThatIsLongEnough) {
  QEL_SString s("abcdef", &alloc);
  const char *buffer = s.c_str();
  s = QEL_SString("xyz", &alloc);
  EXPECT_EQ(buffer, s.c_str());
  EXPECT_EQ("xyz", contents(s));

  // Longer than the current length (though not than the first one): a new
  // buffer, the old one freed.
  s = QEL_SString("abcd", &alloc);
  EXPECT_NE(buffer, s.c_str());
  EXPECT_EQ("abcd", contents(s));

  const QEL_SString &same = s;
  s = same;
  EXPECT_EQ("abcd", contents(s));
  EXPECT_EQ(1u, alloc.outstanding());
}

TEST_F(SString, RepAdoptsTheTextAndFreesTheOldBuffer) {
  QEL_SString s("old", &alloc);
  // The block has to come from the string's own allocator, since the string will free it; 8 bytes
  // hold seven characters and the terminator.
  char *adopted = static_cast<char *>(alloc.malloc(8));
  std::strcpy(adopted, "adopted");
  s.rep(adopted);
  EXPECT_EQ(adopted, s.c_str());
  EXPECT_EQ(7u, s.length());
  EXPECT_EQ(1u, alloc.outstanding());

  // Unlike a string constructed from null, this leaves no block at all, yet c_str() still gives a
  // readable empty text.
  s.rep(nullptr);
  EXPECT_EQ(0u, s.length());
  EXPECT_STREQ("", s.c_str());
  EXPECT_EQ(0u, alloc.outstanding());
}

TEST_F(SString, Substring) {
  const size_t npos = QEL_SString::npos;
  EXPECT_EQ(static_cast<size_t>(-1), npos);
  // An offset at or past the end gives an empty string, and a length beyond the end is cut: offset
  // 4 with length 100 leaves "ef".
  struct Case {
    size_t offset;
    size_t length;
    const char *expected;
  } cases[] = {{3, npos, "def"}, {6, npos, ""}, {9, 1, ""},
               {0, 0, ""},       {1, 3, "bcd"}, {4, 100, "ef"}};
  const QEL_SString s("abcdef", &alloc);
  for (const Case &c : cases) {
    QEL_SString sub = s.substring(c.offset, c.length);
    EXPECT_EQ(c.expected, contents(sub)) << c.offset << "," << c.length;
    EXPECT_EQ('\0', sub.c_str()[sub.length()]);
  }
}

TEST_F(SString, RunningOutOfMemoryNeverWritesThroughNull) {
  QEL_SString s("abc", &alloc);
  const QEL_SString longer("much longer", &alloc);
  alloc.fail_after(0);

  QEL_SString empty(&alloc);
  QEL_SString text("hello", &alloc);
  QEL_SString part("hello", 2, &alloc);
  QEL_SString one('x', &alloc);
  QEL_SString copy(s);
  for (const QEL_SString *made : {&empty, &text, &part, &one, &copy}) {
    EXPECT_EQ(0u, made->length());
    EXPECT_STREQ("", made->c_str());
  }

  errno = 0;
  // Eleven characters do not fit in the place of three, so this needs a new buffer. The old text
  // survives because it is not given up before the new buffer is there.
  s = longer;
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ("abc", contents(s));
  EXPECT_EQ(0u, s.substring(1).length());

  // An empty string left by ENOMEM takes a text once memory is back.
  alloc.fail_after(-1);
  text = s;
  EXPECT_EQ("abc", contents(text));
}

TEST(SString_Output, WritesTheText) {
  std::ostringstream os;
  os << QEL_SString("abc") << '|' << QEL_SString();
  EXPECT_EQ("abc|", os.str());
}

} // namespace
