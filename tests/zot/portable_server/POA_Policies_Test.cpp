// The seven POA policy objects, the POA policy set with its validation by
// the default POA validator, and the cached policy values.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Service_Gestalt.h"
#include "support/Log_Capture.h"
#include "support/Test_ORB.h"
#include "support/Test_Policy.h"
#include "support/Test_Service.h"
#include "zot/policies/PolicyFactory_Registry_Adapter.h"
#include "zot/portable_server/Cached_Policies.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POA_Default_Policy_Validator.h"
#include "zot/portable_server/POA_Policies.h"
#include "zot/portable_server/POA_Policy_Set.h"

namespace {

namespace PS = PortableServer;
namespace ZPS = ZOT::Portable_Server;

// What one policy class must answer.
struct Policy_Case {
  std::string name;
  std::function<CORBA::Policy_ptr(CORBA::ULong)> make;
  CORBA::PolicyType type;
  ZOT_Cached_Policy_Type slot;
  CORBA::ULong values;
  std::function<CORBA::ULong(CORBA::Policy_ptr)> value;
};

template <class P, class I>
Policy_Case policy_case(const std::string &name, CORBA::PolicyType type,
                        ZOT_Cached_Policy_Type slot, CORBA::ULong values) {
  return {name,
          [](CORBA::ULong v) -> CORBA::Policy_ptr {
            return new P(static_cast<decltype(std::declval<P &>().value())>(v));
          },
          type,
          slot,
          values,
          [](CORBA::Policy_ptr p) -> CORBA::ULong {
            ZOT_Objref_Var_T<I> narrowed = I::_narrow(p);
            return narrowed.in() != nullptr ? CORBA::ULong(narrowed->value())
                                            : 99U;
          }};
}

std::vector<Policy_Case> policy_cases() {
  return {
      policy_case<ZPS::ThreadPolicy, PS::ThreadPolicy>(
          "thread", 16, ZOT_CACHED_POLICY_THREAD, 2),
      policy_case<ZPS::LifespanPolicy, PS::LifespanPolicy>(
          "lifespan", 17, ZOT_CACHED_POLICY_LIFESPAN, 2),
      policy_case<ZPS::IdUniquenessPolicy, PS::IdUniquenessPolicy>(
          "id uniqueness", 18, ZOT_CACHED_POLICY_ID_UNIQUENESS, 2),
      policy_case<ZPS::IdAssignmentPolicy, PS::IdAssignmentPolicy>(
          "id assignment", 19, ZOT_CACHED_POLICY_ID_ASSIGNMENT, 2),
      policy_case<ZPS::ImplicitActivationPolicy, PS::ImplicitActivationPolicy>(
          "implicit activation", 20, ZOT_CACHED_POLICY_IMPLICIT_ACTIVATION, 2),
      policy_case<ZPS::ServantRetentionPolicy, PS::ServantRetentionPolicy>(
          "servant retention", 21, ZOT_CACHED_POLICY_SERVANT_RETENTION, 2),
      policy_case<ZPS::RequestProcessingPolicy, PS::RequestProcessingPolicy>(
          "request processing", 22, ZOT_CACHED_POLICY_REQUEST_PROCESSING, 3)};
}

TEST(POA_Policy_Objects, AnswerTheirTypeSlotScopeAndValue) {
  for (const Policy_Case &c : policy_cases()) {
    for (CORBA::ULong v = 0; v < c.values; ++v) {
      SCOPED_TRACE(c.name + " " + std::to_string(v));
      CORBA::Policy_var policy = c.make(v);
      EXPECT_EQ(c.type, policy->policy_type());
      EXPECT_EQ(c.slot, policy->_zot_cached_type());
      EXPECT_EQ(ZOT_POLICY_POA_SCOPE, policy->_zot_scope());
      EXPECT_EQ(v, c.value(policy.in()));
      ZOT_OutputCDR out;
      EXPECT_FALSE(policy->marshal(out));

      CORBA::Policy_var copy = policy->copy();
      EXPECT_NE(policy.in(), copy.in());
      EXPECT_EQ(c.type, copy->policy_type());
      EXPECT_EQ(v, c.value(copy.in()));
      EXPECT_EQ(1U, copy->_refcount_value());

      policy->destroy();
      EXPECT_EQ(v, c.value(policy.in()));
      EXPECT_EQ(1U, policy->_refcount_value());
    }
  }
}

// A policy factory registry that knows the types a test gives it.
std::set<CORBA::PolicyType> &registered_types() {
  static std::set<CORBA::PolicyType> types;
  return types;
}

class Test_Registry : public ZOT::PolicyFactory_Registry_Adapter {
public:
  void register_policy_factory(CORBA::PolicyType,
                               PortableInterceptor::PolicyFactory *) override {}
  CORBA::Policy_ptr create_policy(CORBA::PolicyType,
                                  const CORBA::Any &) override {
    return nullptr;
  }
  CORBA::Policy_ptr _create_policy(CORBA::PolicyType) override {
    return nullptr;
  }
  bool factory_exists(CORBA::PolicyType &type) const override {
    return registered_types().count(type) != 0;
  }
};

class Test_Registry_Factory : public ZOT_PolicyFactory_Registry_Factory {
public:
  ZOT::PolicyFactory_Registry_Adapter *create() override {
    return new Test_Registry;
  }
};

QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> with_registry() {
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt =
      new QEL_Service_Gestalt(16, true, true);
  gestalt->process_directive(
      zot_test::service_descriptor<Test_Registry_Factory>(
          "PolicyFactory_Loader"),
      true);
  return gestalt;
}

struct Override {
  CORBA::PolicyType type;
  CORBA::ULong value;
};

class POA_Policy_Validation : public ::testing::Test {
protected:
  void SetUp() override { registered_types().clear(); }

