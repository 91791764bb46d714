// Insertions when memory runs out: the Any keeps its value, errno is
// ENOMEM, and what the caller handed over stays the caller's. This program
// replaces the non-throwing allocation functions, so that a test can make
// the next one fail.

#include <gtest/gtest.h>

#include <cerrno>
#include <new>

#include "Any_Values.h"
#include "support/Failing_Nothrow_New.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Dual_Impl_T.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

using qel_test::fail_after;

struct Copy_Throws {
  Copy_Throws() = default;
  Copy_Throws(const Copy_Throws &) { throw std::bad_alloc(); }
  static void _zot_any_destructor(void *p) {
    delete static_cast<Copy_Throws *>(p);
  }
};
bool operator<<(ZOT_OutputCDR &, const Copy_Throws &) {
  return true;
}
bool operator>>(ZOT_InputCDR &, Copy_Throws &) {
  return true;
}

std::string text_of(const CORBA::Any &any) {
  const char *s = nullptr;
  return (any >>= s) && s != nullptr ? std::string(s) : std::string("<none>");
}

TEST(Any_No_Memory, AFailedInsertionLeavesTheAnyAndTheCallersValue) {
  CORBA::TypeCode_var const point(zot_test::point_tc());
  struct Case {
    const char *name;
    int succeeding;
    std::function<void(CORBA::Any &)> insert;
  };
  const Case cases[] = {
      {"long", 0, [](CORBA::Any &a) { a <<= CORBA::Long(1); }},
      {"string: the copy", 0, [](CORBA::Any &a) { a <<= "new"; }},
      {"string: the holder", 1, [](CORBA::Any &a) { a <<= "new"; }},
      {"bounded string: the TypeCode", 1,
       [](CORBA::Any &a) { a <<= QEL_OutputCDR::from_string("new", 5); }},
      {"struct copy: the holder", 0,
       [&](CORBA::Any &a) {
         zot_test::insert(a, zot_test::Point(), point.in());
       }},
      {"struct copy: the value", 1,
       [&](CORBA::Any &a) {
         zot_test::insert(a, zot_test::Point(), point.in());
       }},
      {"Any copy", 0, [](CORBA::Any &a) { a <<= CORBA::Any(); }},
      {"TypeCode", 0, [](CORBA::Any &a) { a <<= CORBA::_tc_long; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CORBA::Any any;
    any <<= "old";
    errno = 0;
    fail_after(c.succeeding);
    c.insert(any);
    fail_after(-1);
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ("old", text_of(any));
  }
}

TEST(Any_No_Memory, AConsumingInsertionThatFailsLeavesTheValueWithTheCaller) {
  CORBA::TypeCode_var const point(zot_test::point_tc());
  CORBA::Any any;
  zot_test::Point *const p = new zot_test::Point;
  fail_after(0);
  EXPECT_FALSE(ZOT::Any_Dual_Impl_T<zot_test::Point>::insert(
      any, zot_test::Point::_zot_any_destructor, point.in(), p));
  EXPECT_EQ(nullptr, any.impl());
  // Still the caller's: freed here exactly once.
  p->x = 5;
  delete p;

  CORBA::Any *const inner = new CORBA::Any;
  fail_after(0);
  any <<= inner;
  EXPECT_EQ(nullptr, any.impl());
  delete inner;

  // An empty Any given a TypeCode stays empty.
  errno = 0;
  fail_after(0);
  any._zot_set_typecode(CORBA::_tc_long);
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(nullptr, any.impl());
}

TEST(Any_No_Memory, AThrowingCopyPassesThroughWithTheHolderFreed) {
  CORBA::TypeCode_var const tc(
      zot_test::make_struct("IDL:Copy_Throws:1.0", "Copy_Throws", {}));
  CORBA::Any any;
  any <<= "old";
  // LeakSanitizer reports the holder if it was not freed.
  EXPECT_THROW(
      ZOT::Any_Dual_Impl_T<Copy_Throws>::insert_copy(
          any, Copy_Throws::_zot_any_destructor, tc.in(), Copy_Throws()),
      std::bad_alloc);
  EXPECT_EQ("old", text_of(any));
}

} // namespace
