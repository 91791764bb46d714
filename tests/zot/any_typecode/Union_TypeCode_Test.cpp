// Union TypeCodes: comparison (the default branch left out), labels of
// every discriminator kind, and the queries' errors.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Any_Values.h"
#include "support/Broker_CDR.h"
#include "zot/any_typecode/Any_Basic_Impl_T.h"
#include "zot/any_typecode/Dynamic_Variants.h"
#include "zot/any_typecode/Static_Variants.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

using ZOT::TypeCode::Dynamic_Case;
using ZOT::TypeCode::Dynamic_Case_Enum;
using ZOT::TypeCode::Dynamic_Case_T;
using ZOT::TypeCode::Dynamic_Cases;

// Builds union TypeCodes at run time and as static constants and checks how they compare, what
// labels they return and which errors their queries raise. The helpers stack up: branch() makes
// one case and adds a reference to the member type for it to own, make_union() wraps a list of
// cases, and make() fills the list from a Shape. The comparison test alters a pair of Shapes per
// row, while the label test repeats the same steps for each discriminator type. The last tests
// cover a union that contains itself and a static union set against one built at run time.
template <typename D>
std::unique_ptr<Dynamic_Case> branch(D label, const char *name,
                                     CORBA::TypeCode_ptr type) {
  return std::make_unique<Dynamic_Case_T<D>>(label, name,
                                             CORBA::TypeCode::_duplicate(type));
}

CORBA::TypeCode_ptr make_union(const char *id, CORBA::TypeCode_ptr disc,
                               Dynamic_Cases cases, CORBA::Long default_index) {
  // The count is taken before the cases are moved. Read inside the call below, it could see an
  // already emptied list, because the order in which arguments are evaluated is not fixed.
  const CORBA::ULong n = static_cast<CORBA::ULong>(cases.size());
  return new ZOT::TypeCode::Dynamic_Union(id, "U",
                                          CORBA::TypeCode::_duplicate(disc),
                                          std::move(cases), n, default_index);
}

// What a variant of the reference union changes.
struct Shape {
  const char *id = "IDL:U:1.0";
  CORBA::TypeCode_ptr disc = CORBA::_tc_long;
  const char *second_name = "b";
  CORBA::Long second_label = 2;
  const char *default_name = "d";
  CORBA::TypeCode_ptr default_type = CORBA::_tc_short;
  // A default branch still needs a label to be built; this value is a filler that comparisons must
  // ignore.
  CORBA::Long default_label = 0;
  // The position of the default branch, counted from 0; -1 says that the union has none.
  CORBA::Long default_index = 2;
};

// union U switch (long) { case 1: long a; case 2: string b; default: short d; }
CORBA::TypeCode_ptr make(const Shape &s) {
  Dynamic_Cases cases;
  // The labels are always of type long, even when a Shape changes the discriminator, so that row
  // differs in the discriminator's TypeCode alone.
  cases.push_back(branch(CORBA::Long(1), "a", CORBA::_tc_long));
  cases.push_back(branch(s.second_label, s.second_name, CORBA::_tc_string));
  cases.push_back(branch(s.default_label, s.default_name, s.default_type));
  return make_union(s.id, s.disc, std::move(cases), s.default_index);
}

struct Compare_Case {
  const char *name;
  // Gets both Shapes, because some rows have to clear the id on each side and then alter only one.
  std::function<void(Shape &, Shape &)> change;
  // What equal() must return: it is the strict comparison, in which member names count.
  bool equal;
  // What equivalent() must return. Two non-empty ids settle it by themselves, so the row with
  // different ids expects false although the structure is the same; otherwise the structure
  // decides and names are ignored.
  bool equivalent;
};

