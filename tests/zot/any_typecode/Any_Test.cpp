// The Any's ownership rules (copy, assignment, replace, Anys in Anys) and
// the extraction scheme shared by every holder class.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "Any_Values.h"
#include "zot/policies/LocalObject.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Basic_Impl_T.h"
#include "zot/any_typecode/Any_Impl_T.h"
#include "zot/any_typecode/Any_SystemException.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

using zot_test::Point;
using zot_test::Triple;

// Minimal local object that stands for any object reference here. Its count starts at one, owned
// by the test that creates it, so each test ends with its own release.
class Thing : public CORBA::LocalObject {};

// The string an Any holds, or "<none>".
std::string text_of(const CORBA::Any &any) {
  const char *s = nullptr;
  // The extraction runs before the string is built, so s is read only after a success. The result
  // is a copy and stays valid when the Any later changes.
  return (any >>= s) ? std::string(s) : std::string("<none>");
}

// One ownership scenario. Everything run creates must be gone when it returns, because the leak
// and double-free checks depend on the destructors at the end of each lambda.
struct Lifetime_Case {
  const char *name;
  std::function<void()> run;
};

// Each case frees everything it made: ASan reports a double free or a
// read after free, LeakSanitizer a leak.
TEST(Any_Lifetime, OwnershipMovesButNeverDuplicatesOrDrops) {
  const Lifetime_Case cases[] = {
      {"copy, then insert into the copy",
       [] {
         CORBA::Any a;
         a <<= "first";
         CORBA::Any b(a);
         // A copy shares the holder rather than the value. The insertion below gives b a new
         // holder instead of writing into the shared one, which is why a still reads "first".
         EXPECT_EQ(a.impl(), b.impl());
         b <<= "second";
         EXPECT_EQ("first", text_of(a));
         EXPECT_EQ("second", text_of(b));
       }},
      {"assigned, then the source changes",
       [] {
         CORBA::Any a, b;
         a <<= "one";
         b <<= "two";
         b = a;
         a <<= "three";
         EXPECT_EQ("one", text_of(b));
         EXPECT_EQ("three", text_of(a));
       }},
      {"self-assignment and assignment of a sharing Any",
       [] {
         CORBA::Any a;
         a <<= "kept";
         const ZOT::Any_Impl *const held = a.impl();
         CORBA::Any &same = a;
         // The holder has a single reference at this point, so an assignment that released the old
         // holder before taking the new one would free "kept" while still using it.
         a = same;
         CORBA::Any b(a);
         // Here a and b already share one holder, and assigning it again must leave both the
         // pointer and the count as they were.
         a = b;
         EXPECT_EQ(held, a.impl());
         EXPECT_EQ("kept", text_of(a));
       }},
      {"Any_var assigned to itself, its copy and its pointer",
       [] {
         CORBA::Any_var v(new CORBA::Any);
         v.inout() <<= "kept";
         CORBA::Any *const held = v.ptr();
         CORBA::Any_var &same = v;
         v = same;
         // Assigning the raw pointer that v already owns must not delete it first, or v would be
         // left with a freed Any.
         v = held;
         EXPECT_EQ(held, v.ptr());
         CORBA::Any_var copy(v);
         // Unlike two Anys, two Any_vars never share: copying one makes a new Any with the same
         // contents.
         EXPECT_NE(held, copy.ptr());
         EXPECT_EQ("kept", text_of(copy.in()));
         v = copy;
         EXPECT_EQ("kept", text_of(v.in()));
         CORBA::Any_var empty;
         // Copying an Any_var that holds null must give null rather than dereference it.
         CORBA::Any_var still_empty(empty);
         EXPECT_EQ(nullptr, still_empty.ptr());
       }},
      {"an Any in an Any outlives its source",
       [] {
         CORBA::Any outer;
         {
           CORBA::Any inner;
           inner <<= "inner";
           // The outer Any takes its own copy of inner. It must still read "inner" after the
           // source is given another value and then destroyed at the end of the block.
           outer <<= inner;
           inner <<= "changed";
         }
         const CORBA::Any *got = nullptr;
         ASSERT_TRUE(outer >>= got);
         EXPECT_EQ("inner", text_of(*got));
       }},
      {"a consuming insertion, then replace",
       [] {
         CORBA::Any a;
         CORBA::Any *const inner = new CORBA::Any;
         *inner <<= "taken";
         // Passing a pointer hands inner over, so this case doesn't delete it. The equal addresses
         // below show that it was not copied.
         a <<= inner;
         const CORBA::Any *got = nullptr;
         ASSERT_TRUE(a >>= got);
         EXPECT_EQ(inner, got);
         // Dropping the holder frees inner too, so neither inner nor got may be used after this.
         // The Any is then empty and reports tk_null.
         a.replace(nullptr);
         EXPECT_EQ(CORBA::tk_null, a.type()->kind());
       }},
      {"a consuming TypeCode insertion leaves the caller's pointer",
       [] {
         CORBA::Any a;
         CORBA::TypeCode_ptr tc = zot_test::point_tc();
         // The pointer form takes over the caller's reference without clearing tc, so there is no
         // release here. The extracted pointer is borrowed and equals tc until the Any lets go.
         a <<= &tc;
         EXPECT_NE(nullptr, tc);
         CORBA::TypeCode_ptr got = nullptr;
         ASSERT_TRUE(a >>= got);
         EXPECT_EQ(tc, got);
         a = CORBA::Any();
       }},
      {"an extracted Any stays valid while the outer keeps it",
       [] {
         CORBA::Any outer;
         outer <<= CORBA::Any();
         const CORBA::Any *got = nullptr;
         ASSERT_TRUE(outer >>= got);
         // got points into the shared holder. This second reference keeps it alive when outer
         // moves on, so extracting from the copy returns the same address.
         CORBA::Any copy(outer);
         outer <<= "other";
         const CORBA::Any *again = nullptr;
         ASSERT_TRUE(copy >>= again);
         EXPECT_EQ(got, again);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// What an Any holds for the mismatch table.
struct Mismatch_Case {
  const char *name;
  // Receives an empty Any; the "empty" case leaves it so.
  std::function<void(CORBA::Any &)> fill;
};

TEST(Any_Extraction, AMismatchGivesFalseANullOutputAndLeavesTheAny) {
  CORBA::TypeCode_var const point(zot_test::point_tc());
  CORBA::TypeCode_var const other(zot_test::make_struct(
      "IDL:Other:1.0", "Other", {{"x", CORBA::_tc_long}}));
  // Inserting an Object_ptr by value adds a reference for the Any, and the test's own is released
  // after the loop.
  Thing *const thing = new Thing;
  const Mismatch_Case cases[] = {
      {"empty", [](CORBA::Any &) {}},
      {"an object reference",
       [thing](CORBA::Any &a) { a <<= static_cast<CORBA::Object_ptr>(thing); }},
      {"a long", [](CORBA::Any &a) { a <<= CORBA::Long(7); }},
      {"a struct of another TypeCode",
       [&other](CORBA::Any &a) {
         // Triple has the layout of Point, but it is stored under a TypeCode with a different id
         // and a single member. The TypeCode decides, so extraction as Point must fail.
         ZOT::Any_Dual_Impl_T<Triple>::insert_copy(
             a, Triple::_zot_any_destructor, other.in(), Triple());
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CORBA::Any any;
    c.fill(any);
    const ZOT::Any_Impl *const before = any.impl();

    // Each output starts non-null, so a null afterwards proves that the failed extraction wrote
    // it. The pointer is borrowed from point, which keeps its reference.
    CORBA::TypeCode_ptr tc = point.in();
    EXPECT_FALSE(any >>= tc);
    EXPECT_EQ(nullptr, tc);
    // Any non-null address serves here; it is never dereferenced.
    const Point *p = reinterpret_cast<const Point *>(&tc);
    EXPECT_FALSE(zot_test::extract(any, p, point.in()));
    EXPECT_EQ(nullptr, p);
    const CORBA::Any *inner = &any;
    EXPECT_FALSE(any >>= inner);
    EXPECT_EQ(nullptr, inner);
    const char *s = "x";
    EXPECT_FALSE(any >>= s);
    EXPECT_EQ(nullptr, s);
    // A failed extraction must not swap the holder. For the empty case both pointers are null.
    EXPECT_EQ(before, any.impl());
  }
  CORBA::release(thing);
}

// The TypeCode matches but the holder's C++ class doesn't, so the value can't be borrowed as a
// Point. It is written as CDR and read back member by member: a, b, c = 1, -2, 3 become x, y, z.
TEST(Any_Extraction, ADualHolderOfAnotherClassConvertsThroughCDR) {
  CORBA::TypeCode_var const point(zot_test::point_tc());
  CORBA::Any any;
  Triple t;
  t.a = 1;
  t.b = -2;
  t.c = 3;
  ZOT::Any_Dual_Impl_T<Triple>::insert_copy(any, Triple::_zot_any_destructor,
                                            point.in(), t);
  const Point *p = nullptr;
  ASSERT_TRUE(zot_test::extract(any, p, point.in()));
  EXPECT_EQ(1, p->x);
  EXPECT_EQ(-2, p->y);
  EXPECT_EQ(3, p->z);
  // The converted value is now the Any's: borrowed again, not converted.
  const Point *again = nullptr;
  ASSERT_TRUE(zot_test::extract(any, again, point.in()));
  EXPECT_EQ(p, again);
}

TEST(Any_Extraction, ACDRHeldValueIsDecodedOnceAndFailuresLeaveIt) {
  CORBA::TypeCode_var const point(zot_test::point_tc());
  CORBA::Any any;
  zot_test::hold_cdr(
      any, point.in(),
      [](ZOT_OutputCDR &out) {
        return (out << CORBA::Long(4)) && (out << CORBA::Long(5)) &&
               (out << CORBA::Long(6));
      },
      QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
  EXPECT_EQ(QEL_CDR::BYTE_ORDER_BIG_ENDIAN, any._zot_byte_order());
  CORBA::Any sharing(any);
  const Point *p = nullptr;
  ASSERT_TRUE(zot_test::extract(any, p, point.in()));
  // Also proves that the stream's byte order is honoured: the big-endian octets of 6 read as
  // little-endian would give 100663296.
  EXPECT_EQ(6, p->z);
  // Decoding gives this Any a new holder and leaves the old one alone, so the Any that shared it
  // still has the encoded value.
  EXPECT_FALSE(any.impl()->encoded());
  EXPECT_TRUE(sharing.impl()->encoded());
  const Point *again = nullptr;
  ASSERT_TRUE(zot_test::extract(any, again, point.in()));
  EXPECT_EQ(p, again);

  // Two longs where three are needed: the read fails, the Any keeps its
  // bytes.
  CORBA::Any short_one;
  zot_test::hold_cdr(short_one, point.in(), [](ZOT_OutputCDR &out) {
    return (out << CORBA::Long(4)) && (out << CORBA::Long(5));
  });
  const ZOT::Any_Impl *const before = short_one.impl();
  // The eight octets fill x and y, then the read of z fails. p was non-null from the extraction
  // above, so the null below is this call's doing.
  EXPECT_FALSE(zot_test::extract(short_one, p, point.in()));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(before, short_one.impl());
}

TEST(Any_TypeCode, RelabellingNeedsAnEquivalentTypeCode) {
  CORBA::TypeCode_var const alias(
      zot_test::make_alias("IDL:Count:1.0", "Count", CORBA::_tc_short));
  CORBA::Any empty;
  EXPECT_EQ(CORBA::_tc_null, empty._zot_get_typecode());
  EXPECT_EQ(1, empty._zot_byte_order());
  // An empty Any can't be given a type this way, since its null TypeCode is not equivalent to
  // short.
  EXPECT_THROW(empty.type(CORBA::_tc_short), CORBA::BAD_TYPECODE);

  CORBA::Any any;
  any <<= CORBA::Short(3);
  // Only the label changes. The alias resolves to short, so the value still extracts as one.
  any.type(alias.in());
  EXPECT_EQ(alias.in(), any._zot_get_typecode());
  CORBA::Short s = 0;
  EXPECT_TRUE(any >>= s);
  EXPECT_EQ(3, s);
  // The check comes before the change, so the alias is still in place after the throw.
  EXPECT_THROW(any.type(CORBA::_tc_long), CORBA::BAD_TYPECODE);
  EXPECT_EQ(alias.in(), any._zot_get_typecode());

  // Without the test; an empty Any gets a value in CDR form with no bytes,
  // from which nothing can be extracted.
  CORBA::Any unset;
  unset._zot_set_typecode(CORBA::_tc_long);
  ASSERT_NE(nullptr, unset.impl());
  EXPECT_TRUE(unset.impl()->encoded());
  CORBA::Long l = 9;
  EXPECT_FALSE(unset >>= l);
  // A failed extraction of a basic value leaves the output untouched, whereas the pointer outputs
  // in the mismatch test become null.
  EXPECT_EQ(9, l);
}

TEST(Any_Object, ToObjectGivesANewReferenceOnlyForReferences) {
  Thing *const thing = new Thing;
  CORBA::Any any;
  any <<= static_cast<CORBA::Object_ptr>(thing);
  // One reference is the test's and one the Any's. The extraction below adds a third, which the
  // caller must release.
  EXPECT_EQ(2u, thing->_refcount_value());
  CORBA::Object_ptr obj = nullptr;
  ASSERT_TRUE(any >>= CORBA::Any::to_object(obj));
  EXPECT_EQ(thing, obj);
  EXPECT_EQ(3u, thing->_refcount_value());
  CORBA::release(obj);

  CORBA::Object_ptr nil = nullptr;
  // Replacing the holder also drops the Any's reference to thing.
  any <<= &nil;
  // Borrowed without a new reference, only to show that a successful extraction of nil overwrites
  // it with null.
  obj = thing;
  EXPECT_TRUE(any >>= CORBA::Any::to_object(obj));
  EXPECT_EQ(nullptr, obj);

  any <<= CORBA::_tc_long;
  EXPECT_FALSE(any >>= CORBA::Any::to_object(obj));
  CORBA::Any empty;
  EXPECT_FALSE(empty >>= CORBA::Any::to_object(obj));
  // Back to the test's own reference: neither the nil nor the two failed extractions added or lost
  // one.
  EXPECT_EQ(1u, thing->_refcount_value());
  CORBA::release(thing);
}

enum class Colour : CORBA::ULong { red, green, blue };
bool operator<<(ZOT_OutputCDR &cdr, Colour c) {
  return cdr << static_cast<CORBA::ULong>(c);
}
bool operator>>(ZOT_InputCDR &cdr, Colour &c) {
  CORBA::ULong v = 0;
  // Reads into a temporary and checks the range first, so c is written only for a valid
  // enumerator. The limit 2 is blue; a further enumerator needs a higher limit.
  if (!(cdr >> v) || v > 2)
    return false;
  c = static_cast<Colour>(v);
  return true;
}

TEST(Any_Enum, EnumsAreCopiedInAndOutAndReadFromCDR) {
  CORBA::TypeCode_var const colour(zot_test::make_enum(
      "IDL:Colour:1.0", "Colour", {"red", "green", "blue"}));
  typedef ZOT::Any_Basic_Impl_T<Colour> Holder;
  CORBA::Any any;
  ASSERT_TRUE(Holder::insert(any, colour.in(), Colour::blue));
  Colour c = Colour::red;
  EXPECT_TRUE(Holder::extract(any, colour.in(), c));
  EXPECT_EQ(Colour::blue, c);

  // Replaces the inserted value with an encoded one, so this extraction goes through the operator
  // above: 1 becomes green.
  zot_test::hold_cdr(any, colour.in(),
                     [](ZOT_OutputCDR &out) { return out << CORBA::ULong(1); });
  EXPECT_TRUE(Holder::extract(any, colour.in(), c));
  EXPECT_EQ(Colour::green, c);

  // An enumerator past the last one is refused: c keeps its value.
  zot_test::hold_cdr(any, colour.in(),
                     [](ZOT_OutputCDR &out) { return out << CORBA::ULong(7); });
  EXPECT_FALSE(Holder::extract(any, colour.in(), c));
  EXPECT_EQ(Colour::green, c);
}

// Passed to extract, which needs an object of the concrete class to read an encoded exception
// into.
CORBA::SystemException *make_transient() {
  return CORBA::TRANSIENT::_zot_create();
}

TEST(Any_SystemException, CopiedOrTakenOverAndReadBackWithItsId) {
  CORBA::TypeCode_var const tc(zot_test::make_struct(
      "IDL:omg.org/CORBA/TRANSIENT:1.0", "TRANSIENT",
      {{"minor", CORBA::_tc_ulong}, {"completed", CORBA::_tc_ulong}},
      CORBA::tk_except));
  typedef ZOT::Any_SystemException Holder;
  CORBA::Any any;
  // The temporary dies with this statement, so the 5 read below comes from the Any's own copy.
  Holder::insert_copy(any, CORBA::Exception::_zot_any_destructor, tc.in(),
                      CORBA::TRANSIENT(5, CORBA::COMPLETED_MAYBE));
  const CORBA::SystemException *ex = nullptr;
  ASSERT_TRUE(Holder::extract(any, CORBA::Exception::_zot_any_destructor,
                              tc.in(), ex, make_transient));
  EXPECT_EQ(5u, ex->minor());
  // The copy keeps the concrete class rather than being cut down to SystemException.
  EXPECT_NE(nullptr, dynamic_cast<const CORBA::TRANSIENT *>(ex));

  // Its CDR form, read back by the holder of a CDR-held value.
  ZOT_OutputCDR out;
  ASSERT_TRUE(any.impl()->marshal_value(out));
  CORBA::Any held;
  auto *const unknown = new ZOT::Unknown_IDL_Type(tc.in());
  unknown->_zot_get_cdr() = ZOT_InputCDR(out);
  // The Any owns unknown from here on, so its stream is filled in beforehand and the test doesn't
  // delete it.
  held.replace(unknown);
  ASSERT_TRUE(Holder::extract(held, CORBA::Exception::_zot_any_destructor,
                              tc.in(), ex, make_transient));
  EXPECT_EQ(5u, ex->minor());
  EXPECT_EQ(CORBA::COMPLETED_MAYBE, ex->completed());

  // Taken over.
  ASSERT_TRUE(Holder::insert(any, CORBA::Exception::_zot_any_destructor,
                             tc.in(),
                             new CORBA::TRANSIENT(8, CORBA::COMPLETED_NO)));
  ASSERT_TRUE(Holder::extract(any, CORBA::Exception::_zot_any_destructor,
                              tc.in(), ex, make_transient));
  EXPECT_EQ(8u, ex->minor());
}

} // namespace
