#ifndef ZOT_PI_PROCESSINGMODEPOLICY_H
#define ZOT_PI_PROCESSINGMODEPOLICY_H

// For which invocations a client request interceptor runs: local and
// remote ones, remote ones only or local ones only. Immutable.

#include "zot/policies/LocalObject.h"
#include "zot/PI/PI_Policies.h"

class ZOT_ProcessingModePolicy
    : public PortableInterceptor::ProcessingModePolicy,
      public CORBA::LocalObject {
public:
  // Any value is kept as given.
  explicit ZOT_ProcessingModePolicy(PortableInterceptor::ProcessingMode mode);

  CORBA::PolicyType policy_type() override;
  // An independent equal policy; NO_MEMORY without memory.
  CORBA::Policy_ptr copy() override;
  // Nothing: the policy goes with its last reference.
  void destroy() override;
  PortableInterceptor::ProcessingMode processing_mode() override;

private:
  const PortableInterceptor::ProcessingMode mode_;
};

#endif // ZOT_PI_PROCESSINGMODEPOLICY_H
