/*
 * Supplies the type identity of policy factories and of the processing-mode policy, plus a default
 * for making empty policies. Concrete classes derive from these and add the actual creation and
 * the stored mode.
 */
#include "zot/PI/PI_Policies.h"

#include "zot/PI/PI_Ids.h"
#include "zot/policies/PolicyError.h"

namespace PortableInterceptor {

PolicyFactory::PolicyFactory() = default;
PolicyFactory::~PolicyFactory() = default;

// Refuses every type, so a factory that cannot make an empty policy for decoding simply leaves
// this alone, as ZOT_PI_PolicyFactory does.
CORBA::Policy_ptr PolicyFactory::_create_policy(CORBA::PolicyType) {
  throw CORBA::PolicyError(CORBA::BAD_POLICY_TYPE);
}

CORBA::Boolean PolicyFactory::_is_a(const char *id) {
  return ZOT::is_one_of(id, {ZOT_PI_ID("PolicyFactory"), ZOT_LOCAL_OBJECT_IDS});
}

const char *PolicyFactory::_interface_repository_id() const {
  return ZOT_PI_ID("PolicyFactory");
}

// The one id of the module outside the OMG prefix.
#define ZOT_PROCESSING_MODE_POLICY_ID                                          \
  "IDL:PortableInterceptor/ProcessingModePolicy:1.0"

ProcessingModePolicy::ProcessingModePolicy() = default;
ProcessingModePolicy::~ProcessingModePolicy() = default;

// The policy's own id carries no OMG prefix; the form ZOT_PI_ID would build for it is not in this
// list.
CORBA::Boolean ProcessingModePolicy::_is_a(const char *id) {
  return ZOT::is_one_of(id,
                        {ZOT_CORBA_PREFIX "Policy:1.0",
                         ZOT_PROCESSING_MODE_POLICY_ID, ZOT_LOCAL_OBJECT_IDS});
}

const char *ProcessingModePolicy::_interface_repository_id() const {
  return ZOT_PROCESSING_MODE_POLICY_ID;
}

} // namespace PortableInterceptor
