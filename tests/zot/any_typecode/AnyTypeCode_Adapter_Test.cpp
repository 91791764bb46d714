// The "AnyTypeCode_Adapter" service as the core sees it once the Any library
// is loaded: found by name, its TypeCodes are the library's constants, its
// insertions are the copying operators. (Without the library:
// without/Adapter_Missing_Test.cpp.)

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qel/Dynamic_Service_T.h"
#include "qel/Service_Config.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"
#include "support/Test_Policy.h"
#include "zot/types/AnyTypeCode_Adapter.h"
#include "zot/any_typecode/AnyTypeCode_Adapter_Impl.h"
#include "zot/any_typecode/Standard_Any.h"
#include "zot/any_typecode/SystemException_Any.h"

namespace {

// Looks the service up anew on each call, so the last test can compare what the name yields before
// and after a second registration.
ZOT_AnyTypeCode_Adapter *adapter() {
  return QEL_Dynamic_Service<ZOT_AnyTypeCode_Adapter>::instance(
      "AnyTypeCode_Adapter");
}

TEST(AnyTypeCode_Adapter, is_found_by_name_once_the_library_is_loaded) {
  ZOT_AnyTypeCode_Adapter *const found = adapter();
  ASSERT_NE(nullptr, found);
  // The cast shows that the name leads to the library's own implementation and not to some other
  // object behind the same interface.
  EXPECT_NE(nullptr, dynamic_cast<ZOT_AnyTypeCode_Adapter_Impl *>(found));
  EXPECT_EQ(CORBA::_tc_MARSHAL, found->_zot_type_MARSHAL());
  EXPECT_EQ(CORBA::_tc_BAD_PARAM, CORBA::BAD_PARAM()._zot_type());
}

// Both adapters are made at load and left suspended; the lookups find them
// all the same.
TEST(AnyTypeCode_Adapter, both_adapters_are_registered_suspended) {
  QEL_Service_Repository *const repository =
      QEL_Service_Config::current()->current_service_repository();
  ASSERT_NE(nullptr, repository);
  for (const char *name : {"AnyTypeCode_Adapter", "ZOT_NVList_Adapter"}) {
    QEL_Service_Type *record = nullptr;
    // Here -2 means present but suspended, as opposed to -1 for absent. The record is filled in
    // even so, which lets the next checks look at its state.
    EXPECT_EQ(-2, repository->find(name, &record)) << name;
    ASSERT_NE(nullptr, record) << name;
    EXPECT_FALSE(record->active()) << name;
  }
}

TEST(AnyTypeCode_Adapter, gives_the_constants_of_all_forty_system_exceptions) {
  ZOT_AnyTypeCode_Adapter *const found = adapter();
  ASSERT_NE(nullptr, found);
// Checks two routes to the same constant for each exception: the adapter's slot, and the virtual
// _zot_type called through a base reference. The comparison is of pointers, so an equal but
// separate TypeCode would fail.
#define ZOT_TEST_EXCEPTION_TYPE(NAME)                                          \
  {                                                                            \
    const CORBA::NAME raised;                                                  \
    const CORBA::Exception &base = raised;                                     \
    EXPECT_EQ(CORBA::_tc_##NAME, found->_zot_type_##NAME()) << #NAME;          \
    EXPECT_EQ(CORBA::_tc_##NAME, base._zot_type()) << #NAME;                   \
  }
  // The list macro applies the check to each name it holds, so the test follows the list without
  // being edited.
  ZOT_SYSTEM_EXCEPTIONS(ZOT_TEST_EXCEPTION_TYPE)
#undef ZOT_TEST_EXCEPTION_TYPE
  EXPECT_EQ(CORBA::_tc_WrongTransaction, found->_zot_type_WrongTransaction());
  // Like WrongTransaction above, these two are not system exceptions, so the list does not cover
  // them and they are checked one by one.
  EXPECT_EQ(CORBA::_tc_PolicyError, found->_zot_type_PolicyError());
  EXPECT_EQ(CORBA::_tc_InvalidPolicies, found->_zot_type_InvalidPolicies());
}

TEST(AnyTypeCode_Adapter, an_exception_inserted_through_its_base_reads_back) {
  const CORBA::TRANSIENT raised(7, CORBA::COMPLETED_MAYBE);
  CORBA::Any any;
  any <<= raised;
  CORBA::TypeCode_var tc = any.type();
  // Compares by content, with the type that the exception itself reports, so the Any must have
  // recorded the concrete exception and not its base.
  EXPECT_TRUE(tc->equal(raised._zot_type()));
  // Extraction only lends a pointer into the Any, so back is not deleted here and must not be used
  // after the Any has gone.
  const CORBA::TRANSIENT *back = nullptr;
  ASSERT_TRUE(any >>= back);
  EXPECT_EQ(7u, back->minor());
  EXPECT_EQ(CORBA::COMPLETED_MAYBE, back->completed());
}

TEST(AnyTypeCode_Adapter, inserts_a_copy_of_a_c_string) {
  char text[] = "forwarded";
  CORBA::Any any;
  adapter()->insert_into_any(&any, static_cast<const char *>(text));
  // Changes the source after the insertion. Had the Any kept only the pointer, the text read back
  // would be "Xorwarded".
  text[0] = 'X';
  CORBA::TypeCode_var tc = any.type();
  EXPECT_EQ(CORBA::_tc_string, tc.in());
  const char *back = nullptr;
  ASSERT_TRUE(any >>= back);
  EXPECT_STREQ("forwarded", back);
}

// Each slot must reach the operator of its own type: a wrong overload
// would show as another TypeCode.
TEST(AnyTypeCode_Adapter, each_insertion_gives_its_types_typecode) {
  ZOT_AnyTypeCode_Adapter *const a = adapter();
  ASSERT_NE(nullptr, a);
  // One insertion to try. The insert member is a plain function pointer, so the lambdas can
  // capture nothing and are given the adapter and the Any as arguments.
  struct Row {
    const char *name;
    CORBA::TypeCode_ptr expected;
    void (*insert)(ZOT_AnyTypeCode_Adapter *, CORBA::Any *);
  };
// VALUE is pasted into the lambda's body, so it is evaluated when the row runs, and its static
// type there chooses the insert_into_any overload.
#define ZOT_TEST_ROW(NAME, TC, VALUE)                                          \
  Row {                                                                        \
    NAME, CORBA::TC, [](ZOT_AnyTypeCode_Adapter *x, CORBA::Any *y) {           \
      x->insert_into_any(y, VALUE);                                            \
    }                                                                          \
  }
// The comma belongs to the row because the sequence list sets its entries side by side with
// nothing between them. Each N supplies the label, the constant _tc_N and an empty sequence.
#define ZOT_TEST_SEQUENCE_ROW(N) ZOT_TEST_ROW(#N, _tc_##N, CORBA::N()),
  // The integer and floating rows use casts, and the character, octet and boolean rows use from_
  // wrappers, because a bare literal would have the wrong C++ type and reach another overload.
  const Row rows[] = {
      ZOT_TEST_ROW("string", _tc_string, "s"),
      ZOT_TEST_ROW("wstring", _tc_wstring, L"w"),
      ZOT_TEST_ROW("std::string", _tc_string, std::string("s")),
      ZOT_TEST_ROW("std::wstring", _tc_wstring, std::wstring(L"s")),
      ZOT_TEST_ROW("ulong", _tc_ulong, CORBA::ULong(1)),
      ZOT_TEST_ROW("long", _tc_long, CORBA::Long(1)),
      ZOT_TEST_ROW("short", _tc_short, CORBA::Short(1)),
      ZOT_TEST_ROW("ushort", _tc_ushort, CORBA::UShort(1)),
      ZOT_TEST_ROW("float", _tc_float, CORBA::Float(1)),
      ZOT_TEST_ROW("double", _tc_double, CORBA::Double(1)),
      ZOT_TEST_ROW("longlong", _tc_longlong, CORBA::LongLong(1)),
      ZOT_TEST_ROW("ulonglong", _tc_ulonglong, CORBA::ULongLong(1)),
      ZOT_TEST_ROW("longdouble", _tc_longdouble, CORBA::LongDouble()),
      ZOT_TEST_ROW("wchar", _tc_wchar, QEL_OutputCDR::from_wchar(L'w')),
      ZOT_TEST_ROW("char", _tc_char, QEL_OutputCDR::from_char('c')),
      ZOT_TEST_ROW("octet", _tc_octet, QEL_OutputCDR::from_octet(1)),
      ZOT_TEST_ROW("boolean", _tc_boolean, QEL_OutputCDR::from_boolean(true)),
      ZOT_ANYTYPECODE_ADAPTER_SEQUENCES(ZOT_TEST_SEQUENCE_ROW)};
#undef ZOT_TEST_SEQUENCE_ROW
#undef ZOT_TEST_ROW
  for (const Row &row : rows) {
    CORBA::Any any;
    row.insert(a, &any);
    CORBA::TypeCode_var tc = any.type();
    EXPECT_EQ(row.expected, tc.in()) << row.name;
  }
}

// The plain pointer form copies the reference, the pointer-to-pointer form
// takes the caller's over.
TEST(AnyTypeCode_Adapter, inserts_a_policy_copied_or_taken_over) {
  // The policy starts with one reference, owned by this test; the counts below are measured
  // against it.
  CORBA::Policy_ptr policy = new qel_test::Test_Policy(1, 2);
  {
    CORBA::Any any;
    adapter()->insert_into_any(&any, policy);
    // The test's reference plus the one the Any added for itself.
    EXPECT_EQ(2u, policy->_refcount_value());
    CORBA::TypeCode_var tc = any.type();
    EXPECT_EQ(CORBA::_tc_Policy, tc.in());
    // The pointer read back is borrowed: it is not released, and the count still returns to 1 once
    // the Any has gone.
    CORBA::Policy_ptr back = CORBA::Policy::_nil();
    ASSERT_TRUE(any >>= back);
    EXPECT_EQ(policy, back);
  }
  EXPECT_EQ(1u, policy->_refcount_value());
  // An extra reference for the Any to take over. Without it, the Any's end would drop the test's
  // only one, and the later uses of policy would touch a deleted object.
  policy->_add_ref();
  {
    CORBA::Any any;
    CORBA::Policy_ptr given = policy;
    adapter()->insert_into_any(&any, &given);
    // Still 2, not 3: the Any holds the reference it was given and added none.
    EXPECT_EQ(2u, policy->_refcount_value());
  }
  EXPECT_EQ(1u, policy->_refcount_value());
  CORBA::release(policy);
}

TEST(AnyTypeCode_Adapter, a_second_registration_leaves_the_first_service) {
  ZOT_AnyTypeCode_Adapter *const first = adapter();
  // Registering a name already present succeeds with 0 and replaces nothing, so adapter pointers
  // obtained earlier stay valid.
  EXPECT_EQ(0, ZOT_AnyTypeCode_Adapter_Impl::Initializer());
  EXPECT_EQ(first, adapter());
}

} // namespace
