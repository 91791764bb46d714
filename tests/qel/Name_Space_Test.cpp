// The naming vocabulary: byte-counted strings, value records, bindings.

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "qel/Name_Space.h"
#include "qel/QEL.h"

namespace {

QEL_NS_String ns(const char *text) {
  return QEL_NS_String(QEL_NS_WString(text));
}

TEST(NS_String, LengthCountsTheTerminatorAndCopiesShare) {
  const QEL_NS_String s = ns("abc");
  // Three characters and the terminator at 4 bytes each: 4 * 4 = 16.
  EXPECT_EQ(16u, s.len());
  const QEL_NS_String copy(s);
  // Compares the pointers, not the text: the copy refers to the same characters.
  EXPECT_EQ(s.fast_rep(), copy.fast_rep());
  EXPECT_EQ(4u, ns("").len());
  // Placed in caller storage: copied there, not owned.
  wchar_t storage[4];
  // Four wide characters are exactly the 16 bytes that len() reports, so the terminator fits too.
  const QEL_NS_String placed(storage, s.fast_rep(), s.len());
  EXPECT_EQ(storage, placed.fast_rep());
  EXPECT_TRUE(placed == s);
}

TEST(NS_String, StrstrGivesTheCharacterIndex) {
  struct Case {
    const char *string, *pattern;
    int index;
  } const cases[] = {
      {"ab", "abc", -1},  // longer pattern
      {"abc", "abd", -1}, // equal length, different
      {"abc", "abc", 0},  // equal
      {"", "", 0},        // empty in empty
      {"abc", "", 0},     // empty in any
      {"xxab", "ab", 2},  // at the end
      {"abab", "b", 1},   // first occurrence
      {"abcd", "cx", -1}, // no match
  };
  // For "xxab" and "ab" the match is at the last possible start, 4 - 2 = 2; a search that stopped
  // one position early would miss it.
  for (const Case &c : cases)
    EXPECT_EQ(c.index, ns(c.string).strstr(ns(c.pattern)))
        << c.pattern << " in " << c.string;
}

TEST(NS_String, HashCoversTheTerminatorInMemoryOrder) {
  const QEL_NS_String s = ns("a");
  // One wide 'a' and its terminator as they lie in little-endian memory. Hashing only the first 4
  // bytes gives another value, which shows that the terminator is counted.
  const char bytes[8] = {'a', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(QEL::hash_pjw(bytes, 8), s.hash());
  EXPECT_NE(QEL::hash_pjw(bytes, 4), s.hash());
}

TEST(NS_String, NarrowingKeepsTheLowByteAndEmptyIsNull) {
  EXPECT_EQ(nullptr, ns("").char_rep());
  // The array has no terminator, so the length 2 must be passed. Narrowing turns 0x141 into 0x41,
  // which is 'A', while the wide text keeps 0x141.
  const wchar_t wide[] = {0x141, L'b'};
  const QEL_NS_String s(QEL_NS_WString(wide, 2));
  std::unique_ptr<char[]> narrow(s.char_rep());
  ASSERT_NE(nullptr, narrow);
  EXPECT_STREQ("Ab", narrow.get());
  const QEL_NS_WString back = s;
  EXPECT_EQ(2u, back.length());
  EXPECT_EQ(wchar_t(0x141), back.fast_rep()[0]);
}

TEST(NS_Internal, EqualityComparesValuesOnly) {
  const QEL_NS_String value = ns("v");
  EXPECT_TRUE(QEL_NS_Internal(value, "t1") == QEL_NS_Internal(value, "t2"));
  EXPECT_FALSE(QEL_NS_Internal(value, "t") == QEL_NS_Internal(ns("w"), "t"));
}

TEST(Name_Binding, TypesTakePartAndNullIsEmpty) {
  const QEL_NS_WString name("n"), value("v");
  const QEL_Name_Binding a(name, value, "t1");
  EXPECT_FALSE(a == QEL_Name_Binding(name, value, "t2"));
  EXPECT_TRUE(a == QEL_Name_Binding(a));
  const QEL_Name_Binding null_type(name, value, nullptr);
  EXPECT_STREQ("", null_type.type_);
  QEL_Name_Binding assigned;
  assigned = a;
  // Assigning through the reference makes source and target the same object; its type text must
  // survive, so it cannot be freed before it is copied.
  const QEL_Name_Binding &self = assigned;
  assigned = self;
  EXPECT_TRUE(assigned == a);
  // Equal bindings with different pointers: each holds its own copy of the type text.
  EXPECT_NE(a.type_, assigned.type_);
}

} // namespace
