/*
 * Checks who owns a CORBA string at each step, and how strings pass through standard streams. The
 * first tests use the raw alloc, dup and free calls; later ones use the holders and managers built
 * on the same heap strings, so a pointer handed to a holder must not be freed again by the test.
 * Pointer comparisons tell a shared or adopted array from a copy, where comparing text could not.
 * The stream tests cover output, then input, including null strings and the state the stream is
 * left in.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <sstream>
#include <string>

#include "zot/types/CORBA_String.h"
#include "zot/types/String_Manager_T.h"

namespace {

TEST(CORBA_String, EmptyCopiesShareOneArrayThatFreeingLeavesUsable) {
  char *a = CORBA::string_dup("");
  char *b = CORBA::string_dup("");
  EXPECT_EQ(a, b);
  CORBA::string_free(a);
  EXPECT_EQ('\0', b[0]);
  EXPECT_EQ(b, CORBA::string_dup(""));

  CORBA::WChar *wa = CORBA::wstring_dup(L"");
  CORBA::WChar *wb = CORBA::wstring_dup(L"");
  EXPECT_EQ(wa, wb);
  CORBA::wstring_free(wa);
  EXPECT_EQ(0, wb[0]);
}

TEST(CORBA_String, AllocDupAndFreeFollowTheirContracts) {
  char *zero = CORBA::string_alloc(0);
  ASSERT_NE(nullptr, zero);
  EXPECT_EQ('\0', zero[0]);
  EXPECT_NE(CORBA::string_dup(""), zero); // its own array, not the shared one
  CORBA::string_free(zero);

  errno = 0;
  EXPECT_EQ(nullptr, CORBA::string_dup(nullptr));
  EXPECT_EQ(EINVAL, errno);
  // Cleared again, or the EINVAL left by the narrow call would satisfy the wide check.
  errno = 0;
  EXPECT_EQ(nullptr, CORBA::wstring_dup(nullptr));
  EXPECT_EQ(EINVAL, errno);

  char *copy = CORBA::string_dup("hello");
  EXPECT_STREQ("hello", copy);
  CORBA::string_free(copy);
  CORBA::WChar *wcopy = CORBA::wstring_dup(L"h\u20acllo");
  EXPECT_EQ(0, std::wcscmp(L"h\u20acllo", wcopy));
  CORBA::wstring_free(wcopy);

  CORBA::string_free(nullptr);
  CORBA::wstring_free(nullptr);
}

TEST(CORBA_String, HoldersOwnTheirStringsAndOutFormsFreeFirst) {
  CORBA::String_var a = "text"; // a copy of the literal
  CORBA::String_var b = a;
  EXPECT_NE(a.in(), b.in());
  EXPECT_STREQ("text", b.in());
  b = CORBA::string_dup("other"); // adopted
  EXPECT_STREQ("other", b.in());
  a = b;
  EXPECT_STREQ("other", a.in());
  // _retn gives up ownership and leaves the holder null, so the test must free the string itself.
  char *kept = a._retn();
  EXPECT_EQ(nullptr, a.in());
  CORBA::string_free(kept);

  CORBA::String_var owner = "owned";
  CORBA::String_out out(owner); // frees "owned"
  EXPECT_EQ(nullptr, owner.in());
  out = CORBA::string_dup("filled");
  EXPECT_STREQ("filled", owner.in());

  char *raw = CORBA::string_dup("x");
  // Freed beforehand because a String_out over a plain pointer only sets it to null; the old
  // string would leak.
  CORBA::string_free(raw);
  CORBA::String_out raw_out(raw);
  EXPECT_EQ(nullptr, raw);
}

TEST(CORBA_String, StringManagersStartEmptyAndCopyDeeply) {
  ZOT::String_Manager m;
  EXPECT_STREQ("", m.in());
  EXPECT_EQ(CORBA::string_dup(""), m.in()); // no allocation
  m = "abc";
  ZOT::String_Manager n(m);
  EXPECT_NE(m.in(), n.in());
  EXPECT_STREQ("abc", n.in());
  n.out() = CORBA::string_dup("def");
  EXPECT_STREQ("def", n.in());
  ZOT::WString_Manager w;
  EXPECT_EQ(0, w.in()[0]);
}

TEST(CORBA_String, NarrowOutputWritesTheTextAndNullSetsBad) {
  std::ostringstream os;
  CORBA::String_var s = "word";
  os << s;
  EXPECT_EQ("word", os.str());

  std::ostringstream bad;
  CORBA::String_var null_string;
  bad << null_string;
  EXPECT_TRUE(bad.bad());
  EXPECT_EQ("", bad.str());

  char *target = nullptr;
  std::ostringstream via_out;
  CORBA::String_out out(target);
  out = CORBA::string_dup("out");
  via_out << out;
  EXPECT_EQ("out", via_out.str());
  // The out form writes through to target but does not own the string, so it is released here.
  CORBA::string_free(target);
}

TEST(CORBA_String, WideOutputWritesCharacterNumbers) {
  std::ostringstream os;
  CORBA::WString_var s = L"AB";
  os << s;
  // The codes run together without a separator: 'A' is 65 and 'B' is 66.
  EXPECT_EQ("6566", os.str());

  std::ostringstream null_os;
  CORBA::WString_var none;
  null_os << none;
  EXPECT_EQ("", null_os.str());
}

TEST(CORBA_String, NarrowInputReadsTheFirstWordFromTheStart) {
  std::istringstream is("first second");
  std::string skipped;
  is >> skipped >> skipped; // the read position is now past both words
  // Reading "second" ran into the end of the stream, so the extraction below has to go back to the
  // beginning to find a word.
  CORBA::String_var s = "old";
  is >> s;
  EXPECT_STREQ("first", s.in());

  std::istringstream leading("   padded  ");
  char *raw = nullptr;
  CORBA::String_out out(raw);
  leading >> out;
  EXPECT_STREQ("padded", raw);
  CORBA::string_free(raw);

  // A field width set by the caller still bounds the word.
  std::istringstream wide_word("abcdefgh");
  // The width counts the terminator, so 4 leaves room for three characters, "abc".
  wide_word.width(4);
  CORBA::String_var limited;
  wide_word >> limited;
  EXPECT_STREQ("abc", limited.in());
}

TEST(CORBA_String, WideInputTakesRawBytesFourAtATime) {
  const CORBA::WChar units[2] = {0x41, 0x20AC};
  std::string bytes(reinterpret_cast<const char *>(units), sizeof units);
  std::istringstream is(bytes);
  CORBA::WString_var s;
  is >> s;
  // 8 bytes: two units, six zeros and the terminator.
  EXPECT_EQ(0x41, s[0u]);
  EXPECT_EQ(0x20AC, s[1u]);
  // The string gets one unit per input byte, not per four bytes, so index 8 is the terminator.
  for (CORBA::ULong i = 2; i <= 8; ++i)
    EXPECT_EQ(0, s[i]) << i;
  // The stream ends up failed although both units were stored, so its state does not tell whether
  // s was filled.
  EXPECT_TRUE(is.fail());
  EXPECT_TRUE(is.eof());
}

} // namespace
