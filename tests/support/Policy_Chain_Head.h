#ifndef ZOT_TEST_SUPPORT_POLICY_CHAIN_HEAD_H
#define ZOT_TEST_SUPPORT_POLICY_CHAIN_HEAD_H

// The head of a validator chain as an object adapter holds one: it takes
// no policy itself, so what a chain accepts is what was loaded behind it
// (ZOT_ORB_Core::load_policy_validators).

#include "zot/policies/Policy_Validator.h"

namespace zot_test {

class Policy_Chain_Head : public ZOT_Policy_Validator {
public:
  using ZOT_Policy_Validator::ZOT_Policy_Validator;

protected:
  void validate_impl(ZOT_Policy_Set &) override {}
  void merge_policies_impl(ZOT_Policy_Set &) override {}
  CORBA::Boolean legal_policy_impl(CORBA::PolicyType) override { return false; }
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_POLICY_CHAIN_HEAD_H
