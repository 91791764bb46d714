#ifndef QEL_TEST_SUPPORT_TEST_POLICY_H
#define QEL_TEST_SUPPORT_TEST_POLICY_H

// A local policy for the policy tests: any type, value, cache slot and
// scope, and a journal that records every copy and destroy, so a test sees
// what a policy set did with the policies it was given.

#include <memory>
#include <string>
#include <vector>

#include "zot/policies/LocalObject.h"
#include "zot/policies/Policy.h"
#include "zot/types/SystemException.h"

namespace qel_test {

typedef std::vector<std::string> Journal;

class Test_Policy : public virtual CORBA::Policy,
                    public virtual CORBA::LocalObject {
public:
  Test_Policy(CORBA::PolicyType type, int value,
              ZOT_Cached_Policy_Type cached = ZOT_CACHED_POLICY_UNCACHED,
              ZOT_Policy_Scope scope = ZOT_POLICY_DEFAULT_SCOPE,
              std::shared_ptr<Journal> journal = nullptr)
      : type_(type), value_(value), cached_(cached), scope_(scope),
        journal_(std::move(journal)) {}

  CORBA::PolicyType policy_type() override { return type_; }
  CORBA::Policy_ptr copy() override {
    record("copy " + std::to_string(value_));
    if (fail_copies_)
      throw CORBA::NO_RESOURCES();
    return new Test_Policy(type_, value_, cached_, scope_, journal_);
  }
  void destroy() override { record("destroy " + std::to_string(value_)); }
  ZOT_Cached_Policy_Type _zot_cached_type() const override { return cached_; }
  ZOT_Policy_Scope _zot_scope() const override { return scope_; }

  int value() const { return value_; }
  // The next copies raise CORBA::NO_RESOURCES.
  void fail_copies() { fail_copies_ = true; }

private:
  void record(const std::string &what) {
    if (journal_)
      journal_->push_back(what);
  }

  CORBA::PolicyType type_;
  int value_;
  ZOT_Cached_Policy_Type cached_;
  ZOT_Policy_Scope scope_;
  std::shared_ptr<Journal> journal_;
  bool fail_copies_ = false;
};

// The value a policy reference carries (-1 for nil), releasing it.
inline int value_of(CORBA::Policy_ptr p) {
  CORBA::Policy_var holder = p;
  Test_Policy *const t = dynamic_cast<Test_Policy *>(p);
  return t != nullptr ? t->value() : -1;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_TEST_POLICY_H
