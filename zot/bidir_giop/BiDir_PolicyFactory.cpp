/*
 * Makes the policy from a type and an Any, testing the type first: a wrong type with a wrong value
 * is reported as BAD_POLICY_TYPE.
 */
#include "zot/bidir_giop/BiDir_PolicyFactory.h"

#include <cerrno>
#include <new>

#include "zot/any_typecode/Any.h"
#include "zot/bidir_giop/BidirectionalPolicy_Impl.h"
#include "zot/policies/PolicyError.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

CORBA::Policy_ptr
ZOT_BiDir_PolicyFactory::create_policy(CORBA::PolicyType type,
                                       const CORBA::Any &value) {
  if (type != BiDirPolicy::BIDIRECTIONAL_POLICY_TYPE)
    throw CORBA::PolicyError(CORBA::BAD_POLICY_TYPE);
  CORBA::UShort mode = 0;
  if (!(value >>= mode))
    throw CORBA::PolicyError(CORBA::BAD_POLICY_VALUE);
  ZOT_BidirectionalPolicy *const made =
      new (std::nothrow) ZOT_BidirectionalPolicy(mode);
  // The nothrow new gives null where a plain one would throw std::bad_alloc, so callers see a
  // CORBA exception.
  if (made == nullptr)
    throw CORBA::NO_MEMORY(ZOT::VMCID | ENOMEM, CORBA::COMPLETED_NO);
  return made;
}
