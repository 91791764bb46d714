/*
 * Turns a policy type and an Any into a processing-mode policy. The type is checked before the
 * value, so a request wrong in both fails with BAD_POLICY_TYPE.
 */
#include "zot/PI/PI_PolicyFactory.h"

#include <new>

#include "zot/any_typecode/Any.h"
#include "zot/policies/PolicyError.h"
#include "zot/PI/ProcessingModePolicy.h"
#include "zot/standard/Policy_Types.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

CORBA::Policy_ptr ZOT_PI_PolicyFactory::create_policy(CORBA::PolicyType type,
                                                      const CORBA::Any &value) {
  if (type != PortableInterceptor::PROCESSING_MODE_POLICY_TYPE)
    throw CORBA::PolicyError(CORBA::BAD_POLICY_TYPE);
  PortableInterceptor::ProcessingMode mode = 0;
  // Extraction goes by type: ProcessingMode is a CORBA short, so a short 1 gives REMOTE_ONLY,
  // while a long 1 is refused.
  if (!(value >>= mode))
    throw CORBA::PolicyError(CORBA::BAD_POLICY_VALUE);
  CORBA::Policy_ptr const policy =
      new (std::nothrow) ZOT_ProcessingModePolicy(mode);
  if (policy == nullptr)
    throw CORBA::NO_MEMORY(ZOT::VMCID, CORBA::COMPLETED_NO);
  return policy;
}
