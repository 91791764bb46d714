// The bidirectional policy, its factory, its validator as the ORB core
// loads it, and the library's loader.

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Failing_Nothrow_New.h"
#include "support/Policy_Chain_Head.h"
#include "support/Service_Scope.h"
#include "support/Test_ORB.h"
#include "support/Test_Service.h"
#include "zot/any_typecode/Any.h"
#include "zot/bidir_giop/BiDirGIOP_Loader.h"
#include "zot/bidir_giop/BiDir_PolicyFactory.h"
#include "zot/bidir_giop/BidirectionalPolicy_Impl.h"
#include "zot/orb/ORB_Core.h"
#include "zot/PI/PI_Init.h"
#include "zot/policies/PolicyError.h"
#include "zot/policies/Policy_Set.h"
#include "zot/types/SystemException.h"

namespace {

using zot_test::Policy_Chain_Head;

CORBA::Any ushort_any(CORBA::UShort v) {
  CORBA::Any any;
  any <<= v;
  return any;
}

CORBA::Any long_any(CORBA::Long v) {
  CORBA::Any any;
  any <<= v;
  return any;
}

TEST(BiDir_PolicyFactory, CreatePolicyTable) {
  struct Case {
    const char *name;
    CORBA::PolicyType type;
    CORBA::Any value;
    int reason; // -1: made
  };
  const Case cases[] = {{"both", 37, ushort_any(1), -1},
                        {"out of range, kept", 37, ushort_any(65535), -1},
                        {"another type", 36, ushort_any(1), 2},
                        {"a long", 37, long_any(1), 3},
                        {"an empty any", 37, CORBA::Any(), 3}};
  ZOT_BiDir_PolicyFactory factory;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CORBA::Policy_var made = factory.create_policy(c.type, c.value);
      ASSERT_EQ(-1, c.reason);
      BiDirPolicy::BidirectionalPolicy_var policy =
          BiDirPolicy::BidirectionalPolicy::_narrow(made.in());
      ASSERT_FALSE(CORBA::is_nil(policy.in()));
      EXPECT_EQ(37u, policy->policy_type());
      EXPECT_EQ(ZOT_CACHED_POLICY_BIDIRECTIONAL_GIOP,
                policy->_zot_cached_type());
      CORBA::UShort expected = 0;
      ASSERT_TRUE(c.value >>= expected);
      EXPECT_EQ(expected, policy->value());
    } catch (const CORBA::PolicyError &e) {
      EXPECT_EQ(c.reason, e.reason);
    }
  }
}

