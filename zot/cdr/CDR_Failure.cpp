/*
 * Turns an errno value into a thrown CORBA exception; every case throws, so none falls into the
 * next.
 */
#include "zot/cdr/CDR_Failure.h"

#include <cerrno>

#include "zot/types/ORB_Constants.h"

namespace ZOT {

void raise_cdr_failure(int error_num, CDR_Side side, CORBA::ULong einval_minor,
                       CORBA::CompletionStatus completed) {
  switch (error_num) {
  case EINVAL:
    throw CORBA::MARSHAL(einval_minor, completed);
  case ERANGE:
    throw CORBA::DATA_CONVERSION(CORBA::OMGVMCID | 1, completed);
  case EACCES:
    // Only EACCES looks at the side; a client passes this test and gets INV_OBJREF below.
    if (side == CDR_Side::SERVER)
      throw CORBA::BAD_PARAM(CORBA::OMGVMCID | 23, completed);
    throw CORBA::INV_OBJREF(CORBA::OMGVMCID | 2, completed);
  default:
    throw CORBA::MARSHAL(0, completed);
  }
}

} // namespace ZOT
