// A program whose only use of the bidirectional GIOP library is the policy
// type it asks the ORB for: linked with --as-needed, it must still get the
// policy (not PolicyError BAD_POLICY_TYPE from an ORB that never saw the
// library).
#include "zot/any_typecode/Any.h"
#include "zot/orb/ORB.h"
#include "zot/policies/PolicyError.h"

#include <cstdio>

int main(int argc, char *argv[]) {
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  CORBA::Any both;
  both <<= static_cast<CORBA::UShort>(1);
  int result = 0;
  try {
    CORBA::Policy_var policy = orb->create_policy(37, both);
    if (policy->policy_type() != 37)
      result = 1;
  } catch (const CORBA::PolicyError &e) {
    std::fprintf(stderr, "PolicyError %d: the library was dropped\n",
                 static_cast<int>(e.reason));
    result = 1;
  }
  orb->destroy();
  return result;
}
