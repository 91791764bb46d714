// An omniORB client of a CORBA::Policy object. omniORB's CORBA::Policy is
// a local pseudo-object without a stub for remote calls, so the attribute
// is read through the dynamic invocation interface.
//
//   omni_policy_client [-ORB options...] <reference>
//
// Prints "policy_type <value>" and exits 0; exits 1 on a CORBA exception
// (its name on standard error).

#include <cstdio>

#include <omniORB4/CORBA.h>

int main(int argc, char **argv) {
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    if (argc < 2) {
      std::fprintf(stderr, "usage: omni_policy_client <reference>\n");
      return 2;
    }
    CORBA::Object_var obj = orb->string_to_object(argv[1]);
    CORBA::Request_var request = obj->_request("_get_policy_type");
    request->set_return_type(CORBA::_tc_ulong);
    request->invoke();
    CORBA::Exception *raised = request->env()->exception();
    if (raised != nullptr) {
      std::fprintf(stderr, "%s\n", raised->_name());
      return 1;
    }
    CORBA::ULong value = 0;
    if (!(request->return_value() >>= value)) {
      std::fprintf(stderr, "no unsigned long returned\n");
      return 1;
    }
    std::printf("policy_type %lu\n", static_cast<unsigned long>(value));
    orb->destroy();
    return 0;
  } catch (const CORBA::Exception &ex) {
    std::fprintf(stderr, "%s\n", ex._name());
    return 1;
  }
}