  // The default POA set with `overrides` applied, as the adapter makes it.
  std::unique_ptr<ZOT_POA_Policy_Set>
  set_of(const std::vector<Override> &overrides) {
    std::unique_ptr<ZOT_POA_Policy_Set> set(new ZOT_POA_Policy_Set);
    const std::vector<Policy_Case> cases = policy_cases();
    const CORBA::ULong defaults[] = {0, 0, 0, 1, 1, 0, 0};
    for (size_t i = 0; i < cases.size(); ++i) {
      CORBA::ULong value = defaults[i];
      for (const Override &o : overrides)
        if (o.type == cases[i].type)
          value = o.value;
      CORBA::Policy_var policy = cases[i].make(value);
      set->policies().set_policy(policy.in());
    }
    return set;
  }

  // Whether the set is accepted; a refusal must be InvalidPolicy with
  // index 0 and leave the set as it was.
  bool accepted(ZOT_POA_Policy_Set &set) {
    const CORBA::ULong count = set.policies().num_policies();
    ZOT_POA_Default_Policy_Validator validator(orb_.core());
    try {
      set.validate_policies(validator, orb_.core());
      return true;
    } catch (const PS::POA::InvalidPolicy &e) {
      EXPECT_EQ(0, e.index);
      EXPECT_EQ(count, set.policies().num_policies());
      return false;
    }
  }

