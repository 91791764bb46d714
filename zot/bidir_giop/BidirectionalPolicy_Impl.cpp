/*
 * Carries one number fixed at construction and duplicates itself in two layers: clone reports
 * exhausted memory by null and errno, and copy, which calls it, turns that null into an exception.
 */
#include "zot/bidir_giop/BidirectionalPolicy_Impl.h"

#include <cerrno>
#include <new>

#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

ZOT_BidirectionalPolicy::ZOT_BidirectionalPolicy(
    BiDirPolicy::BidirectionalPolicyValue value)
    : value_(value) {}

CORBA::PolicyType ZOT_BidirectionalPolicy::policy_type() {
  return BiDirPolicy::BIDIRECTIONAL_POLICY_TYPE;
}

CORBA::Policy_ptr ZOT_BidirectionalPolicy::copy() {
  ZOT_BidirectionalPolicy *const copy = clone();
  if (copy == nullptr)
    throw CORBA::NO_MEMORY(ZOT::VMCID, CORBA::COMPLETED_NO);
  return copy;
}

void ZOT_BidirectionalPolicy::destroy() {}

ZOT_Cached_Policy_Type ZOT_BidirectionalPolicy::_zot_cached_type() const {
  return ZOT_CACHED_POLICY_BIDIRECTIONAL_GIOP;
}

BiDirPolicy::BidirectionalPolicyValue ZOT_BidirectionalPolicy::value() {
  return value_;
}

ZOT_BidirectionalPolicy *ZOT_BidirectionalPolicy::clone() const {
  // The copy is built from the number alone, so it shares nothing with this policy and may outlive
  // it.
  ZOT_BidirectionalPolicy *const copy =
      new (std::nothrow) ZOT_BidirectionalPolicy(value_);
  if (copy == nullptr)
    errno = ENOMEM;
  return copy;
}