TEST(BiDir_PolicyFactory, CopyIsAnEqualPolicyAndNoMemoryIsRaised) {
  ZOT_BidirectionalPolicy *const policy = new ZOT_BidirectionalPolicy(1);
  CORBA::Policy_var held(policy);
  CORBA::Policy_var copy = held->copy();
  EXPECT_NE(held.in(), copy.in());
  BiDirPolicy::BidirectionalPolicy_var bidir =
      BiDirPolicy::BidirectionalPolicy::_narrow(copy.in());
  ASSERT_FALSE(CORBA::is_nil(bidir.in()));
  EXPECT_EQ(1, bidir->value());

  qel_test::fail_after(0);
  try {
    CORBA::Policy_var lost = held->copy();
    ADD_FAILURE() << "copied without memory";
  } catch (const CORBA::NO_MEMORY &e) {
    EXPECT_EQ(0x5A4F0000u, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
  }
  qel_test::fail_after(0);
  errno = 0;
  EXPECT_EQ(nullptr, policy->clone());
  EXPECT_EQ(ENOMEM, errno);
}

// The core's chain, as an object adapter validates a new POA's policies.
class BiDir_Validator_Test : public ::testing::Test {
protected:
  // The ORB's flag after validating a set holding the policy of `value`
  // (none for a negative one).
  bool validated(int value) {
    Policy_Chain_Head head(orb_.core());
    orb_.core().load_policy_validators(head);
    ZOT_Policy_Set set(ZOT_POLICY_POA_SCOPE);
    if (value >= 0) {
      CORBA::Policy_var policy =
          new ZOT_BidirectionalPolicy(static_cast<CORBA::UShort>(value));
      set.set_policy(policy.in());
    }
    head.validate(set);
    EXPECT_TRUE(head.legal_policy(37));
    EXPECT_FALSE(head.legal_policy(36));
    return orb_.core().bidir_giop_policy();
  }

  zot_test::Test_ORB orb_{"bidir-validator"};
};

TEST_F(BiDir_Validator_Test, OnlyBothTurnsTheFlagOnForGood) {
  EXPECT_FALSE(orb_.core().bidir_giop_policy());
  EXPECT_FALSE(validated(-1));
  EXPECT_FALSE(validated(0));
  EXPECT_FALSE(validated(2));
  EXPECT_TRUE(validated(1));
  // A later POA without it leaves it on.
  EXPECT_TRUE(validated(0));
}

// A chain validated for every POA takes the library's validator once: a
// second loading allocates nothing (no memory left to fail).
TEST_F(BiDir_Validator_Test, OneValidatorPerChain) {
  Policy_Chain_Head head(orb_.core());
  qel_test::fail_after(0);
  try {
    orb_.core().load_policy_validators(head);
    ADD_FAILURE() << "validator made without memory";
  } catch (const CORBA::NO_MEMORY &e) {
    EXPECT_EQ(0x5A4F000Cu, e.minor());
  }
  EXPECT_FALSE(head.legal_policy(37));
  orb_.core().load_policy_validators(head);
  ASSERT_TRUE(head.legal_policy(37));
  qel_test::fail_after(0);
  EXPECT_NO_THROW(orb_.core().load_policy_validators(head));
  qel_test::fail_after(-1);
}

// Stands where a second copy of the loader is registered by name.
class Registered_Loader : public ZOT_BiDir_Adapter {
public:
  int init(int, char *[]) override {
    ++inits;
    return 7;
  }
  void load_policy_validators(ZOT_Policy_Validator &) override {}
  static inline int inits = 0;
};

TEST(BiDirGIOP_Loader, DefersToTheRegisteredLoaderOnce) {
  qel_test::Service_Scope scope;
  QEL_Static_Svc_Descriptor registered =
      zot_test::service_descriptor<Registered_Loader>("BiDirGIOP_Loader");
  ASSERT_EQ(0, scope.add(registered));
  Registered_Loader::inits = 0;
  ZOT_BiDirGIOP_Loader other;
  EXPECT_EQ(7, other.init(0, nullptr));
  EXPECT_EQ(0, other.init(0, nullptr));
  EXPECT_EQ(1, Registered_Loader::inits);
}

// In a child: the first init registers the library's ORB initializer with
// the process's registry (registered here as a program linking the
// interceptor library has it; loading it by name fails under a sanitizer).
TEST(BiDirGIOP_Loader, RegisteredWhenTheLibraryLoadsAndHonoursOnlyThePolicy) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              EXPECT_EQ(0, ZOT_PI_Init::Initializer());
              ZOT_BiDir_Adapter *const loader =
                  QEL_Dynamic_Service<ZOT_BiDir_Adapter>::instance(
                      QEL_Service_Config::global(), "BiDirGIOP_Loader");
              EXPECT_NE(nullptr, dynamic_cast<ZOT_BiDirGIOP_Loader *>(loader));
              if (loader == nullptr)
                return 1;
              EXPECT_EQ(0, loader->init(0, nullptr));
              EXPECT_EQ(0, loader->init(0, nullptr));
              zot_test::Test_ORB orb("bidir-honours");
              EXPECT_FALSE(loader->honours_listen_points(&orb.core()));
              EXPECT_FALSE(loader->honours_listen_points(nullptr));
              orb.core().bidir_giop_policy(true);
              EXPECT_TRUE(loader->honours_listen_points(&orb.core()));
              return ::testing::Test::HasFailure() ? 1 : 0;
            }));
}

} // namespace