  zot_test::Test_ORB orb_{"poa_policy_validation", with_registry()};
};

TEST_F(POA_Policy_Validation, RulesRefuseIllegalCombinations) {
  struct Row {
    const char *what;
    std::vector<Override> overrides;
    bool accepted;
  };
  const Row rows[] = {
      {"defaults", {}, true},
      {"NON_RETAIN with USE_ACTIVE_OBJECT_MAP_ONLY",
       {{21, PS::NON_RETAIN}},
       false},
      {"NON_RETAIN with USE_SERVANT_MANAGER",
       {{21, PS::NON_RETAIN}, {22, PS::USE_SERVANT_MANAGER}},
       true},
      {"NON_RETAIN with USE_DEFAULT_SERVANT and MULTIPLE_ID",
       {{21, PS::NON_RETAIN}, {22, PS::USE_DEFAULT_SERVANT}, {18, 1}},
       true},
      {"USE_DEFAULT_SERVANT with UNIQUE_ID",
       {{22, PS::USE_DEFAULT_SERVANT}},
       false},
      {"USE_DEFAULT_SERVANT with MULTIPLE_ID",
       {{22, PS::USE_DEFAULT_SERVANT}, {18, PS::MULTIPLE_ID}},
       true},
      {"NON_RETAIN, USE_DEFAULT_SERVANT with UNIQUE_ID",
       {{21, PS::NON_RETAIN}, {22, PS::USE_DEFAULT_SERVANT}},
       false},
      {"USE_SERVANT_MANAGER with RETAIN",
       {{22, PS::USE_SERVANT_MANAGER}},
       true},
      {"IMPLICIT_ACTIVATION with USER_ID",
       {{20, PS::IMPLICIT_ACTIVATION}, {19, PS::USER_ID}},
       false},
      {"IMPLICIT_ACTIVATION with SYSTEM_ID and RETAIN",
       {{20, PS::IMPLICIT_ACTIVATION}},
       true},
      {"IMPLICIT_ACTIVATION with NON_RETAIN",
       {{20, PS::IMPLICIT_ACTIVATION},
        {21, PS::NON_RETAIN},
        {22, PS::USE_SERVANT_MANAGER}},
       false},
      {"a retention number outside the enumerators with the map only",
       {{21, 7}},
       false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<ZOT_POA_Policy_Set> set = set_of(row.overrides);
    EXPECT_EQ(row.accepted, accepted(*set));
  }
}

TEST_F(POA_Policy_Validation, OtherTypesOnlyWithARegisteredFactory) {
  std::unique_ptr<ZOT_POA_Policy_Set> set = set_of({});
  CORBA::Policy_var foreign = new qel_test::Test_Policy(
      23, 1, ZOT_CACHED_POLICY_UNCACHED, ZOT_POLICY_POA_SCOPE);
  set->policies().set_policy(foreign.in());
  EXPECT_FALSE(accepted(*set));
  registered_types().insert(24);
  EXPECT_FALSE(accepted(*set));
  registered_types().insert(23);
  EXPECT_TRUE(accepted(*set));
}

TEST_F(POA_Policy_Validation, SetWithoutThePoaPoliciesGetsTheirDefaults) {
  ZOT_POA_Policy_Set empty;
  EXPECT_TRUE(accepted(empty));
  ZOT_POA_Policy_Set only_non_retain;
  CORBA::Policy_var policy = new ZPS::ServantRetentionPolicy(PS::NON_RETAIN);
  only_non_retain.policies().set_policy(policy.in());
  EXPECT_FALSE(accepted(only_non_retain));
}

TEST(POA_Policy_Validator, WithoutARegistryOtherTypesAreIllegal) {
  // No "PolicyFactory_Loader" service, and its library's directive fails
  // or yields a registry without a factory for the type.
  qel_test::Quiet_Log quiet;
  zot_test::Test_ORB orb("poa_policy_no_registry");
  ZOT_POA_Default_Policy_Validator validator(orb.core());
  EXPECT_FALSE(validator.legal_policy(23));
  EXPECT_FALSE(validator.legal_policy(15));
  for (CORBA::PolicyType type = 16; type <= 22; ++type)
    EXPECT_TRUE(validator.legal_policy(type)) << type;
}

TEST(Cached_Policies, StartWithTheDefaultPoaPolicies) {
  const ZPS::Cached_Policies cached;
  EXPECT_EQ(PS::ORB_CTRL_MODEL, cached.thread());
  EXPECT_EQ(PS::TRANSIENT, cached.lifespan());
  EXPECT_EQ(PS::UNIQUE_ID, cached.id_uniqueness());
  EXPECT_EQ(PS::SYSTEM_ID, cached.id_assignment());
  EXPECT_EQ(PS::NO_IMPLICIT_ACTIVATION, cached.implicit_activation());
  EXPECT_EQ(PS::RETAIN, cached.servant_retention());
  EXPECT_EQ(PS::USE_ACTIVE_OBJECT_MAP_ONLY, cached.request_processing());
  EXPECT_EQ(ZPS::Cached_Policies::NOT_SPECIFIED, cached.priority_model());
  EXPECT_EQ(-1, cached.server_priority());
  EXPECT_EQ(ZPS::Cached_Policies::NO_NETWORK_PRIORITY,
            cached.network_priority_model());
  EXPECT_EQ(0, cached.request_dscp());
  EXPECT_EQ(0, cached.reply_dscp());
}

TEST(Cached_Policies, UpdateTakesTheSevenAndNothingElse) {
  ZOT_POA_Policy_Set set;
  const std::vector<Policy_Case> cases = policy_cases();
  // Every non-default value, and one policy of another kind between.
  const CORBA::ULong values[] = {1, 1, 1, 0, 0, 1, 2};
  for (size_t i = 0; i < cases.size(); ++i) {
    CORBA::Policy_var policy = cases[i].make(values[i]);
    set.policies().set_policy(policy.in());
    if (i == 3) {
      CORBA::Policy_var foreign = new qel_test::Test_Policy(
          23, 5, ZOT_CACHED_POLICY_UNCACHED, ZOT_POLICY_POA_SCOPE);
      set.policies().set_policy(foreign.in());
    }
  }
  // A later policy of a type replaces the earlier one.
  CORBA::Policy_var earlier = new ZPS::ThreadPolicy(PS::ORB_CTRL_MODEL);
  set.policies().set_policy(earlier.in());
  CORBA::Policy_var later = new ZPS::ThreadPolicy(PS::SINGLE_THREAD_MODEL);
  set.policies().set_policy(later.in());

  ZPS::Cached_Policies cached;
  cached.server_priority(7);
  cached.request_dscp(3);
  cached.update(set);
  EXPECT_EQ(PS::SINGLE_THREAD_MODEL, cached.thread());
  EXPECT_EQ(PS::PERSISTENT, cached.lifespan());
  EXPECT_EQ(PS::MULTIPLE_ID, cached.id_uniqueness());
  EXPECT_EQ(PS::USER_ID, cached.id_assignment());
  EXPECT_EQ(PS::IMPLICIT_ACTIVATION, cached.implicit_activation());
  EXPECT_EQ(PS::NON_RETAIN, cached.servant_retention());
  EXPECT_EQ(PS::USE_SERVANT_MANAGER, cached.request_processing());
  EXPECT_EQ(7, cached.server_priority());
  EXPECT_EQ(3, cached.request_dscp());
  EXPECT_EQ(ZPS::Cached_Policies::NOT_SPECIFIED, cached.priority_model());

  // One policy at a time: the last one given wins, others change nothing.
  cached.update_policy(earlier.in());
  EXPECT_EQ(PS::ORB_CTRL_MODEL, cached.thread());
  CORBA::Policy_var foreign = new qel_test::Test_Policy(16, 1);
  cached.update_policy(foreign.in());
  cached.update_policy(nullptr);
  EXPECT_EQ(PS::ORB_CTRL_MODEL, cached.thread());
  EXPECT_EQ(1U, earlier->_refcount_value());
}

TEST(POA_Policy_Set, ClientExposedPoliciesAreAppendedAsCopies) {
  ZOT_POA_Policy_Set set;
  for (const Policy_Case &c : policy_cases()) {
    CORBA::Policy_var policy = c.make(0);
    set.policies().set_policy(policy.in());
  }
  CORBA::PolicyList list(2);
  list.length(1);
  list[0] = new qel_test::Test_Policy(40, 1);
  set.add_client_exposed_fixed_policies(&list);
  EXPECT_EQ(1U, list.length());

  CORBA::Policy_var exposed = new qel_test::Test_Policy(
      41, 2, ZOT_CACHED_POLICY_UNCACHED,
      static_cast<ZOT_Policy_Scope>(ZOT_POLICY_POA_SCOPE |
                                    ZOT_POLICY_CLIENT_EXPOSED));
  set.policies().set_policy(exposed.in());
  set.add_client_exposed_fixed_policies(&list);
  ASSERT_EQ(2U, list.length());
  EXPECT_EQ(1, qel_test::value_of(CORBA::Policy::_duplicate(list[0])));
  EXPECT_EQ(41U, list[1]->policy_type());
  EXPECT_NE(exposed.in(), list[1]);

  ZOT_POA_Policy_Set copy(set);
  EXPECT_EQ(set.policies().num_policies(), copy.policies().num_policies());
}

} // namespace
