#ifndef ZOT_POLICY_VALIDATOR_H
#define ZOT_POLICY_VALIDATOR_H

// A chain of validators through which the object adapter and optional
// libraries check a set of policies, complete it, and say which policy
// types they accept. Each validator owns the rest of the chain behind it.
// The chain has no lock of its own.

#include "zot/standard/Policy_Types.h"

class ZOT_ORB_Core;
class ZOT_Policy_Set;

class ZOT_Policy_Validator {
public:
  explicit ZOT_Policy_Validator(ZOT_ORB_Core &orb_core);
  // Destroys every validator linked behind this one.
  virtual ~ZOT_Policy_Validator();

  ZOT_Policy_Validator(const ZOT_Policy_Validator &) = delete;
  ZOT_Policy_Validator &operator=(const ZOT_Policy_Validator &) = delete;

  ZOT_ORB_Core &orb_core() const { return orb_core_; }

  // Appends `validator` (and what is linked behind it) to the chain, which
  // takes it over. This validator itself, one already in the chain, or one
  // whose own chain leads back here is skipped: the chain never becomes
  // circular.
  void add_validator(ZOT_Policy_Validator *validator);

  // validate_impl (merge_policies_impl) of each validator in chain order;
  // an exception stops the walk and reaches the caller.
  void validate(ZOT_Policy_Set &policies);
  void merge_policies(ZOT_Policy_Set &policies);
  // True when some validator of the chain accepts the type.
  CORBA::Boolean legal_policy(CORBA::PolicyType type);
  // The first validator of the chain that is a T, or null: a library adds
  // its validator to a chain once.
  template <class T> T *find() {
    for (ZOT_Policy_Validator *v = this; v != nullptr; v = v->next_)
      if (T *const found = dynamic_cast<T *>(v))
        return found;
    return nullptr;
  }

protected:
  virtual void validate_impl(ZOT_Policy_Set &policies) = 0;
  virtual void merge_policies_impl(ZOT_Policy_Set &policies) = 0;
  virtual CORBA::Boolean legal_policy_impl(CORBA::PolicyType type) = 0;

private:
  ZOT_ORB_Core &orb_core_;
  ZOT_Policy_Validator *next_ = nullptr;
};

#endif // ZOT_POLICY_VALIDATOR_H
