/*
 * Turns the policy list given at registration into the processing mode that runs_for() later
 * tests.
 */
#include "zot/PI/ClientRequestDetails.h"

#include "zot/PI/PI_Policies.h"
#include "zot/types/SystemException.h"

namespace ZOT {

void ClientRequestDetails::apply_policies(const CORBA::PolicyList &policies) {
  bool seen = false;
  for (CORBA::ULong i = 0; i < policies.length(); ++i) {
    CORBA::Policy_ptr const policy = policies[i];
    if (CORBA::is_nil(policy))
      continue;
    // Once one mode has been accepted, another non-nil policy of whatever type is refused; nil
    // entries may stand anywhere in the list.
    if (seen || policy->policy_type() !=
                    PortableInterceptor::PROCESSING_MODE_POLICY_TYPE)
      throw CORBA::INV_POLICY();
    // A policy that claims the type but is none cannot say its mode.
    PortableInterceptor::ProcessingModePolicy_var mode =
        PortableInterceptor::ProcessingModePolicy::_narrow(policy);
    if (CORBA::is_nil(mode.in()))
      throw CORBA::INV_POLICY();
    processing_mode = mode->processing_mode();
    seen = true;
  }
}

} // namespace ZOT
