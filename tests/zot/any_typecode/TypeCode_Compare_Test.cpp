// equal (strict) and equivalent (structural) over every kind family: the
// cases peers depend on, the nil argument, and which exceptions the
// comparisons swallow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dynamic_TypeCodes.h"
#include "zot/types/ORB_Constants.h"
#include "zot/any_typecode/Static_Variants.h"
#include "zot/types/SystemException.h"

namespace {

using namespace zot_test;

// One row of a comparison table: two TypeCodes and the answers expected from equal and equivalent.
// The row owns one reference to each side through its _var members and releases both when the
// table goes away. The builders below fill a vector of rows and check() runs every row in both
// directions, so the expected answers must not depend on which side is a.
struct Case {
  std::string what;
  CORBA::TypeCode_var a;
  CORBA::TypeCode_var b;
  bool equal;
  bool equivalent;
};

// A shared non-empty id. Rows use it where the id alone should settle equivalence, and use ""
// where the members have to be looked at.
const char *const POINT = "IDL:test/Point:1.0";

// The rows pin down the order in which equivalent decides: strip aliases from both sides, compare
// kinds, let the ids decide if both are non-empty, and otherwise compare structure while ignoring
// names. Strict equal strips nothing and also counts names, ids and contents.
std::vector<Case> cases() {
  CORBA::TypeCode_ptr const tlong = CORBA::_tc_long;
  CORBA::TypeCode_var const long_alias(
      make_alias("IDL:test/L:1.0", "L", tlong));
  std::vector<Case> c;
  auto add = [&](const char *what, CORBA::TypeCode_ptr a, CORBA::TypeCode_ptr b,
                 bool equal, bool equivalent) {
    // Building the _var members from raw pointers takes over the caller's reference without adding
    // one. That is why rows pass fresh make_ results directly but wrap shared constants such as
    // tlong in _duplicate.
    c.push_back({what, a, b, equal, equivalent});
  };
  add("alias of long vs long", make_alias("IDL:test/L:1.0", "L", tlong),
      CORBA::TypeCode::_duplicate(tlong), false, true);
  add("long vs alias of long", CORBA::TypeCode::_duplicate(tlong),
      make_alias("IDL:test/L:1.0", "L", tlong), false, true);
  // Two layers have to come off, M to L to long, so stripping a single alias would leave tk_alias
  // against tk_long and fail.
  add("alias of alias of long vs long",
      make_alias("IDL:test/M:1.0", "M", long_alias.in()),
      CORBA::TypeCode::_duplicate(tlong), false, true);
  // The differing ids L and K do not count here, because both sides are already reduced to long
  // before ids are compared.
  add("two aliases of long with different ids",
      make_alias("IDL:test/L:1.0", "L", tlong),
      make_alias("IDL:test/K:1.0", "K", tlong), false, true);
  // A value box is a type of its own and not an alias, so it stays tk_value_box and fails on kind
  // against tk_long.
  add("value box of long vs long",
      make_alias("IDL:test/B:1.0", "B", tlong, CORBA::tk_value_box),
      CORBA::TypeCode::_duplicate(tlong), false, false);
  add("value boxes of long with different ids",
      make_alias("IDL:test/B:1.0", "B", tlong, CORBA::tk_value_box),
      make_alias("IDL:test/C:1.0", "C", tlong, CORBA::tk_value_box), false,
      false);
  // Equal non-empty ids end the equivalence test at once, so the long and short contents are seen
  // only by the strict comparison.
  add("value boxes with one id and different contents",
      make_alias("IDL:test/B:1.0", "B", tlong, CORBA::tk_value_box),
      make_alias("IDL:test/B:1.0", "B", CORBA::_tc_short, CORBA::tk_value_box),
      false, true);
  // The two sides are separate objects, so a true result has to come from comparing contents and
  // not pointers.
  add("two structs built apart",
      make_struct(POINT, "Point", {{"x", tlong}, {"y", tlong}}),
      make_struct(POINT, "Point", {{"x", tlong}, {"y", tlong}}), true, true);
  // Two long members against one double would fail on count, yet equivalent stops at the shared id
  // and answers true.
  add("one id, different members",
      make_struct(POINT, "Point", {{"x", tlong}, {"y", tlong}}),
      make_struct(POINT, "Point", {{"x", CORBA::_tc_double}}), false, true);
  add("only a member name differs",
      make_struct(POINT, "Point", {{"x", tlong}, {"y", tlong}}),
      make_struct(POINT, "Point", {{"x", tlong}, {"z", tlong}}), false, true);
  add("only a member name differs, empty ids",
      make_struct("", "Point", {{"x", tlong}, {"y", tlong}}),
      make_struct("", "Point", {{"x", tlong}, {"z", tlong}}), false, true);
  add("only the type name differs", make_struct(POINT, "Point", {{"x", tlong}}),
      make_struct(POINT, "Spot", {{"x", tlong}}), false, true);
  // One empty id is enough to fall back to structure. Both sides then have two long members, and
  // the names x, y against a, b are ignored.
  add("one id empty, same member types",
      make_struct("", "Point", {{"x", tlong}, {"y", tlong}}),
      make_struct(POINT, "Point", {{"a", tlong}, {"b", tlong}}), false, true);
  // With the id unusable, the second members are compared and long against short decides.
  add("one id empty, different member types",
      make_struct("", "Point", {{"x", tlong}, {"y", tlong}}),
      make_struct(POINT, "Point", {{"x", tlong}, {"y", CORBA::_tc_short}}),
      false, false);
  add("empty ids, member count differs", make_struct("", "P", {{"x", tlong}}),
      make_struct("", "P", {{"x", tlong}, {"y", tlong}}), false, false);
  // Member types are compared with the same looseness as the outer types, so an alias of long
  // matches long one level down.
  add("empty ids, alias member vs its content",
      make_struct("", "P", {{"x", long_alias.in()}}),
      make_struct("", "P", {{"x", tlong}}), false, true);
  // Both ids are present and differ, which settles the matter although the members are identical.
  add("different ids, same members",
      make_struct(POINT, "Point", {{"x", tlong}}),
      make_struct("IDL:test/Other:1.0", "Point", {{"x", tlong}}), false, false);
  // Kind is checked before id, so the shared id cannot make tk_except match tk_struct.
  add("exception vs struct of one id",
      make_struct(POINT, "Point", {{"x", tlong}}, CORBA::tk_except),
      make_struct(POINT, "Point", {{"x", tlong}}), false, false);
  // Without ids, equivalence of enums rests on the number of enumerators, two on each side here,
  // and not on their names.
  add("enums, different enumerator names", make_enum("", "E", {"a", "b"}),
      make_enum("", "E", {"a", "c"}), false, true);
  add("enums, different counts", make_enum("", "E", {"a", "b"}),
      make_enum("", "E", {"a", "b", "c"}), false, false);
  // The shared id answers before the counts, one against two, are reached.
  add("enums of one id, different counts",
      make_enum("IDL:test/E:1.0", "E", {"a"}),
      make_enum("IDL:test/E:1.0", "E", {"a", "b"}), false, true);
  // A bound of 0 means unbounded, so this is five elements at most against no limit.
  add("sequences of long, bounds differ", make_sequence(tlong, 5),
      make_sequence(tlong, 0), false, false);
  add("sequence of alias vs sequence of long", make_sequence(long_alias.in()),
      make_sequence(tlong), false, true);
  // Length 3 and content long agree on both sides, leaving only the kind to tell them apart.
  add("array vs sequence", make_sequence(tlong, 3, CORBA::tk_array),
      make_sequence(tlong, 3), false, false);
  add("bounded vs unbounded string",
      new ZOT::TypeCode::Dynamic_String(CORBA::tk_string, 5),
      CORBA::TypeCode::_duplicate(CORBA::_tc_string), false, false);
  add("dynamic unbounded string vs the constant",
      new ZOT::TypeCode::Dynamic_String(CORBA::tk_string, 0),
      CORBA::TypeCode::_duplicate(CORBA::_tc_string), true, true);
  add("fixed, scale differs", new ZOT::TypeCode::Dynamic_Fixed(10, 2),
      new ZOT::TypeCode::Dynamic_Fixed(10, 3), false, false);
  add("fixed alike", new ZOT::TypeCode::Dynamic_Fixed(10, 2),
      new ZOT::TypeCode::Dynamic_Fixed(10, 2), true, true);
  add("objrefs, one id, names differ",
      new ZOT::TypeCode::Dynamic_Objref(CORBA::tk_objref, "IDL:test/I:1.0",
                                        "I"),
      new ZOT::TypeCode::Dynamic_Objref(CORBA::tk_objref, "IDL:test/I:1.0",
                                        "J"),
      false, true);
  // Object references have no members to fall back on, so the differing ids decide both answers.
  add("objrefs, ids differ",
      new ZOT::TypeCode::Dynamic_Objref(CORBA::tk_objref, "IDL:test/I:1.0",
                                        "I"),
      CORBA::TypeCode::_duplicate(CORBA::_tc_Object), false, false);
  add("objref read for Object vs the constant",
      new ZOT::TypeCode::Dynamic_Objref(
          CORBA::tk_objref, "IDL:omg.org/CORBA/Object:1.0", "Object"),
      CORBA::TypeCode::_duplicate(CORBA::_tc_Object), true, true);
  add("values alike",
      make_value("", "V", 0, CORBA::_tc_null, {{"a", tlong, 1}}),
      make_value("", "V", 0, CORBA::_tc_null, {{"a", tlong, 1}}), true, true);
  // The inner _var keeps the base alive until the whole add call has finished, then drops the
  // reference that make_value returned for it.
  add("values, concrete bases differ",
      make_value("", "V", 0, CORBA::_tc_null, {{"a", tlong, 1}}),
      make_value("", "V", 0,
                 CORBA::TypeCode_var(make_value("IDL:test/Base:1.0", "Base", 0,
                                                CORBA::_tc_null, {}))
                     .in(),
                 {{"a", tlong, 1}}),
      false, false);
  // The third item of a member is its visibility. Unlike the name, it counts for equivalence too,
  // so 1 against 0 fails both comparisons.
  add("values, visibility differs",
      make_value("", "V", 0, CORBA::_tc_null, {{"a", tlong, 1}}),
      make_value("", "V", 0, CORBA::_tc_null, {{"a", tlong, 0}}), false, false);
  add("values, member name differs",
      make_value("", "V", 0, CORBA::_tc_null, {{"a", tlong, 1}}),
      make_value("", "V", 0, CORBA::_tc_null, {{"b", tlong, 1}}), false, true);
  // Both values have empty ids and no members, so only the modifier, 0 against 1, can separate
  // them.
  add("values, modifier differs", make_value("", "V", 0, CORBA::_tc_null, {}),
      make_value("", "V", 1, CORBA::_tc_null, {}), false, false);
  add("value vs event", make_value("", "V", 0, CORBA::_tc_null, {}),
      make_value("", "V", 0, CORBA::_tc_null, {}, CORBA::tk_event), false,
      false);
  add("long vs short", CORBA::TypeCode::_duplicate(tlong),
      CORBA::TypeCode::_duplicate(CORBA::_tc_short), false, false);
  return c;
}

// Static TypeCodes, as generated code defines them; compared with dynamic
// ones, the comparisons go through the public queries.
namespace fixed {
using namespace ZOT::TypeCode;
// This is the address of the pointer variable, not the TypeCode itself, because the static tables
// below store pointers to TypeCode_ptr. The pointer's value is read only when a table entry is
// followed.
CORBA::TypeCode_ptr const *const tlong = &CORBA::_tc_long;
// The field count is passed separately to the Constant below, so adding a field here means
// changing 2U there as well.
const Static_Struct_Field point_fields[] = {{"x", tlong}, {"y", tlong}};
Constant<Static_Struct> point(CORBA::tk_struct, POINT, "Point", point_fields,
                              2U);
Constant<Static_Alias> l(CORBA::tk_alias, "IDL:test/L:1.0", "L", tlong);
// Gives the alias an addressable TypeCode_ptr, which value_fields needs for its second member.
CORBA::TypeCode_ptr const l_ptr = &l.object;
Constant<Static_Sequence> longs(CORBA::tk_sequence, tlong, 0U);
const char *const letters[] = {"a", "b"};
Constant<Static_Enum> e("", "E", letters, 2U);
// Member a is a long with visibility 1 and b is the alias with visibility 0; the dynamic rows
// repeat these values and change one at a time.
const Static_Value_Field value_fields[] = {{"a", tlong, 1}, {"b", &l_ptr, 0}};
Constant<Static_Value> v(CORBA::tk_value, "", "V", 0, &CORBA::_tc_null,
                         value_fields, 2U);
} // namespace fixed

std::vector<Case> static_cases() {
  CORBA::TypeCode_ptr const tlong = CORBA::_tc_long;
  CORBA::TypeCode_var const l(make_alias("IDL:test/L:1.0", "L", tlong));
  std::vector<Case> c;
  auto add = [&](const char *what, CORBA::TypeCode_ptr a, CORBA::TypeCode_ptr b,
                 bool equal, bool equivalent) {
    c.push_back({what, a, b, equal, equivalent});
  };
  add("static vs dynamic struct", &fixed::point.object,
      make_struct(POINT, "Point", {{"x", tlong}, {"y", tlong}}), true, true);
  // The static side has an id but the dynamic one has none, so equivalence goes through the
  // members and ignores y against z.
  add("static vs dynamic struct, member name differs", &fixed::point.object,
      make_struct("", "Point", {{"x", tlong}, {"z", tlong}}), false, true);
  add("static vs dynamic struct, member type differs", &fixed::point.object,
      make_struct("", "Point", {{"x", tlong}, {"y", CORBA::_tc_short}}), false,
      false);
  add("static vs dynamic alias", &fixed::l.object,
      make_alias("IDL:test/L:1.0", "L", tlong), true, true);
  // Same id, different contents, yet not equivalent, unlike the value boxes in cases(). The
  // aliases are stripped before their ids could match, leaving long against short.
  add("static vs dynamic alias, contents differ", &fixed::l.object,
      make_alias("IDL:test/L:1.0", "L", CORBA::_tc_short), false, false);
  add("static vs dynamic sequence", &fixed::longs.object, make_sequence(tlong),
      true, true);
  add("static vs dynamic sequence, bounds differ", &fixed::longs.object,
      make_sequence(tlong, 2), false, false);
  add("static vs dynamic enum", &fixed::e.object,
      make_enum("", "E", {"a", "b"}), true, true);
  add("static vs dynamic enum, names differ", &fixed::e.object,
      make_enum("", "E", {"a", "c"}), false, true);
  add("static vs dynamic value", &fixed::v.object,
      make_value("", "V", 0, CORBA::_tc_null, {{"a", tlong, 1}, {"b", l, 0}}),
      true, true);
  add("static vs dynamic value, member name differs", &fixed::v.object,
      make_value("", "V", 0, CORBA::_tc_null, {{"a", tlong, 1}, {"c", l, 0}}),
      false, true);
  add("static vs dynamic value, visibility differs", &fixed::v.object,
      make_value("", "V", 0, CORBA::_tc_null, {{"a", tlong, 1}, {"b", l, 1}}),
      false, false);
  add("static vs dynamic value, base differs", &fixed::v.object,
      make_value("", "V", 0,
                 CORBA::TypeCode_var(make_value("IDL:test/Base:1.0", "Base", 0,
                                                CORBA::_tc_null, {}))
                     .in(),
                 {{"a", tlong, 1}, {"b", l, 0}}),
      false, false);
  // Only b differs, alias L against plain long: strict comparison sees two kinds, while
  // equivalence strips the alias inside the member.
  add("static vs dynamic value, member alias vs content", &fixed::v.object,
      make_value("", "V", 0, CORBA::_tc_null,
                 {{"a", tlong, 1}, {"b", tlong, 0}}),
      false, true);
  return c;
}

// Both ways round, and each side against itself.
void check(const std::vector<Case> &table) {
  for (const Case &c : table) {
    // Adds the row's description to any failure in this iteration, since the expectations
    // themselves report only values.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.equal, c.a->equal(c.b.in()));
    EXPECT_EQ(c.equal, c.b->equal(c.a.in()));
    EXPECT_EQ(c.equivalent, c.a->equivalent(c.b.in()));
    EXPECT_EQ(c.equivalent, c.b->equivalent(c.a.in()));
    // An object must match itself whatever the row expects of the pair.
    EXPECT_TRUE(c.a->equal(c.a.in()));
    EXPECT_TRUE(c.b->equivalent(c.b.in()));
  }
}

TEST(TypeCode_Compare, StaticAgainstDynamic) {
  check(static_cases());
}

TEST(TypeCode_Compare, TableOfCases) {
  check(cases());
}

// Takes a plain function pointer, which captureless lambdas convert to. A call that returns
// normally is recorded as a failure, and an exception of another type leaves the helper and fails
// the test.
void expect_nil_refused(void (*call)()) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::BAD_PARAM &e) {
    // The minor code combines the OMG vendor id in the high bits with the number 13 in the low
    // ones, so both parts are checked at once.
    EXPECT_EQ(CORBA::OMGVMCID | 13U, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
  }
}