TEST(Union_TypeCode, TheDefaultBranchTakesNoPartInComparisons) {
  // Equal non-empty ids make TypeCodes equivalent whatever follows, so
  // the structural cases compare TypeCodes without ids.
  auto no_ids = [](Shape &a, Shape &b) { a.id = b.id = ""; };
  const Compare_Case cases[] = {
      {"identical", [](Shape &, Shape &) {}, true, true},
      {"default branch name, type and label differ",
       [&](Shape &a, Shape &b) {
         no_ids(a, b);
         b.default_name = "other";
         b.default_type = CORBA::_tc_double;
         // The default branch now has label 9 against 0, a double against a short and another
         // name, and both comparisons must still succeed.
         b.default_label = 9;
       },
       true, true},
      {"default index differs",
       [&](Shape &a, Shape &b) {
         no_ids(a, b);
         // The third branch stays but is no longer the default, so its label 0 becomes an ordinary
         // one and the unions differ.
         b.default_index = -1;
       },
       false, false},
      {"a branch name differs, same ids",
       [](Shape &, Shape &b) { b.second_name = "c"; }, false, true},
      {"a branch name differs, one id empty",
       [](Shape &a, Shape &b) {
         // One empty id is enough to turn off the decision by id; the structure is then compared,
         // and the changed name does not matter.
         a.id = "";
         b.second_name = "c";
       },
       false, true},
      {"a branch name differs, both ids empty",
       [&](Shape &a, Shape &b) {
         no_ids(a, b);
         b.second_name = "c";
       },
       false, true},
      {"a label differs",
       [&](Shape &a, Shape &b) {
         no_ids(a, b);
         b.second_label = 3;
       },
       false, false},
      {"the discriminator type differs",
       [&](Shape &a, Shape &b) {
         no_ids(a, b);
         b.disc = CORBA::_tc_ulong;
       },
       false, false},
      {"the ids differ", [](Shape &, Shape &b) { b.id = "IDL:V:1.0"; }, false,
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh Shapes for each row, so that no change carries over to the next.
    Shape a, b;
    c.change(a, b);
    CORBA::TypeCode_var const ta(make(a)), tb(make(b));
    EXPECT_EQ(c.equal, ta->equal(tb.in()));
    // Comparisons must give the same result from either side, so each one is made both ways.
    EXPECT_EQ(c.equal, tb->equal(ta.in()));
    EXPECT_EQ(c.equivalent, ta->equivalent(tb.in()));
    EXPECT_EQ(c.equivalent, tb->equivalent(ta.in()));
  }
}

// The enumerators follow the order of the names in the Colour TypeCode below, so blue is 2 in
// both.
enum class Union_Colour : CORBA::ULong { red, green, blue };
// CDR carries an enum as its position in an unsigned long.
bool operator<<(ZOT_OutputCDR &cdr, Union_Colour c) {
  return cdr << static_cast<CORBA::ULong>(c);
}
bool operator>>(ZOT_InputCDR &cdr, Union_Colour &c) {
  CORBA::ULong v = 0;
  // On a failed read the target keeps its old value.
  if (!(cdr >> v))
    return false;
  c = static_cast<Union_Colour>(v);
  return true;
}

// One discriminator kind: a branch labelled `label`, another labelled
// `other`, and the label's CDR form.
struct Label_Case {
  const char *name;
  // A borrowed pointer: whoever builds the case keeps the TypeCode alive.
  CORBA::TypeCode_ptr disc;
  // Makes a new branch on each call; passing true selects the second label, for a union that must
  // compare unequal.
  std::function<std::unique_ptr<Dynamic_Case>(bool other)> make_branch;
  std::function<bool(const CORBA::Any &)> holds_label;
  // The label's octets in little-endian order, without any TypeCode in front.
  qel_test::Bytes cdr;
};

// Makes the case for a type whose label is a plain value. The lambdas capture by copy, since they
// are called long after the parameters are gone.
template <typename D>
Label_Case plain(const char *name, CORBA::TypeCode_ptr disc, D label, D other,
                 qel_test::Bytes cdr) {
  return {
      name, disc,
      [=](bool o) { return branch(o ? other : label, "x", CORBA::_tc_long); },
      [=](const CORBA::Any &a) {
        D v{};
        return ZOT::TypeCode::Label_Traits<D>::extract(a, v) && v == label;
      },
      cdr};
}

TEST(Union_TypeCode, LabelsOfEveryDiscriminatorKind) {
  CORBA::TypeCode_var const colour(zot_test::make_enum(
      "IDL:Colour:1.0", "Colour", {"red", "green", "blue"}));
  // The cases below keep this raw pointer, so colour has to be declared before them and outlive
  // them.
  const CORBA::TypeCode_ptr colour_tc = colour.in();
  // Labels use the sign bit or distinct octets where the type allows it. A short of -2 and an
  // unsigned short of 0xfffe have the same octets, fe ff, so only the type in the Any tells them
  // apart.
  const Label_Case cases[] = {
      plain<CORBA::Boolean>("boolean", CORBA::_tc_boolean, true, false, {1}),
      plain<CORBA::Char>("char", CORBA::_tc_char, 'k', 'j', {'k'}),
      plain<CORBA::Short>("short", CORBA::_tc_short, -2, 2, {0xfe, 0xff}),
      plain<CORBA::UShort>("ushort", CORBA::_tc_ushort, 0xfffe, 2,
                           {0xfe, 0xff}),
      plain<CORBA::Long>("long", CORBA::_tc_long, -3, 3,
                         {0xfd, 0xff, 0xff, 0xff}),
      plain<CORBA::ULong>("ulong", CORBA::_tc_ulong, 0x01020304U, 3,
                          {4, 3, 2, 1}),
      plain<CORBA::LongLong>("longlong", CORBA::_tc_longlong, -1, 1,
                             {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
      plain<CORBA::ULongLong>("ulonglong", CORBA::_tc_ulonglong,
                              0x0102030405060708ULL, 1,
                              {8, 7, 6, 5, 4, 3, 2, 1}),
      {"enum",
       colour_tc,
       [colour_tc](bool o) -> std::unique_ptr<Dynamic_Case> {
         // The label is given as a position together with the enum's own TypeCode: 2 for blue, or
         // 0 for red as the other label.
         return std::make_unique<Dynamic_Case_Enum>(
             CORBA::TypeCode::_duplicate(colour_tc), o ? 0U : 2U, "x",
             CORBA::TypeCode::_duplicate(CORBA::_tc_long));
       },
       [colour_tc](const CORBA::Any &a) {
         // Starts as red, so blue can only have come out of the Any.
         Union_Colour c = Union_Colour::red;
         return a._zot_get_typecode() == colour_tc &&
                ZOT::Any_Basic_Impl_T<Union_Colour>::extract(a, colour_tc, c) &&
                c == Union_Colour::blue;
       },
       {2, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Returns a union with the tested branch first and a default at index 1. The id is empty so
    // that comparisons have to look at the labels.
    auto build = [&](bool other) {
      Dynamic_Cases cases;
      cases.push_back(c.make_branch(other));
      cases.push_back(branch(CORBA::Long(0), "dflt", CORBA::_tc_string));
      return make_union("", c.disc, std::move(cases), 1);
    };
    CORBA::TypeCode_var const tc(build(false)), same(build(false)),
        other(build(true));

    CORBA::Any_var label(tc->member_label(0));
    EXPECT_TRUE(c.holds_label(label.in()));
    // The default branch was built with a long 0, but its label must be reported as an octet of 0,
    // the form CORBA reserves for the default member.
    CORBA::Any_var const dflt(tc->member_label(1));
    EXPECT_EQ(CORBA::_tc_octet, dflt->_zot_get_typecode());
    // Starts at 1, so that the 0 checked below proves the extraction wrote it.
    CORBA::Octet o = 1;
    EXPECT_TRUE(dflt.in() >>= QEL_InputCDR::to_octet(o));
    EXPECT_EQ(0, o);
    // Two branches make 2 the first invalid index, for labels, names and types alike.
    EXPECT_THROW(tc->member_label(2), CORBA::TypeCode::Bounds);
    EXPECT_THROW(tc->member_name(2), CORBA::TypeCode::Bounds);
    EXPECT_THROW(tc->member_type(2), CORBA::TypeCode::Bounds);
    // The compact form is not supported for unions and must say so by throwing, not by returning
    // null.
    EXPECT_THROW(tc->get_compact_typecode(), CORBA::NO_IMPLEMENT);
    CORBA::TypeCode_var const disc(tc->discriminator_type());
    EXPECT_EQ(c.disc, disc.in());
    EXPECT_EQ(1, tc->default_index());

    EXPECT_TRUE(tc->equal(same.in()));
    // The two unions differ in their first label only, and that must break both kinds of
    // comparison.
    EXPECT_FALSE(tc->equal(other.in()));
    EXPECT_FALSE(tc->equivalent(other.in()));

    // The byte order is fixed, so the expected octets hold on a host of either order.
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    auto *const u = dynamic_cast<ZOT::TypeCode::Dynamic_Union *>(tc.in());
    ASSERT_NE(nullptr, u);
    // A separate branch with the same label, so that its octets and its copy can be checked
    // without the union around it.
    std::unique_ptr<Dynamic_Case> const first(c.make_branch(false));
    ASSERT_TRUE(first->marshal_label(out));
    EXPECT_EQ(c.cdr, qel_test::written(out));
    // The copy must keep the name and give a label of the same type and value.
    std::unique_ptr<Dynamic_Case> const copy(first->clone());
    EXPECT_STREQ("x", copy->name());
    CORBA::Any_var const copied(copy->label());
    EXPECT_TRUE(c.holds_label(copied.in()));
  }
}

TEST(Union_TypeCode, ARecursiveUnionIsFreedWithItsGraph) {
  // union Tree switch (boolean) { case TRUE: sequence<Tree> kids; };
  auto *const node =
      new ZOT::TypeCode::Recursive_Union(CORBA::tk_union, "IDL:Tree:1.0");
  // The sequence is made while the node has no members yet. That order is forced: the members
  // contain the sequence, and the sequence refers back to the node.
  CORBA::TypeCode_var const kids(zot_test::make_sequence(node));
  Dynamic_Cases cases;
  cases.push_back(branch(CORBA::Boolean(true), "kids", kids.in()));
  // Closes the circle from node to branch to sequence and back to the node. The arguments after
  // the cases are the count, 1, and -1 for no default branch.
  ASSERT_TRUE(node->set_members("Tree",
                                CORBA::TypeCode::_duplicate(CORBA::_tc_boolean),
                                std::move(cases), 1U, -1));
  // Takes over the reference from new, so leaving the test releases the whole circle.
  CORBA::TypeCode_var const tree(node);
  CORBA::TypeCode_var const inner(tree->member_type(0));
  CORBA::TypeCode_var const content(inner->content_type());
  // Following the member and then its content must lead back to the very same object, not to a
  // copy of it.
  EXPECT_EQ(tree.in(), content.in());
  EXPECT_TRUE(tree->equal(content.in()));
  EXPECT_TRUE(tree->equivalent(tree.in()));
}

} // namespace

namespace {

using ZOT::TypeCode::Constant;
using ZOT::TypeCode::Static_Case;
using ZOT::TypeCode::Static_Case_T;
using ZOT::TypeCode::Static_Union;

// union S switch (short) { case 1: long a; case -1: string b; default:
// octet c; } as generated code defines it.
Constant<Static_Case_T<CORBA::Short>> s_a(CORBA::Short(1), "a",
                                          &CORBA::_tc_long);
// Static cases take the address of the constant's pointer, where the run-time cases are given the
// pointer itself.
Constant<Static_Case_T<CORBA::Short>> s_b(CORBA::Short(-1), "b",
                                          &CORBA::_tc_string);
// The label 0 is a filler; the index 2 passed to the union is what makes this the default branch.
Constant<Static_Case_T<CORBA::Short>> s_c(CORBA::Short(0), "c",
                                          &CORBA::_tc_octet);
// The order here fixes the member indexes, and the count and default index passed below must agree
// with it.
const Static_Case *const s_cases[] = {&s_a.object, &s_b.object, &s_c.object};
Constant<Static_Union> tc_S("IDL:S:1.0", "S", &CORBA::_tc_short, s_cases, 3U,
                            CORBA::Long(2));

TEST(Union_TypeCode, AStaticUnionMatchesTheSameUnionBuiltAtRunTime) {
  CORBA::TypeCode_ptr const s = &tc_S.object;
  Dynamic_Cases cases;
  cases.push_back(branch(CORBA::Short(1), "a", CORBA::_tc_long));
  cases.push_back(branch(CORBA::Short(-1), "b", CORBA::_tc_string));
  // Differs from the static default branch in label, name and type: 5 against 0, "other" against
  // "c", double against octet.
  cases.push_back(branch(CORBA::Short(5), "other", CORBA::_tc_double));
  CORBA::TypeCode_var const d(
      make_union("IDL:S:1.0", CORBA::_tc_short, std::move(cases), 2));
  // Only the default branch differs; the names differ too ("U").
  EXPECT_TRUE(s->equivalent(d.in()));
  EXPECT_TRUE(d->equivalent(s));
  // The ids match, but the unions are named "S" and "U", and equal() compares names.
  EXPECT_FALSE(s->equal(d.in()));
  CORBA::Any_var const label(s->member_label(1));
  CORBA::Short v = 0;
  // The label must come out as a signed short, so that -1 is not read as 65535.
  EXPECT_TRUE(label.in() >>= v);
  EXPECT_EQ(-1, v);
  EXPECT_STREQ("b", s->member_name(1));
  CORBA::TypeCode_var const t(s->member_type(0));
  EXPECT_EQ(CORBA::_tc_long, t.in());
  // Counting a constant does nothing.
  s->zot_duplicate();
  // Pairs with the duplicate above; the constant has to answer queries as before.
  CORBA::release(s);
  EXPECT_EQ(3U, s->member_count());
}

} // namespace
