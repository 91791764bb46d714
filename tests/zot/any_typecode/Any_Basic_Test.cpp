// The Any operators of the basic types and of strings, native and from
// values kept in CDR form.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Any_Values.h"
#include "support/Broker_CDR.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Basic_Impl.h"
#include "zot/any_typecode/Any_String_Impl_T.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

// One basic type with the three actions the round-trip test needs. What write puts in a stream
// must be the same value that insert stores, because extract judges both.
struct Basic_Case {
  const char *name;
  CORBA::TypeCode_ptr tc;
  std::function<void(CORBA::Any &)> insert;
  // Whether the Any yields exactly the inserted value.
  std::function<bool(const CORBA::Any &)> extract;
  // The same value in CDR form.
  std::function<bool(ZOT_OutputCDR &)> write;
};

// Builds the case for a type that the plain operators can tell apart. The lambdas capture the
// value by copy, so the case stays usable after this call has returned.
template <typename T>
Basic_Case plain(const char *name, CORBA::TypeCode_ptr tc, T value) {
  return {name, tc, [value](CORBA::Any &a) { a <<= value; },
          [value](const CORBA::Any &a) {
            T out{};
            // Compares bytes, not values: a floating result must have the very bits that went in,
            // and LongDouble needs no comparison operator of its own.
            return (a >>= out) && std::memcmp(&out, &value, sizeof out) == 0;
          },
          [value](ZOT_OutputCDR &out) { return out << value; }};
}

// Goes through assign so that the same code serves whatever representation LongDouble has on the
// platform.
CORBA::LongDouble long_double(double d) {
  CORBA::LongDouble ld;
  ld.assign(d);
  return ld;
}

// Boolean, char, wchar and octet go through from_ and to_ wrappers because their C++ types need
// not be distinct, so they are spelled out instead of built by plain. Several values lie beyond
// the signed range of their width: 54321 is above 32767 and 4000000000 above 2147483647, so a
// reading with the wrong sign would show.
std::vector<Basic_Case> basic_cases() {
  return {
      {"boolean", CORBA::_tc_boolean,
       [](CORBA::Any &a) { a <<= QEL_OutputCDR::from_boolean(true); },
       [](const CORBA::Any &a) {
         // Starts as false so that an extraction that returns true without writing anything is
         // still caught.
         CORBA::Boolean b = false;
         return (a >>= QEL_InputCDR::to_boolean(b)) && b;
       },
       [](ZOT_OutputCDR &out) { return out.write_boolean(true); }},
      {"char", CORBA::_tc_char,
       [](CORBA::Any &a) { a <<= QEL_OutputCDR::from_char('q'); },
       [](const CORBA::Any &a) {
         CORBA::Char c = 0;
         return (a >>= QEL_InputCDR::to_char(c)) && c == 'q';
       },
       [](ZOT_OutputCDR &out) { return out.write_char('q'); }},
      {"wchar", CORBA::_tc_wchar,
       [](CORBA::Any &a) { a <<= QEL_OutputCDR::from_wchar(L'\x263a'); },
       [](const CORBA::Any &a) {
         CORBA::WChar c = 0;
         return (a >>= QEL_InputCDR::to_wchar(c)) && c == L'\x263a';
       },
       [](ZOT_OutputCDR &out) { return out.write_wchar(L'\x263a'); }},
      {"octet", CORBA::_tc_octet,
       [](CORBA::Any &a) { a <<= QEL_OutputCDR::from_octet(0xfe); },
       [](const CORBA::Any &a) {
         CORBA::Octet o = 0;
         return (a >>= QEL_InputCDR::to_octet(o)) && o == 0xfe;
       },
       [](ZOT_OutputCDR &out) { return out.write_octet(0xfe); }},
      plain("short", CORBA::_tc_short, CORBA::Short(-12345)),
      plain("ushort", CORBA::_tc_ushort, CORBA::UShort(54321)),
      plain("long", CORBA::_tc_long, CORBA::Long(-1234567890)),
      plain("ulong", CORBA::_tc_ulong, CORBA::ULong(4000000000U)),
      plain("longlong", CORBA::_tc_longlong, CORBA::LongLong(-(1LL << 60))),
      plain("ulonglong", CORBA::_tc_ulonglong,
            CORBA::ULongLong(0xfedcba9876543210ULL)),
      plain("float", CORBA::_tc_float, CORBA::Float(1.5f)),
      plain("double", CORBA::_tc_double, CORBA::Double(-2.25e300)),
      plain("longdouble", CORBA::_tc_longdouble, long_double(3.0e-300)),
  };
}

