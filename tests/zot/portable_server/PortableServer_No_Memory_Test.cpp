// What the PortableServer types do when memory runs out. This program
// replaces the non-throwing allocation functions, so that a test can make
// the next one fail.

#include <cerrno>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "support/Failing_Nothrow_New.h"
#include "support/PortableServer_Doubles.h"
#include "zot/portable_server/ObjectId_Conversions.h"
#include "zot/portable_server/POA_Policies.h"
#include "zot/portable_server/PortableServer_Any.h"

namespace {

namespace PS = PortableServer;
namespace ZPS = ZOT::Portable_Server;

using qel_test::fail_after;

// The tests arm fail_after() with the number of allocations still to succeed, run an operation and
// check how the failure is reported: a policy copy throws, while the id conversions, exception
// copies and Any insertions set errno to ENOMEM. Wherever errno is checked it is cleared first, so
// an earlier failure cannot pass for this one. Reference counts and the Any's old value show that
// nothing was left half done.
TEST(PortableServer_No_Memory, PolicyCopyRaisesNoMemory) {
  CORBA::Policy_var policy = new ZPS::ServantRetentionPolicy(PS::NON_RETAIN);
  fail_after(0);
  try {
    CORBA::Policy_var copy = policy->copy();
    FAIL() << "copied";
  } catch (const CORBA::NO_MEMORY &e) {
    EXPECT_EQ(0U, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
  }
  EXPECT_EQ(1U, policy->_refcount_value());
}

TEST(PortableServer_No_Memory, ObjectIdsAreNullWithEnomem) {
  fail_after(0);
  errno = 0;
  EXPECT_EQ(nullptr, PS::string_to_ObjectId("abc"));
  EXPECT_EQ(ENOMEM, errno);
  fail_after(0);
  errno = 0;
  EXPECT_EQ(nullptr, PS::wstring_to_ObjectId(L"abc"));
  EXPECT_EQ(ENOMEM, errno);
}

TEST(PortableServer_No_Memory, ExceptionCopiesAreNullWithEnomem) {
  CORBA::Object_var target = new zot_test::Test_POA;
  PS::ForwardRequest e(target.in());
  fail_after(0);
  errno = 0;
  EXPECT_EQ(nullptr, e._zot_duplicate());
  EXPECT_EQ(ENOMEM, errno);
  fail_after(0);
  errno = 0;
  EXPECT_EQ(nullptr, PS::POA::NoServant::_alloc());
  EXPECT_EQ(ENOMEM, errno);
  // One reference is target's and one is e's, so the failed duplicate kept none.
  EXPECT_EQ(2U, target->_refcount_value());
}

TEST(PortableServer_No_Memory, FailedInsertionLeavesTheAny) {
  CORBA::Any any;
  any <<= PS::SYSTEM_ID;
  CORBA::Object_var target = new zot_test::Test_POA;
  PS::ForwardRequest e(target.in());
  // Failing the first allocation and then the second stops the insertion at two different points.
  for (int succeeding : {0, 1}) {
    fail_after(succeeding);
    errno = 0;
    any <<= e;
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ(2U, target->_refcount_value());
  }
  fail_after(0);
  errno = 0;
  any <<= PS::USER_ID;
  EXPECT_EQ(ENOMEM, errno);
  // Starts as the other value, so SYSTEM_ID can only come from the Any.
  PS::IdAssignmentPolicyValue value = PS::USER_ID;
  ASSERT_TRUE(any >>= value);
  EXPECT_EQ(PS::SYSTEM_ID, value);
}

} // namespace
