/*
 * Supplies the answers an ORB core gets when a derived class does not override a hook. The query
 * hooks ignore their arguments and return constants, while the two raise hooks throw.
 */
#include "zot/orb/Service_Callbacks.h"

#include "zot/types/SystemException.h"

// Returns without writing the second argument, so a caller may read the chosen profile only after
// a true result.
CORBA::Boolean ZOT_Service_Callbacks::select_profile(const ZOT_MProfile &,
                                                     ZOT_Profile *&) {
  return false;
}

CORBA::Boolean ZOT_Service_Callbacks::object_is_nil(CORBA::Object_ptr) {
  return true;
}

ZOT_Service_Callbacks::Profile_Equivalence
ZOT_Service_Callbacks::is_profile_equivalent(const ZOT_Profile *,
                                             const ZOT_Profile *) {
  return DONT_KNOW;
}

CORBA::ULong ZOT_Service_Callbacks::hash_ft(const ZOT_Profile *, CORBA::ULong) {
  return 0;
}

CORBA::Boolean ZOT_Service_Callbacks::is_permanent_forward_condition(
    const CORBA::Object_ptr, const ZOT_Service_Context &) {
  return false;
}

int ZOT_Service_Callbacks::raise_comm_failure(IOP::ServiceContextList &,
                                              ZOT_Profile *) {
  // Control leaves by the exception, so the int result is never produced. COMPLETED_MAYBE leaves
  // open whether the request ran on the server.
  throw CORBA::COMM_FAILURE(CORBA::SystemException::_zot_minor_code(0x300, 0),
                            CORBA::COMPLETED_MAYBE);
}

int ZOT_Service_Callbacks::raise_transient_failure(IOP::ServiceContextList &,
                                                   ZOT_Profile *) {
  throw CORBA::TRANSIENT(CORBA::SystemException::_zot_minor_code(0x300, 0),
                         CORBA::COMPLETED_MAYBE);
}