TEST(Any_Basic, EveryKindRoundTripsNativeAndFromEitherByteOrder) {
  const std::vector<Basic_Case> cases = basic_cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Basic_Case &c = cases[i];
    SCOPED_TRACE(c.name);
    CORBA::Any any;
    c.insert(any);
    EXPECT_EQ(c.tc, any._zot_get_typecode());
    EXPECT_TRUE(c.extract(any));
    // No other kind's extraction accepts it, and a failed one leaves it.
    const Basic_Case &next = cases[(i + 1) % cases.size()];
    // Each kind is tried against the one after it in the table, and the last wraps round to the
    // first: with 13 cases, index 12 gives (12 + 1) % 13 = 0, so longdouble is read as boolean.
    EXPECT_FALSE(next.extract(any));
    EXPECT_TRUE(c.extract(any));

    for (int order :
         {QEL_CDR::BYTE_ORDER_BIG_ENDIAN, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN}) {
      SCOPED_TRACE(order);
      CORBA::Any held;
      zot_test::hold_cdr(held, c.tc, c.write, order);
      // The mismatched read has to come first, while the value is still in CDR form. It must be
      // refused on the type alone, which the encoded() check after it confirms.
      EXPECT_FALSE(next.extract(held));
      EXPECT_TRUE(held.impl()->encoded());
      EXPECT_TRUE(c.extract(held));
      // A successful read swaps the encoded holder for a native one, so from here on marshal_value
      // writes from the decoded value.
      EXPECT_FALSE(held.impl()->encoded());
      // Written again from the native holder.
      ZOT_OutputCDR again(static_cast<size_t>(0), order);
      // Both streams use the same byte order as the held value, so their bytes can be compared
      // directly.
      ZOT_OutputCDR expected(static_cast<size_t>(0), order);
      ASSERT_TRUE(held.impl()->marshal_value(again));
      ASSERT_TRUE(c.write(expected));
      EXPECT_EQ(qel_test::written(expected), qel_test::written(again));
    }
  }
}

TEST(Any_Basic, AnAliasedShortIsStillAShortAndAnyNonZeroOctetIsTrue) {
  CORBA::TypeCode_var const alias(
      zot_test::make_alias("IDL:Count:1.0", "Count", CORBA::_tc_short));
  CORBA::Any any;
  any <<= CORBA::Short(-3);
  // Changes only the type the Any reports; the stored short stays. Extraction must look through
  // the alias to the short beneath it.
  any._zot_set_typecode(alias.in());
  CORBA::Short s = 0;
  EXPECT_TRUE(any >>= s);
  EXPECT_EQ(-3, s);
  // The same alias, this time over encoded bytes, so that the decoding path has to look through it
  // as well.
  zot_test::hold_cdr(any, alias.in(), [](ZOT_OutputCDR &out) {
    return out << CORBA::Short(77);
  });
  EXPECT_TRUE(any >>= s);
  EXPECT_EQ(77, s);

  CORBA::Any flag;
  zot_test::hold_cdr(flag, CORBA::_tc_boolean,
                     [](ZOT_OutputCDR &out) { return out.write_octet(7); });
  // The byte on the wire is 7, not 1, and must still be read as true.
  CORBA::Boolean b = false;
  EXPECT_TRUE(flag >>= QEL_InputCDR::to_boolean(b));
  EXPECT_TRUE(b);

  // A truncated value: false, the output untouched.
  CORBA::Any cut;
  // The type promises a long of four bytes but only a short of two is written, so decoding runs
  // out of input.
  zot_test::hold_cdr(cut, CORBA::_tc_long,
                     [](ZOT_OutputCDR &out) { return out << CORBA::Short(1); });
  CORBA::Long l = 42;
  EXPECT_FALSE(cut >>= l);
  // The 42 set beforehand shows that the failed read did not write a partial value.
  EXPECT_EQ(42, l);
  EXPECT_TRUE(cut.impl()->encoded());
}

// How a string gets into the Any for the bounded-string table.
struct String_Case {
  // The table covers refused insertions as well as stored ones. A bound of 0 stands for an
  // unbounded string throughout.
  const char *name;
  std::function<void(CORBA::Any &)> fill;
  // False when the insertion is to be refused, in which case the bound and the extractions of that
  // row are not looked at.
  bool stored;
  CORBA::ULong stored_bound;
  // Bounds the extraction is tried with and whether each must succeed.
  std::vector<std::pair<CORBA::ULong, bool>> extractions;
};

