/*
 * Builds the two policy exceptions, finds their type codes and moves them through CDR streams.
 * Insertion puts the repository id ahead of the member, whereas extraction starts at the member,
 * so whoever decodes must have consumed the id first.
 */
#include "zot/policies/PolicyError.h"

#include "zot/types/AnyTypeCode_Adapter.h"
#include "zot/cdr/InputCDR.h"
#include "zot/types/ORB_Constants.h"
#include "zot/cdr/OutputCDR.h"

namespace CORBA {

PolicyError::PolicyError()
    : ZOT_User_Exception_T(ZOT_CORBA_PREFIX "PolicyError:1.0", "PolicyError") {}

// Delegates so that the id and name are given in one place; reason is then overwritten from its
// initial 0.
PolicyError::PolicyError(PolicyErrorCode r) : PolicyError() {
  reason = r;
}

PolicyError::~PolicyError() = default;

TypeCode_ptr PolicyError::_zot_type() const {
  return ZOT::exception_type(&ZOT_AnyTypeCode_Adapter::_zot_type_PolicyError);
}

InvalidPolicies::InvalidPolicies()
    : ZOT_User_Exception_T(ZOT_CORBA_PREFIX "InvalidPolicies:1.0",
                           "InvalidPolicies") {}

InvalidPolicies::InvalidPolicies(const UShortSeq &i) : InvalidPolicies() {
  indices = i;
}

InvalidPolicies::~InvalidPolicies() = default;

TypeCode_ptr InvalidPolicies::_zot_type() const {
  return ZOT::exception_type(
      &ZOT_AnyTypeCode_Adapter::_zot_type_InvalidPolicies);
}

bool operator<<(ZOT_OutputCDR &strm, const PolicyError &e) {
  return (strm << e._rep_id()) && (strm << e.reason);
}

bool operator>>(ZOT_InputCDR &strm, PolicyError &e) {
  return strm >> e.reason;
}

// The && skips the indices once writing the id has failed.
bool operator<<(ZOT_OutputCDR &strm, const InvalidPolicies &e) {
  return (strm << e._rep_id()) && (strm << e.indices);
}

bool operator>>(ZOT_InputCDR &strm, InvalidPolicies &e) {
  return strm >> e.indices;
}

} // namespace CORBA
