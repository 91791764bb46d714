/*
 * Runs one set of string checks for both char and wchar_t, then checks output to a narrow stream
 * for each. A string may own its buffer, refer to the caller's text or share a static empty text,
 * and the tests tell these apart by comparing fast_rep() pointers and allocation counts. An owned
 * buffer's capacity includes the terminator, so "abcdef" takes 7, and most of the expected sizes
 * follow from that. The allocator can also be told to fail, which shows that a failed change
 * leaves the old text in place.
 */
#include "qel/String_Base.h"

#include <cerrno>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/Counted_Item.h"

namespace {

using qel_test::Counting_Allocator_Test;

// The text of a narrow literal in either character type.
template <class CHAR> std::basic_string<CHAR> text(const char *s) {
  // The range constructor converts character by character, which gives the same text in wchar_t
  // for the plain ASCII used here.
  return std::basic_string<CHAR>(s, s + std::char_traits<char>::length(s));
}

template <class CHAR>
std::basic_string<CHAR> contents(const QEL_String_Base<CHAR> &s) {
  // Built from the length and not up to a terminator, since a string referring to the first part
  // of the caller's text has none at its end.
  return std::basic_string<CHAR>(s.fast_rep(), s.length());
}

// Compared by address: an empty string must point to this very object, not merely to some empty
// text.
template <class CHAR> const CHAR *null_string() {
  return &QEL_String_Base<CHAR>::NULL_String_;
}

// Every string is made on a counting allocator, which must have every block
// back at the end.
template <class CHAR> class String_Base : public Counting_Allocator_Test {
protected:
  typedef QEL_String_Base<CHAR> String;
  const std::basic_string<CHAR> abcdef = text<CHAR>("abcdef");
};

typedef ::testing::Types<char, wchar_t> Char_Types;
TYPED_TEST_SUITE(String_Base, Char_Types);

TYPED_TEST(String_Base, Npos) {
  EXPECT_EQ(static_cast<size_t>(-1), QEL_String_Base_Const::npos);
  EXPECT_EQ(QEL_String_Base_Const::npos, TestFixture::String::npos);
}

TYPED_TEST(String_Base, EmptyStringsShareTheStaticEmptyText) {
  typename TestFixture::String s(&this->alloc);
  EXPECT_EQ(null_string<TypeParam>(), s.fast_rep());
  EXPECT_EQ(0u, s.capacity());

  // Owning a copy first, so that going empty must also free it.
  ASSERT_EQ(0, s.set(this->abcdef.c_str(), 6, true));
  EXPECT_EQ(1u, this->alloc.outstanding());
  // Length 0 gives up the owned buffer even though a copy was asked for, so the allocator has its
  // block back.
  ASSERT_EQ(0, s.set(this->abcdef.c_str(), 0, true));
  EXPECT_EQ(null_string<TypeParam>(), s.fast_rep());
  EXPECT_EQ(0u, s.length());
  EXPECT_EQ(0u, s.capacity());
  EXPECT_EQ(0u, this->alloc.outstanding());

  // A null text counts as empty whatever length comes with it; the 5 is ignored.
  ASSERT_EQ(0, s.set(nullptr, 5, true));
  EXPECT_EQ(null_string<TypeParam>(), s.fast_rep());
  EXPECT_EQ(0u, s.length());
}

TYPED_TEST(String_Base, SetWithoutReleaseRefersToTheCallersText) {
  typename TestFixture::String s(&this->alloc);
  ASSERT_EQ(0, s.set(this->abcdef.c_str(), 5, false));
  EXPECT_EQ(this->abcdef.c_str(), s.fast_rep());
  EXPECT_EQ(5u, s.length());
  // Without ownership there is no room for a terminator, so capacity equals length; an owned copy
  // of the same five characters would need 6.
  EXPECT_EQ(5u, s.capacity());
  EXPECT_EQ(0u, this->alloc.allocations());
}

TYPED_TEST(String_Base, SetCopiesIntoAnOwnedBufferOnly) {
  typename TestFixture::String s(&this->alloc);
  // An owned buffer large enough is reused.
  ASSERT_EQ(0, s.set(this->abcdef.c_str(), 6, true));
  const TypeParam *owned = s.fast_rep();
  // "def" and its terminator take 4 of the 7 owned, so the buffer stays and no second allocation
  // is made.
  ASSERT_EQ(0, s.set(this->abcdef.c_str() + 3, 3, true));
  EXPECT_EQ(owned, s.fast_rep());
  EXPECT_EQ(text<TypeParam>("def"), contents(s));
  EXPECT_EQ(TypeParam(0), s.fast_rep()[3]);
  EXPECT_EQ(1u, this->alloc.allocations());

  // A string that only refers to the caller's text must not copy into it,
  // even though its nominal capacity would hold the new text.
  std::basic_string<TypeParam> callers = this->abcdef;
  ASSERT_EQ(0, s.set(callers.c_str(), 6, false));
  ASSERT_EQ(0, s.set(text<TypeParam>("xy").c_str(), 2, true));
  EXPECT_EQ(this->abcdef, callers);
  EXPECT_NE(callers.c_str(), s.fast_rep());
  EXPECT_EQ(text<TypeParam>("xy"), contents(s));
  // A fresh buffer is made to fit: two characters and the terminator.
  EXPECT_EQ(3u, s.capacity());
}

TYPED_TEST(String_Base, SetFromItsOwnCharacters) {
  typename TestFixture::String s(this->abcdef.c_str(), &this->alloc);
  // Three characters and a terminator fit into the owned 7, so source and target overlap in one
  // buffer and the copy has to allow for that.
  ASSERT_EQ(0, s.set(s.fast_rep() + 2, 3, true));
  EXPECT_EQ(text<TypeParam>("cde"), contents(s));
}

TYPED_TEST(String_Base, AppendGrowsByAtLeastOneHalf) {
  const std::basic_string<TypeParam> nine = text<TypeParam>("123456789");
  const std::basic_string<TypeParam> ten = text<TypeParam>("abcdefghij");
  struct Case {
    // From capacity 10, adding 2 needs 9 + 2 + 1 = 12, but growth by half gives 15. Adding 10
    // needs 9 + 10 + 1 = 20, which is more than 15, so the exact need wins.
    size_t appended;
    size_t capacity;
  } cases[] = {{2, 15}, {10, 20}};
  for (const Case &c : cases) {
    typename TestFixture::String s(nine.c_str(), &this->alloc);
    ASSERT_EQ(10u, s.capacity());
    ASSERT_EQ(0, s.append(ten.c_str(), c.appended));
    EXPECT_EQ(c.capacity, s.capacity()) << c.appended;
    EXPECT_EQ(nine + ten.substr(0, c.appended), contents(s));
    EXPECT_EQ(TypeParam(0), s.fast_rep()[s.length()]);
  }
}

TYPED_TEST(String_Base, AppendInPlaceWhileThereIsRoom) {
  typename TestFixture::String s(this->abcdef.c_str(), &this->alloc);
  ASSERT_EQ(0, s.append(this->abcdef.c_str(), 6)); // 13 of 13
  const TypeParam *buffer = s.fast_rep();
  // Shortening the text keeps the buffer of 13, so the next append needs 1 + 6 + 1 = 8 and stays
  // in place.
  ASSERT_EQ(0, s.set(this->abcdef.c_str(), 1, true));
  ASSERT_EQ(0, s.append(this->abcdef.c_str(), 6));
  EXPECT_EQ(buffer, s.fast_rep());
  EXPECT_EQ(text<TypeParam>("aabcdef"), contents(s));
  EXPECT_EQ(TypeParam(0), s.fast_rep()[7]);

  // Nothing to append changes nothing.
  ASSERT_EQ(0, s.append(nullptr, 4));
  ASSERT_EQ(0, s.append(this->abcdef.c_str(), 0));
  s += nullptr;
  EXPECT_EQ(text<TypeParam>("aabcdef"), contents(s));
  // One allocation for the first 7 and one for the growth to 13; nothing since then has asked for
  // more.
  EXPECT_EQ(2u, this->alloc.allocations());
}

TYPED_TEST(String_Base, AppendToItself) {
  typename TestFixture::String s(this->abcdef.c_str(), &this->alloc);
  // Both appends outgrow the buffer (13 over 7, then 15 over 13) while their source lies inside
  // it, so the old buffer must live until its characters are copied.
  ASSERT_EQ(0, s.append(s.fast_rep(), s.length()));
  ASSERT_EQ(0, s.append(s.fast_rep(), 2));
  EXPECT_EQ(text<TypeParam>("abcdefabcdefab"), contents(s));
}

TYPED_TEST(String_Base, AppendToAReferenceCopiesAndLeavesTheCallersText) {
  std::basic_string<TypeParam> callers = this->abcdef;
  // Refers to "abc" inside a longer text, so appending in place would overwrite the caller's "de".
  typename TestFixture::String s(callers.c_str(), 3, &this->alloc, false);
  s += text<TypeParam>("XY").c_str();
  EXPECT_EQ(text<TypeParam>("abcXY"), contents(s));
  EXPECT_EQ(this->abcdef, callers);
}

TYPED_TEST(String_Base, Substring) {
  typedef typename TestFixture::String String;
  const size_t npos = String::npos;
  // An offset at or past the end gives an empty string, and a length is cut to what is left.
  // Offset and length cannot simply be added: 3 + npos wraps round to 2.
  struct Case {
    size_t offset;
    size_t length;
    const char *expected;
  } cases[] = {{3, npos, "def"}, {6, npos, ""},  {9, 2, ""},         {0, 0, ""},
               {2, 2, "cd"},     {4, 100, "ef"}, {0, npos, "abcdef"}};
  String s(this->abcdef.c_str(), &this->alloc);
  for (const Case &c : cases) {
    String sub = s.substring(c.offset, c.length);
    EXPECT_EQ(text<TypeParam>(c.expected), contents(sub))
        << c.offset << "," << c.length;
    EXPECT_EQ(&this->alloc, sub.allocator());
  }
  EXPECT_EQ(text<TypeParam>("def"), contents(s.substring(3)));
  EXPECT_EQ(0u, String(&this->alloc).substring(0).length());
}

TYPED_TEST(String_Base, CopiesOwnTheirCharacters) {
  typedef typename TestFixture::String String;
  std::basic_string<TypeParam> callers = this->abcdef;
  String ref(callers.c_str(), 4, &this->alloc, false);
  String copy(ref);
  EXPECT_EQ(&this->alloc, copy.allocator());
  EXPECT_NE(ref.fast_rep(), copy.fast_rep());
  EXPECT_EQ(text<TypeParam>("abcd"), contents(copy));
  // The caller's text has 'e' at this place, so the terminator shows that the copy is a buffer of
  // its own.
  EXPECT_EQ(TypeParam(0), copy.fast_rep()[4]);

  String other(&this->alloc);
  other = copy;
  const String &same = other;
  // Assigning a string to itself must keep the text; freeing the old buffer before copying would
  // lose it.
  other = same;
  EXPECT_EQ(text<TypeParam>("abcd"), contents(other));
  EXPECT_NE(copy.fast_rep(), other.fast_rep());
}

TYPED_TEST(String_Base, RunningOutOfMemoryLeavesTheStringUnchanged) {
  typedef typename TestFixture::String String;
  String s(this->abcdef.c_str(), &this->alloc);
  const std::basic_string<TypeParam> longer = this->abcdef + this->abcdef;
  // From here on each allocation fails, until -1 lifts the limit below.
  this->alloc.fail_after(0);

  errno = 0;
  // Twelve characters and a terminator do not fit into 7, so this has to allocate, and the old
  // text must survive the failure.
  EXPECT_EQ(-1, s.set(longer.c_str(), longer.size(), true));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(this->abcdef, contents(s));

  errno = 0;
  EXPECT_EQ(-1, s.append(longer.c_str(), longer.size()));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(this->abcdef, contents(s));
  EXPECT_EQ(7u, s.capacity());

  // Constructors and substring() have no return code for the failure, so they give an empty string
  // on the static text.
  String made(longer.c_str(), &this->alloc);
  EXPECT_EQ(0u, made.length());
  EXPECT_EQ(null_string<TypeParam>(), made.fast_rep());
  String copy(s);
  EXPECT_EQ(0u, copy.length());
  String sub = s.substring(1);
  EXPECT_EQ(0u, sub.length());

  // Recovers once memory is back.
  this->alloc.fail_after(-1);
  ASSERT_EQ(0, s.append(longer.c_str(), longer.size()));
  EXPECT_EQ(this->abcdef + longer, contents(s));
}

TEST(String_Base_Output, NarrowWritesUpToTheLength) {
  std::ostringstream os;
  const char callers[] = "abcdef";
  // Only three of the six characters belong to the string, so output that ran to the terminator
  // would print too much.
  QEL_String_Base<char> ref(callers, 3, nullptr, false);
  os << ref << '|' << QEL_String_Base<char>("xyz") << '|'
     << QEL_String_Base<char>();
  EXPECT_EQ("abc|xyz|", os.str());
  EXPECT_TRUE(os.good());
}

TEST(String_Base_Output, WideWritesTheLowByteOfEachCharacter) {
  std::ostringstream os;
  // The low bytes of 0x141, 0x62 and 0x7A63 are 0x41, 0x62 and 0x63, which print as "Abc".
  const wchar_t wide[] = {0x141, 0x62, 0x7A63, 0};
  os << QEL_String_Base<wchar_t>(wide);
  // An empty string writes nothing and leaves the stream usable.
  os << QEL_String_Base<wchar_t>() << '|';
  EXPECT_EQ("Abc|", os.str());
  EXPECT_TRUE(os.good());

  // Longer than the narrowing chunk.
  const std::wstring long_text(1000, L'w');
  std::ostringstream long_os;
  long_os << QEL_String_Base<wchar_t>(long_text.c_str());
  EXPECT_EQ(std::string(1000, 'w'), long_os.str());
}

} // namespace
