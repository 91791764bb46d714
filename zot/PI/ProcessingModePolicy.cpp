/*
 * Holds one processing mode, fixed at construction, and reports it under the processing-mode
 * policy type.
 */
#include "zot/PI/ProcessingModePolicy.h"

#include <new>

#include "zot/types/SystemException.h"

ZOT_ProcessingModePolicy::ZOT_ProcessingModePolicy(
    PortableInterceptor::ProcessingMode mode)
    : mode_(mode) {}

CORBA::PolicyType ZOT_ProcessingModePolicy::policy_type() {
  return PortableInterceptor::PROCESSING_MODE_POLICY_TYPE;
}

CORBA::Policy_ptr ZOT_ProcessingModePolicy::copy() {
  // The copy shares no state with this policy and starts with its own reference, which passes to
  // the caller.
  ZOT_ProcessingModePolicy *const copy =
      new (std::nothrow) ZOT_ProcessingModePolicy(mode_);
  if (copy == nullptr)
    throw CORBA::NO_MEMORY();
  return copy;
}

void ZOT_ProcessingModePolicy::destroy() {}

PortableInterceptor::ProcessingMode
ZOT_ProcessingModePolicy::processing_mode() {
  return mode_;
}
