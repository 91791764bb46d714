#ifndef ZOT_PI_CLIENTREQUESTDETAILS_H
#define ZOT_PI_CLIENTREQUESTDETAILS_H

// What a client interceptor was registered with: for which invocations it
// runs.

#include "zot/PI/PI_Types.h"
#include "zot/policies/Policy.h"

namespace ZOT {

class ClientRequestDetails {
public:
  // Takes the one processing-mode policy of `policies` (nil entries
  // skipped; none: local and remote). INV_POLICY for a policy of another
  // type, a second processing-mode policy, or one that only claims the
  // type.
  void apply_policies(const CORBA::PolicyList &policies);

  // Whether the interceptor runs for a remote or a collocated invocation.
  bool runs_for(bool remote_request) const {
    return remote_request
               ? processing_mode <= PortableInterceptor::REMOTE_ONLY
               : processing_mode == PortableInterceptor::LOCAL_AND_REMOTE ||
                     processing_mode == PortableInterceptor::LOCAL_ONLY;
  }

  PortableInterceptor::ProcessingMode processing_mode =
      PortableInterceptor::LOCAL_AND_REMOTE;
};

} // namespace ZOT

#endif // ZOT_PI_CLIENTREQUESTDETAILS_H
