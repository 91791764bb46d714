#ifndef QEL_TEST_SUPPORT_COUNTING_POLICY_FACTORY_H
#define QEL_TEST_SUPPORT_COUNTING_POLICY_FACTORY_H

// A policy factory that makes test policies of the asked type, numbered by
// its `tag`, and counts its calls and its own destruction, so a test sees
// which factory a registry reached and when it let the factory go.

#include "support/Test_Policy.h"
#include "zot/PI/PI_Policies.h"

namespace zot_test {

class Counting_Policy_Factory : public PortableInterceptor::PolicyFactory,
                                public CORBA::LocalObject {
public:
  Counting_Policy_Factory(int tag, int *destroyed)
      : tag_(tag), destroyed_(destroyed) {}
  ~Counting_Policy_Factory() override {
    if (destroyed_ != nullptr)
      ++*destroyed_;
  }

  CORBA::Policy_ptr create_policy(CORBA::PolicyType type,
                                  const CORBA::Any &) override {
    ++calls;
    return new qel_test::Test_Policy(type, tag_);
  }

  int calls = 0;

private:
  const int tag_;
  int *const destroyed_;
};

} // namespace zot_test

#endif // QEL_TEST_SUPPORT_COUNTING_POLICY_FACTORY_H
