// The registry of policy factories: one factory per type, kept with one
// reference, reached by create_policy; and the processing-mode policy.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/Counting_Policy_Factory.h"
#include "support/Expect_Raises.h"
#include "zot/PI/PolicyFactory_Registry.h"
#include "zot/PI/ProcessingModePolicy.h"
#include "zot/policies/PolicyError.h"
#include "zot/any_typecode/Any.h"

namespace {

using zot_test::Counting_Policy_Factory;

// The type number that a ZOT_ProcessingModePolicy reports from policy_type(), as the copy test at
// the end checks.
constexpr CORBA::PolicyType processing_mode = 100;

// Turns the outcome of f into a code that can be compared: the reason of a PolicyError, or -1 when
// f returns normally. Other exceptions pass through and fail the test.
CORBA::PolicyErrorCode policy_error_of(const std::function<void()> &f) {
  try {
    f();
  } catch (const CORBA::PolicyError &e) {
    return e.reason;
  }
  return -1;
}

class PolicyFactory_Registry : public ::testing::Test {
protected:
  // Registers a new factory for `type`; the registry's reference is then
  // the only one.
  Counting_Policy_Factory *add(CORBA::PolicyType type, int tag) {
    // This _var holds the creation reference and drops it on leaving add. If the registration
    // throws, that was the last reference, so the factory is deleted and adds to destroyed.
    PortableInterceptor::PolicyFactory_var f =
        new Counting_Policy_Factory(tag, &destroyed);
    registry->register_policy_factory(type, f.in());
    // The raw pointer stays valid after f has gone only because the registry keeps its own
    // reference. It must not be used once the registry is reset.
    return static_cast<Counting_Policy_Factory *>(f.in());
  }
  // Shows which factory served the type: the tag given to add comes back as the value of the
  // policy made.
  int tag_made(CORBA::PolicyType type) {
    return qel_test::value_of(registry->create_policy(type, CORBA::Any()));
  }

  // Declared before the registry because members are destroyed in reverse order: factories that go
  // with the registry still count into this variable.
  int destroyed = 0;
  std::unique_ptr<ZOT_PolicyFactory_Registry> registry{
      new ZOT_PolicyFactory_Registry};
};

TEST_F(PolicyFactory_Registry, FreshRegisteredAndDuplicate) {
  CORBA::PolicyType type = processing_mode;
  EXPECT_FALSE(registry->factory_exists(type));
  EXPECT_EQ(policy_error_of([&] { tag_made(type); }), CORBA::BAD_POLICY_TYPE);
  EXPECT_EQ(policy_error_of([&] { registry->_create_policy(type); }),
            CORBA::BAD_POLICY_TYPE);

  Counting_Policy_Factory *first = add(type, 1);
  EXPECT_TRUE(registry->factory_exists(type));
  EXPECT_EQ(tag_made(type), 1);

  zot_test::expect_raises<CORBA::BAD_INV_ORDER>(0x4F4D0010U,
                                                [&] { add(type, 2); });
  // The refused factory went with its last reference; the first serves on.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(tag_made(type), 1);
  // One call came before the refused duplicate and one after it, so both requests reached the
  // first factory.
  EXPECT_EQ(first->calls, 2);
  // A factory that cannot make an empty policy says so.
  EXPECT_EQ(policy_error_of([&] { registry->_create_policy(type); }),
            CORBA::BAD_POLICY_TYPE);
}

TEST_F(PolicyFactory_Registry, NilFactoryIsRefused) {
  zot_test::expect_raises<CORBA::BAD_PARAM>(0x5A4F0011U, [&] {
    registry->register_policy_factory(processing_mode, nullptr);
  });
  // The exception must leave no empty entry behind under this type.
  CORBA::PolicyType type = processing_mode;
  EXPECT_FALSE(registry->factory_exists(type));
}

TEST_F(PolicyFactory_Registry, GrowsPastItsFirstSixtyFourTypes) {
  // The types run from 1000 to 1064, one more than sixty-four. Each factory's tag is its offset,
  // so an entry lost or swapped while growing shows as a wrong tag below.
  for (CORBA::PolicyType t = 0; t < 65; ++t)
    add(1000 + t, static_cast<int>(t));
  for (CORBA::PolicyType t = 0; t < 65; ++t) {
    CORBA::PolicyType type = 1000 + t;
    EXPECT_TRUE(registry->factory_exists(type));
    EXPECT_EQ(tag_made(type), static_cast<int>(t));
  }
  registry.reset();
  EXPECT_EQ(destroyed, 65);
}

TEST_F(PolicyFactory_Registry, ReleasesEachFactoryOnceWhenItGoes) {
  PortableInterceptor::PolicyFactory_var kept =
      new Counting_Policy_Factory(7, &destroyed);
  registry->register_policy_factory(3, kept.in());
  registry->register_policy_factory(4, kept.in());
  // One reference is held by kept and one by each registration: 1 + 2 = 3. The same factory under
  // two types is therefore released twice, once per entry.
  EXPECT_EQ(kept->_refcount_value(), 3U);
  registry.reset();
  EXPECT_EQ(kept->_refcount_value(), 1U);
  EXPECT_EQ(destroyed, 0);
  kept = PortableInterceptor::PolicyFactory::_nil();
  EXPECT_EQ(destroyed, 1);
}

TEST(ProcessingModePolicy, CopyIsAnIndependentEqualPolicy) {
  PortableInterceptor::ProcessingModePolicy_var p =
      new ZOT_ProcessingModePolicy(PortableInterceptor::LOCAL_ONLY);
  CORBA::Policy_var copy = p->copy();
  // Destroying the original must neither spoil its own value nor reach the copy, which is read
  // only after the original's reference has been dropped.
  p->destroy();
  EXPECT_EQ(p->processing_mode(), PortableInterceptor::LOCAL_ONLY);
  p = PortableInterceptor::ProcessingModePolicy::_nil();
  EXPECT_EQ(copy->policy_type(), processing_mode);
  PortableInterceptor::ProcessingModePolicy_var narrowed =
      PortableInterceptor::ProcessingModePolicy::_narrow(copy.in());
  ASSERT_FALSE(CORBA::is_nil(narrowed.in()));
  EXPECT_EQ(narrowed->processing_mode(), PortableInterceptor::LOCAL_ONLY);
  // Any value is kept as given.
  ZOT_ProcessingModePolicy odd(-3);
  EXPECT_EQ(odd.processing_mode(), -3);
}

} // namespace
