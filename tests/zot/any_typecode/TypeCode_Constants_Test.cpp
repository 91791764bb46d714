// The constants of the basic kinds and the two TypeCode exceptions.
#include <gtest/gtest.h>

#include "zot/cdr/OutputCDR.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

// Checks the shared TypeCode constants one by one, then the two exceptions that TypeCode queries
// throw. The first test walks a table pairing each constant with its kind, then looks at the
// bounds, ids and names of the few that have them. The second compares each exception's own id and
// name with those in its TypeCode, then raises, copies, allocates and encodes exceptions. The
// constants are used through plain pointers and not released here, while exceptions obtained from
// a copy or an allocation are deleted by the test.
TEST(TypeCode_Constants, KindsAndParameters) {
  const struct {
    CORBA::TypeCode_ptr tc;
    CORBA::TCKind kind;
  } table[] = {
      {CORBA::_tc_null, CORBA::tk_null},
      {CORBA::_tc_void, CORBA::tk_void},
      {CORBA::_tc_boolean, CORBA::tk_boolean},
      {CORBA::_tc_char, CORBA::tk_char},
      {CORBA::_tc_wchar, CORBA::tk_wchar},
      {CORBA::_tc_short, CORBA::tk_short},
      {CORBA::_tc_ushort, CORBA::tk_ushort},
      {CORBA::_tc_long, CORBA::tk_long},
      {CORBA::_tc_ulong, CORBA::tk_ulong},
      {CORBA::_tc_longlong, CORBA::tk_longlong},
      {CORBA::_tc_ulonglong, CORBA::tk_ulonglong},
      {CORBA::_tc_float, CORBA::tk_float},
      {CORBA::_tc_double, CORBA::tk_double},
      {CORBA::_tc_longdouble, CORBA::tk_longdouble},
      {CORBA::_tc_octet, CORBA::tk_octet},
      {CORBA::_tc_any, CORBA::tk_any},
      {CORBA::_tc_TypeCode, CORBA::tk_TypeCode},
      {CORBA::_tc_Principal, CORBA::tk_Principal},
      {CORBA::_tc_string, CORBA::tk_string},
      {CORBA::_tc_wstring, CORBA::tk_wstring},
      {CORBA::_tc_Object, CORBA::tk_objref},
      {CORBA::_tc_Component, CORBA::tk_component},
      {CORBA::_tc_Home, CORBA::tk_home},
      {CORBA::TypeCode::_tc_BadKind, CORBA::tk_except},
      {CORBA::TypeCode::_tc_Bounds, CORBA::tk_except},
  };
  for (const auto &row : table) {
    ASSERT_NE(nullptr, row.tc);
    EXPECT_EQ(row.kind, row.tc->kind());
  }
  // A long has no repository id, so the query throws instead of returning an empty string.
  EXPECT_THROW(CORBA::_tc_long->id(), CORBA::TypeCode::BadKind);
  // A length of 0 is how an unbounded string reports its bound.
  EXPECT_EQ(0U, CORBA::_tc_string->length());
  EXPECT_EQ(0U, CORBA::_tc_wstring->length());
  EXPECT_STREQ("IDL:omg.org/CORBA/Object:1.0", CORBA::_tc_Object->id());
  EXPECT_STREQ("Object", CORBA::_tc_Object->name());
  EXPECT_STREQ("IDL:omg.org/Components/CCMObject:1.0",
               CORBA::_tc_Component->id());
  EXPECT_STREQ("CCMObject", CORBA::_tc_Component->name());
  EXPECT_STREQ("IDL:omg.org/Components/CCMHome:1.0", CORBA::_tc_Home->id());
  EXPECT_STREQ("CCMHome", CORBA::_tc_Home->name());
}

TEST(TypeCode_Constants, TheExceptionsAndTheirTypeCodes) {
  CORBA::TypeCode::BadKind bad_kind;
  CORBA::TypeCode::Bounds bounds;
  EXPECT_STREQ("IDL:omg.org/CORBA/TypeCode/BadKind:1.0", bad_kind._rep_id());
  EXPECT_STREQ("BadKind", bad_kind._name());
  EXPECT_STREQ("IDL:omg.org/CORBA/TypeCode/Bounds:1.0", bounds._rep_id());
  EXPECT_STREQ("Bounds", bounds._name());
  // This compares pointers: the exception must return the constant itself, not just an equal
  // TypeCode.
  EXPECT_EQ(CORBA::TypeCode::_tc_BadKind, bad_kind._zot_type());
  EXPECT_EQ(CORBA::TypeCode::_tc_Bounds, bounds._zot_type());
  EXPECT_STREQ(bad_kind._rep_id(), CORBA::TypeCode::_tc_BadKind->id());
  EXPECT_STREQ("Bounds", CORBA::TypeCode::_tc_Bounds->name());
  EXPECT_EQ(0U, CORBA::TypeCode::_tc_Bounds->member_count());
  // An exception is a kind with members, so the query is allowed; with a count of 0, index 0 is
  // already past the end and gives Bounds, not BadKind.
  EXPECT_THROW(CORBA::TypeCode::_tc_Bounds->member_name(0),
               CORBA::TypeCode::Bounds);
  EXPECT_THROW(bounds._raise(), CORBA::TypeCode::Bounds);
  EXPECT_THROW(bad_kind._raise(), CORBA::TypeCode::BadKind);

  CORBA::Exception *const copy = bad_kind._zot_duplicate();
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(nullptr, CORBA::TypeCode::BadKind::_downcast(copy));
  // The copy is held by a base pointer, so the downcast has to tell the two exception types apart
  // and give null for the wrong one.
  EXPECT_EQ(nullptr, CORBA::TypeCode::Bounds::_downcast(copy));
  delete copy;
  CORBA::Exception *const made = CORBA::TypeCode::Bounds::_alloc();
  EXPECT_NE(nullptr, CORBA::TypeCode::Bounds::_downcast(made));
  delete made;

  // The CDR form is the repository id.
  ZOT_OutputCDR out;
  bounds._zot_encode(out);
  // Four octets of string length, then the characters with their terminating NUL, which sizeof
  // counts: 4 + 38 = 42. No member data follows.
  EXPECT_EQ(4U + sizeof "IDL:omg.org/CORBA/TypeCode/Bounds:1.0",
            out.total_length());
}

} // namespace
