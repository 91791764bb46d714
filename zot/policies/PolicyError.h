#ifndef ZOT_POLICYERROR_H
#define ZOT_POLICYERROR_H

// The two policy user exceptions: why a policy was refused, and which
// entries of a policy list were.

#include "zot/sequences/Basic_Sequences.h"
#include "zot/standard/Policy_Types.h"
#include "zot/cdr/User_Exception_T.h"

namespace CORBA {

class PolicyError : public ZOT_User_Exception_T<PolicyError> {
public:
  // The reason is set by decoding.
  PolicyError();
  explicit PolicyError(PolicyErrorCode reason);
  PolicyError(const PolicyError &src) = default;
  PolicyError &operator=(const PolicyError &src) = default;
  ~PolicyError() override;

  TypeCode_ptr _zot_type() const override;

  PolicyErrorCode reason = 0;
};

class InvalidPolicies : public ZOT_User_Exception_T<InvalidPolicies> {
public:
  InvalidPolicies();
  explicit InvalidPolicies(const UShortSeq &indices);
  InvalidPolicies(const InvalidPolicies &src) = default;
  InvalidPolicies &operator=(const InvalidPolicies &src) = default;
  ~InvalidPolicies() override;

  TypeCode_ptr _zot_type() const override;

  // Positions, in a policy list, of the policies refused.
  UShortSeq indices;
};

// The repository id, then the member. Extraction reads the member only.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const PolicyError &e);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, PolicyError &e);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const InvalidPolicies &e);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, InvalidPolicies &e);

} // namespace CORBA

#endif // ZOT_POLICYERROR_H