// The null TypeCode is a real object of kind tk_null, so a nil pointer must be refused and not
// taken as its match. The two unaliasing functions follow the same rule.
TEST(TypeCode_Compare, NilArgumentIsBadParamEvenForTheNullTypeCode) {
  expect_nil_refused([] { (void)CORBA::_tc_null->equal(nullptr); });
  expect_nil_refused([] { (void)CORBA::_tc_null->equivalent(nullptr); });
  expect_nil_refused([] { (void)CORBA::_tc_long->equal(nullptr); });
  expect_nil_refused([] { (void)ZOT::unaliased_typecode(nullptr); });
  expect_nil_refused([] { (void)ZOT::unaliased_kind(nullptr); });
}

TEST(TypeCode_Compare, UnaliasingStripsAliasesOnly) {
  CORBA::TypeCode_var const l(
      make_alias("IDL:test/L:1.0", "L", CORBA::_tc_long));
  CORBA::TypeCode_var const ll(make_alias("IDL:test/LL:1.0", "LL", l.in()));
  CORBA::TypeCode_var const stripped(ZOT::unaliased_typecode(ll.in()));
  // Compares pointers: stripping LL and then L must arrive at the very constant the chain was
  // built on, not at a copy.
  EXPECT_EQ(CORBA::_tc_long, stripped.in());
  EXPECT_EQ(CORBA::tk_long, ZOT::unaliased_kind(ll.in()));

  // The box holds alias L, but unaliasing works from the outside and stops at the first kind that
  // is not an alias, so the box comes back unchanged.
  CORBA::TypeCode_var const box(
      make_alias("IDL:test/B:1.0", "B", l.in(), CORBA::tk_value_box));
  CORBA::TypeCode_var const kept(ZOT::unaliased_typecode(box.in()));
  EXPECT_EQ(box.in(), kept.in());
  EXPECT_EQ(CORBA::tk_value_box, ZOT::unaliased_kind(box.in()));
}

