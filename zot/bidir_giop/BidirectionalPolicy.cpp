/*
 * Answers type questions about the policy interface by comparing repository ids with a fixed list.
 */
#include "zot/bidir_giop/BidirectionalPolicy.h"

#include "zot/types/ORB_Constants.h"

// Adjacent literals join at compile time, so the prefix must expand to a string literal, not a
// variable.
#define ZOT_BIDIR_POLICY_ID ZOT_OMG_PREFIX "BiDirPolicy/BidirectionalPolicy:1.0"

namespace BiDirPolicy {

BidirectionalPolicy::BidirectionalPolicy() = default;
BidirectionalPolicy::~BidirectionalPolicy() = default;

CORBA::Boolean BidirectionalPolicy::_is_a(const char *id) {
  return ZOT::is_one_of(id, {ZOT_CORBA_PREFIX "Policy:1.0", ZOT_BIDIR_POLICY_ID,
                             ZOT_CORBA_PREFIX "LocalObject:1.0",
                             ZOT_CORBA_PREFIX "Object:1.0"});
}

const char *BidirectionalPolicy::_interface_repository_id() const {
  return ZOT_BIDIR_POLICY_ID;
}

} // namespace BiDirPolicy
