/*
 * The default hooks decline to choose a profile and throw on failure, so the int results matter
 * only to overrides.
 */
#include "zot/Service_Callbacks.h"

#include "zot/SystemException.h"

CORBA::Boolean ZOT_Service_Callbacks::select_profile(const ZOT_MProfile &,
                                                     ZOT_Profile *&) {
  // The chosen profile is left untouched, so callers must test the result first.
  return false;
}

int ZOT_Service_Callbacks::raise_comm_failure(IOP::ServiceContextList &,
                                              ZOT_Profile *) {
  // COMPLETED_MAYBE, since nothing here shows whether the request was carried out.
  throw CORBA::COMM_FAILURE(CORBA::SystemException::_zot_minor_code(0x300, 0),
                            CORBA::COMPLETED_MAYBE);
}

int ZOT_Service_Callbacks::raise_transient_failure(IOP::ServiceContextList &,
                                                   ZOT_Profile *) {
  throw CORBA::TRANSIENT(CORBA::SystemException::_zot_minor_code(0x300, 0),
                         CORBA::COMPLETED_MAYBE);
}
