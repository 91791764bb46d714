#ifndef ZOT_BIDIR_GIOP_BIDIRECTIONALPOLICY_IMPL_H
#define ZOT_BIDIR_GIOP_BIDIRECTIONALPOLICY_IMPL_H

// The bidirectional policy as this ORB makes it: an immutable value,
// cached by policy sets under its own slot.

#include "zot/bidir_giop/BidirectionalPolicy.h"
#include "zot/policies/LocalObject.h"

class ZOT_BidirectionalPolicy : public BiDirPolicy::BidirectionalPolicy,
                                public CORBA::LocalObject {
public:
  // Any value is kept: only BOTH turns anything on.
  explicit ZOT_BidirectionalPolicy(BiDirPolicy::BidirectionalPolicyValue value);

  CORBA::PolicyType policy_type() override;
  // An equal policy; CORBA::NO_MEMORY without memory.
  CORBA::Policy_ptr copy() override;
  // Nothing: the policy goes with its last reference.
  void destroy() override;
  ZOT_Cached_Policy_Type _zot_cached_type() const override;
  BiDirPolicy::BidirectionalPolicyValue value() override;

  // An equal policy, or null with errno ENOMEM.
  ZOT_BidirectionalPolicy *clone() const;

private:
  const BiDirPolicy::BidirectionalPolicyValue value_;
};

#endif // ZOT_BIDIR_GIOP_BIDIRECTIONALPOLICY_IMPL_H
