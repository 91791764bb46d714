#ifndef ZOT_PI_PI_RAISE_H
#define ZOT_PI_PI_RAISE_H

// The system exceptions the interceptor library raises, all COMPLETED_NO.

#include <cerrno>

#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace PI {

// Minor 0x5A4F000C: the broker's code of ENOMEM.
[[noreturn]] inline void raise_no_memory() {
  throw CORBA::NO_MEMORY(
      CORBA::SystemException::_zot_minor_code(UNKNOWN_LOCATION_CODE, ENOMEM),
      CORBA::COMPLETED_NO);
}

// Standard minor codes: 14 an operation not valid now, 15 a service
// context already there, 16 a policy factory already registered.
[[noreturn]] inline void raise_bad_inv_order(CORBA::ULong omg_minor) {
  throw CORBA::BAD_INV_ORDER(CORBA::OMGVMCID | omg_minor, CORBA::COMPLETED_NO);
}

// Standard minor codes: 26 no such service context, 28 no such component.
[[noreturn]] inline void raise_bad_param(CORBA::ULong omg_minor) {
  throw CORBA::BAD_PARAM(CORBA::OMGVMCID | omg_minor, CORBA::COMPLETED_NO);
}

} // namespace PI
} // namespace ZOT

#endif // ZOT_PI_PI_RAISE_H