// Kinds without an id or name raise BadKind from those queries, which the comparisons must
// tolerate. BadKind from any later query has to reach the caller and must not turn into a false
// result.
TEST(TypeCode_Compare, OnlyBadKindFromIdAndNameIsSwallowed) {
  // Named "P" like the real struct, whose id is empty, so neither name nor id ends the comparison
  // early. It lives on the stack and is passed by address, with no _var to release it.
  Hollow_Struct hollow("P");
  CORBA::TypeCode_var const real(
      make_struct("", "P", {{"x", CORBA::_tc_long}}));
  EXPECT_THROW(real->equal(&hollow), CORBA::TypeCode::BadKind);
  EXPECT_THROW(real->equivalent(&hollow), CORBA::TypeCode::BadKind);
  // Kinds without an id compare on, as BadKind from id() is swallowed.
  EXPECT_TRUE(CORBA::_tc_long->equal(CORBA::_tc_long));
  // Two separate sequence objects, so the true result requires getting past the missing ids to the
  // bound and content.
  CORBA::TypeCode_var const seq(make_sequence(CORBA::_tc_long));
  CORBA::TypeCode_var const seq2(make_sequence(CORBA::_tc_long));
  EXPECT_TRUE(seq->equal(seq2.in()));
}

} // namespace