TEST(Any_String, BoundsMustMatchExactly) {
  const String_Case cases[] = {
      {"unbounded",
       [](CORBA::Any &a) { a <<= "abc"; },
       true,
       0,
       {{0, true}, {3, false}}},
      {"bound 2 refuses three characters",
       [](CORBA::Any &a) { a <<= QEL_OutputCDR::from_string("abc", 2); },
       false,
       0,
       {}},
      {"bound 3",
       [](CORBA::Any &a) { a <<= QEL_OutputCDR::from_string("abc", 3); },
       true,
       3,
       {{3, true}, {0, false}, {4, false}, {2, false}}},
      {"bound 3, taken over",
       [](CORBA::Any &a) {
         // The last argument hands the string to the Any, which then frees it. It must therefore
         // come from string_dup and must not be freed here.
         a <<= QEL_OutputCDR::from_string(CORBA::string_dup("abc"), 3, true);
       },
       true,
       3,
       {{3, true}, {0, false}}},
      {"std::string",
       [](CORBA::Any &a) { a <<= std::string("abc"); },
       true,
       0,
       {{0, true}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CORBA::Any any;
    // Fills the Any with something else first, so that a refused insertion can be recognised by
    // the holder's address staying the same.
    any <<= CORBA::Long(1);
    const ZOT::Any_Impl *const before = any.impl();
    c.fill(any);
    if (!c.stored) {
      EXPECT_EQ(before, any.impl());
      // The Any still holds the long, so the string checks below do not apply to this row.
      continue;
    }
    EXPECT_EQ(CORBA::tk_string, any._zot_get_typecode()->kind());
    EXPECT_EQ(c.stored_bound, any._zot_get_typecode()->length());
    for (const auto &e : c.extractions) {
      SCOPED_TRACE(e.first);
      // Starts non-null so that a refused extraction has to set it to null visibly. The cast only
      // satisfies the parameter's type; nothing here writes through the pointer.
      char *s = const_cast<char *>("x");
      // The bound asked for must equal the stored one. With a stored bound of 3, asking with 4
      // fails even though "abc" would fit.
      EXPECT_EQ(e.second, any >>= QEL_InputCDR::to_string(s, e.first));
      if (e.second)
        EXPECT_STREQ("abc", s);
      else
        EXPECT_EQ(nullptr, s);
    }
    const char *plain = nullptr;
    // The plain pointer form carries no bound, so it succeeds only for unbounded strings.
    EXPECT_EQ(c.stored_bound == 0, any >>= plain);
  }
}

TEST(Any_String, ACDRHeldStringIsDecodedOnce) {
  CORBA::Any any;
  zot_test::hold_cdr(any, CORBA::_tc_string,
                     [](ZOT_OutputCDR &out) { return out << "held"; });
  // The copy starts out sharing the encoded value. Decoding through one Any gives that Any a new
  // holder, and the copy must keep the bytes, as the check of sharing below shows.
  CORBA::Any sharing(any);
  const char *first = nullptr;
  ASSERT_TRUE(any >>= first);
  EXPECT_STREQ("held", first);
  const char *second = nullptr;
  ASSERT_TRUE(any >>= second);
  // The same address means that the second read came from the holder made by the first. The string
  // belongs to the Any and is not freed here.
  EXPECT_EQ(first, second);
  EXPECT_TRUE(sharing.impl()->encoded());

  // Read with a bound: longer than 2 is refused and the Any keeps its
  // bytes; bound 4 reads it, and the Any then reports the unbounded type.
  char *s = nullptr;
  EXPECT_FALSE(sharing >>= QEL_InputCDR::to_string(s, 2));
  EXPECT_TRUE(sharing.impl()->encoded());
  CORBA::TypeCode_var const bound4(
      new ZOT::TypeCode::Dynamic_String(CORBA::tk_string, 4));
  // A read with bound 4 needs an Any whose type has bound 4, so the type is replaced first; the
  // encoded bytes are not touched.
  sharing._zot_set_typecode(bound4.in());
  EXPECT_TRUE(sharing >>= QEL_InputCDR::to_string(s, 4));
  EXPECT_STREQ("held", s);
  EXPECT_EQ(CORBA::_tc_string, sharing._zot_get_typecode());
}

TEST(Any_String, NullAndConsumingStandardStrings) {
  CORBA::Any any;
  // Cleared first because a successful call need not reset errno; only then does EINVAL point to
  // the insertion.
  errno = 0;
  any <<= static_cast<const char *>(nullptr);
  EXPECT_EQ(EINVAL, errno);
  const char *s = "x";
  EXPECT_TRUE(any >>= s);
  // A null string is still a stored value: the extraction succeeds and overwrites the "x" with
  // null.
  EXPECT_EQ(nullptr, s);
  std::string kept("kept");
  // A std::string has no null state, so the read reports success and leaves the target's old
  // contents in place.
  EXPECT_TRUE(any >>= kept);
  EXPECT_EQ("kept", kept);
  // Written as the empty string.
  ZOT_OutputCDR out;
  ASSERT_TRUE(any.impl()->marshal_value(out));
  // CDR strings have no null form either, so the reader gets an empty string and not a null
  // pointer.
  ZOT_InputCDR in(out);
  CORBA::String_var back;
  ASSERT_TRUE(in >> back.out());
  EXPECT_STREQ("", back.in());

  std::string text("text");
  const ZOT::Any_Impl *const before = any.impl();
  // Given a std::string by pointer, the Any keeps the holder it had and the string keeps its text.
  any <<= &text;
  EXPECT_EQ(before, any.impl());
  EXPECT_EQ("text", text);

  any <<= std::wstring(L"wide");
  const CORBA::WChar *w = nullptr;
  ASSERT_TRUE(any >>= w);
  EXPECT_EQ(0, std::wcscmp(L"wide", w));
  std::wstring ws;
  EXPECT_TRUE(any >>= ws);
  EXPECT_EQ(L"wide", ws);
  // The Any now holds a wide string, which the narrow extraction must refuse and not convert.
  EXPECT_FALSE(any >>= s);

  // Two characters fill the bound of 2 exactly and are accepted. The unbounded reads that follow,
  // with bound 0 and with a plain pointer, are both refused.
  any <<= QEL_OutputCDR::from_wstring(L"ab", 2);
  CORBA::WChar *wb = nullptr;
  EXPECT_TRUE(any >>= QEL_InputCDR::to_wstring(wb, 2));
  EXPECT_FALSE(any >>= QEL_InputCDR::to_wstring(wb, 0));
  EXPECT_FALSE(any >>= w);
}

TEST(Any_String, ABoundedStringTooLongForItsBoundIsNotWritten) {
  // Only a holder made by hand can hold one: insertion refuses it.
  CORBA::TypeCode_var const bound2(
      new ZOT::TypeCode::Dynamic_String(CORBA::tk_string, 2));
  CORBA::Any any;
  // Calling insert directly skips the length check of from_string. The destructor passed in frees
  // the duplicated string with the holder.
  ASSERT_TRUE(ZOT::Any_String_Impl::insert(
      any, ZOT::Any_Impl::_zot_any_string_destructor, bound2.in(),
      CORBA::string_dup("abc"), 2));
  ZOT_OutputCDR out;
  // The length is checked again on writing: 3 characters against a bound of 2 raise an exception.
  EXPECT_THROW(any.impl()->marshal_value(out), CORBA::BAD_PARAM);
}

} // namespace

namespace {

// The old string is freed before the new one is read: a read that fails
// must not leave the holder pointing to it (ASan reports the double free
// when the Any goes).
TEST(Any_String, ADecodeThatFailsLeavesNoDanglingString) {
  CORBA::Any any;
  any <<= "old";
  // The holder's own type is needed to look at value(). The pointer is borrowed from the Any and
  // valid only while the Any keeps this holder.
  auto *const holder = dynamic_cast<ZOT::Any_String_Impl *>(any.impl());
  ASSERT_NE(nullptr, holder);
  // An empty stream: even the length in front of a string cannot be read, so the decode fails at
  // its first step.
  ZOT_InputCDR nothing(static_cast<const char *>(nullptr), 0);
  EXPECT_THROW(holder->_zot_decode(nothing), CORBA::MARSHAL);
  // Null, not the address of the freed "old", so the holder's destructor has nothing left to free
  // a second time.
  EXPECT_EQ(nullptr, holder->value());

  // Longer than the bound: refused, and the string read is freed with the
  // holder.
  CORBA::TypeCode_var const bound2(
      new ZOT::TypeCode::Dynamic_String(CORBA::tk_string, 2));
  CORBA::Any bounded;
  ASSERT_TRUE(ZOT::Any_String_Impl::insert(
      bounded, ZOT::Any_Impl::_zot_any_string_destructor, bound2.in(),
      CORBA::string_dup("ab"), 2));
  ZOT_OutputCDR out;
  // This stream is well formed, so the string is read in full and only then found too long: 3
  // characters against a bound of 2. Hence BAD_PARAM here, where the empty stream gave MARSHAL.
  ASSERT_TRUE(out << "abc");
  ZOT_InputCDR in(out);
  EXPECT_THROW(bounded.impl()->_zot_decode(in), CORBA::BAD_PARAM);
}

} // namespace
