// Which kind answers which query: every kind against every query, the
// answer (or BadKind, or Bounds) written out as data.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Dynamic_TypeCodes.h"
#include "zot/any_typecode/Static_Variants.h"

namespace {

using namespace zot_test;

// Puts fifteen TypeCode queries to a sample of every kind but the union and compares each answer
// as text. rows() builds the samples with their expected answers, ask() runs one query by its
// column number and turns BadKind or Bounds into a word, and the first test compares the two and
// checks that no other kind was left out. The remaining tests cover indexes at or past the member
// count, values built without a base, and the range check on kind numbers. The column order is
// shared by ask() and each row of answers, so a new query has to be added to both and to this
// count.
constexpr size_t QUERIES = 15;
typedef std::array<const char *, QUERIES> Answers;

// Takes over the reference that the query returned and releases it on return, so callers pass a
// fresh result straight in. The text is the kind's number: a long gives "tc3".
std::string text(CORBA::TypeCode_ptr tc) {
  CORBA::TypeCode_var const owned(tc);
  return "tc" + std::to_string(owned->kind());
}

// The queries in the order of the table's columns; index 0 for the indexed
// ones, which the members of the sample TypeCodes make valid or not.
std::string ask(CORBA::TypeCode_ptr tc, size_t query) {
  // Only the two TypeCode exceptions become answers; anything else that is thrown leaves ask() and
  // fails the test.
  try {
    switch (query) {
    case 0:
      return tc->id();
    case 1:
      return tc->name();
    case 2:
      return std::to_string(tc->member_count());
    case 3:
      return tc->member_name(0);
    case 4:
      return text(tc->member_type(0));
    case 5:
      return tc->member_label(0) == nullptr ? "null" : "any";
    case 6:
      return text(tc->discriminator_type());
    case 7:
      return std::to_string(tc->default_index());
    case 8:
      return std::to_string(tc->length());
    case 9:
      return text(tc->content_type());
    case 10:
      return std::to_string(tc->fixed_digits());
    case 11:
      return std::to_string(tc->fixed_scale());
    case 12:
      return std::to_string(tc->member_visibility(0));
    case 13:
      return std::to_string(tc->type_modifier());
    // Query 14, the last column, lands here.
    default:
      return text(tc->concrete_base_type());
    }
  } catch (const CORBA::TypeCode::BadKind &) {
    return "BadKind";
  } catch (const CORBA::TypeCode::Bounds &) {
    return "Bounds";
  }
}

struct Row {
  CORBA::TCKind kind;
  // Owns one reference, so a shared constant must go through dup() first, while a newly made
  // TypeCode is handed over as it is.
  CORBA::TypeCode_var tc;
  Answers answers;
};

#define BK "BadKind"
#define BD "Bounds"
// For kinds without parameters: all fifteen queries are refused.
const Answers NONE = {BK, BK, BK, BK, BK, BK, BK, BK,
                      BK, BK, BK, BK, BK, BK, BK};

CORBA::TypeCode_ptr dup(CORBA::TypeCode_ptr tc) {
  return CORBA::TypeCode::_duplicate(tc);
}

// Six kinds carry just an id and a name, so one class serves them all and the kind is passed in.
CORBA::TypeCode_ptr objref(CORBA::TCKind kind) {
  return new ZOT::TypeCode::Dynamic_Objref(kind, "IDL:test/I:1.0", "I");
}

std::vector<Row> rows() {
  const CORBA::TypeCode_ptr empty[] = {
      CORBA::_tc_null,      CORBA::_tc_void,       CORBA::_tc_short,
      CORBA::_tc_long,      CORBA::_tc_ushort,     CORBA::_tc_ulong,
      CORBA::_tc_float,     CORBA::_tc_double,     CORBA::_tc_boolean,
      CORBA::_tc_char,      CORBA::_tc_octet,      CORBA::_tc_any,
      CORBA::_tc_TypeCode,  CORBA::_tc_Principal,  CORBA::_tc_longlong,
      CORBA::_tc_ulonglong, CORBA::_tc_longdouble, CORBA::_tc_wchar};
  std::vector<Row> r;
  // The kind is read from the constant here, so for these rows it is the coverage check at the end
  // of the test that shows a kind is absent from the list.
  for (CORBA::TypeCode_ptr tc : empty)
    r.push_back({tc->kind(), dup(tc), NONE});
  // Only the first two columns, id and name, have answers.
  const Answers interface = {"IDL:test/I:1.0",
                             "I",
                             BK,
                             BK,
                             BK,
                             BK,
                             BK,
                             BK,
                             BK,
                             BK,
                             BK,
                             BK,
                             BK,
                             BK,
                             BK};
  for (CORBA::TCKind k :
       {CORBA::tk_objref, CORBA::tk_native, CORBA::tk_abstract_interface,
        CORBA::tk_local_interface, CORBA::tk_component, CORBA::tk_home})
    r.push_back({k, objref(k), interface});
  // One member x of type long: count "1", name "x", type "tc3". A struct's members have no labels,
  // so the label column is BadKind.
  r.push_back({CORBA::tk_struct,
               make_struct("IDL:test/S:1.0", "S", {{"x", CORBA::_tc_long}}),
               {"IDL:test/S:1.0", "S", "1", "x", "tc3", BK, BK, BK, BK, BK, BK,
                BK, BK, BK, BK}});
  // Without members the count is "0", and the name and type queries give Bounds: the kind supports
  // them, but index 0 does not exist.
  r.push_back({CORBA::tk_except,
               make_struct("IDL:test/X:1.0", "X", {}, CORBA::tk_except),
               {"IDL:test/X:1.0", "X", "0", BD, BD, BK, BK, BK, BK, BK, BK, BK,
                BK, BK, BK}});
  // Enumerators have names but no types, so column 3 answers and column 4 is BadKind.
  r.push_back({CORBA::tk_enum,
               make_enum("IDL:test/E:1.0", "E", {"a"}),
               {"IDL:test/E:1.0", "E", "1", "a", BK, BK, BK, BK, BK, BK, BK, BK,
                BK, BK, BK}});
  r.push_back({CORBA::tk_string,
               new ZOT::TypeCode::Dynamic_String(CORBA::tk_string, 7),
               {BK, BK, BK, BK, BK, BK, BK, BK, "7", BK, BK, BK, BK, BK, BK}});
  r.push_back({CORBA::tk_wstring,
               dup(CORBA::_tc_wstring),
               {BK, BK, BK, BK, BK, BK, BK, BK, "0", BK, BK, BK, BK, BK, BK}});
  r.push_back(
      {CORBA::tk_sequence,
       make_sequence(CORBA::_tc_long, 4),
       {BK, BK, BK, BK, BK, BK, BK, BK, "4", "tc3", BK, BK, BK, BK, BK}});
  // An array is built like a sequence with another kind; its length column holds the dimension, 3,
  // and its content is a short, "tc2".
  r.push_back(
      {CORBA::tk_array,
       make_sequence(CORBA::_tc_short, 3, CORBA::tk_array),
       {BK, BK, BK, BK, BK, BK, BK, BK, "3", "tc2", BK, BK, BK, BK, BK}});
  // The alias answers for itself and does not look through to the long, which shows up only as its
  // content type.
  r.push_back({CORBA::tk_alias,
               make_alias("IDL:test/A:1.0", "A", CORBA::_tc_long),
               {"IDL:test/A:1.0", "A", BK, BK, BK, BK, BK, BK, BK, "tc3", BK,
                BK, BK, BK, BK}});
  r.push_back(
      {CORBA::tk_value_box,
       make_alias("IDL:test/B:1.0", "B", CORBA::_tc_long, CORBA::tk_value_box),
       {"IDL:test/B:1.0", "B", BK, BK, BK, BK, BK, BK, BK, "tc3", BK, BK, BK,
        BK, BK}});
  // The scale is signed and must come back as -2, not as a large unsigned number.
  r.push_back(
      {CORBA::tk_fixed,
       new ZOT::TypeCode::Dynamic_Fixed(9, -2),
       {BK, BK, BK, BK, BK, BK, BK, BK, BK, BK, "9", "-2", BK, BK, BK}});
  // Visibility 1 and modifier 2 differ, so swapping the two would be noticed. The base is the null
  // TypeCode, "tc0".
  for (CORBA::TCKind k : {CORBA::tk_value, CORBA::tk_event})
    r.push_back({k,
                 make_value("IDL:test/V:1.0", "V", 2, CORBA::_tc_null,
                            {{"m", CORBA::_tc_double, 1}}, k),
                 {"IDL:test/V:1.0", "V", "1", "m", "tc7", BK, BK, BK, BK, BK,
                  BK, BK, "1", "2", "tc0"}});
  return r;
}

TEST(TypeCode_Kind_Matrix, EveryKindAgainstEveryQuery) {
  std::vector<Row> const table = rows();
  // One flag per kind number from 0 to tk_event, hence the extra one.
  std::vector<bool> seen(CORBA::tk_event + 1, false);
  for (const Row &row : table) {
    SCOPED_TRACE("kind " + std::to_string(row.kind));
    // Stops the test if a sample has the wrong kind, since its answers would then mean nothing; it
    // also keeps the index into seen in range.
    ASSERT_EQ(row.kind, row.tc->kind());
    seen[row.kind] = true;
    // ask() returns a std::string, so the comparison is by content and not by pointer.
    for (size_t q = 0; q < QUERIES; ++q)
      EXPECT_EQ(row.answers[q], ask(row.tc.in(), q)) << "query " << q;
  }
  // Unions have their own TypeCode classes, which are not built yet.
  for (CORBA::ULong k = 0; k <= CORBA::tk_event; ++k)
    EXPECT_TRUE(seen[k] || k == CORBA::tk_union) << "kind " << k;
}

TEST(TypeCode_Kind_Matrix, IndexesAtTheCountAreOutOfBounds) {
  CORBA::TypeCode_var const s(make_struct("", "S", {{"a", CORBA::_tc_long}}));
  CORBA::TypeCode_var const e(make_enum("", "E", {"a", "b"}));
  CORBA::TypeCode_var const v(
      make_value("", "V", 0, CORBA::_tc_null, {{"a", CORBA::_tc_long, 0}}));
  EXPECT_THROW(s->member_name(1), CORBA::TypeCode::Bounds);
  EXPECT_THROW(s->member_type(1), CORBA::TypeCode::Bounds);
  EXPECT_THROW(e->member_name(2), CORBA::TypeCode::Bounds);
  // Index 0 is valid for an enumerator's name, yet the kind has no member types, so the answer is
  // BadKind and not Bounds.
  EXPECT_THROW(e->member_type(0), CORBA::TypeCode::BadKind);
  EXPECT_THROW(v->member_name(1), CORBA::TypeCode::Bounds);
  // The largest index: adding one to it would wrap to 0, and as a signed number it would be -1, so
  // a careless range check would let it through.
  EXPECT_THROW(v->member_type(0xffffffffU), CORBA::TypeCode::Bounds);
  EXPECT_THROW(v->member_visibility(1), CORBA::TypeCode::Bounds);
}

// Whether the base is given as a null pointer or as _tc_null, the query returns the _tc_null
// object, and the two forms compare equal. This holds for the run-time class and the static one,
// also when they are compared with each other.
TEST(TypeCode_Kind_Matrix, AValueWithoutABaseHoldsTheNullTypeCode) {
  CORBA::TypeCode_var const v(make_value("", "V", 0, nullptr, {}));
  CORBA::TypeCode_var const base(v->concrete_base_type());
  EXPECT_EQ(CORBA::_tc_null, base.in());
  CORBA::TypeCode_var const w(make_value("", "V", 0, CORBA::_tc_null, {}));
  EXPECT_TRUE(v->equal(w.in()));
  const ZOT::TypeCode::Static_Value fixed(CORBA::tk_value, "", "V", 0, nullptr,
                                          nullptr, 0U);
  CORBA::TypeCode_var const fixed_base(fixed.concrete_base_type());
  EXPECT_EQ(CORBA::_tc_null, fixed_base.in());
  EXPECT_TRUE(fixed.equal(v.in()));
}

TEST(TypeCode_Kind_Matrix, KindsReadFromAStreamAreChecked) {
  using ZOT::TypeCode::is_valid_kind;
  for (CORBA::ULong k = 0; k <= 36; ++k)
    EXPECT_TRUE(is_valid_kind(k, false)) << k;
  // The flag admits only the value 0xffffffff, which CDR uses to mark an indirection to an earlier
  // TypeCode; other numbers above 36 are refused even when it is set.
  EXPECT_FALSE(is_valid_kind(37, true));
  EXPECT_FALSE(is_valid_kind(0x7fffffffU, true));
  EXPECT_FALSE(is_valid_kind(0xffffffffU, false));
  EXPECT_TRUE(is_valid_kind(0xffffffffU, true));
}

} // namespace
