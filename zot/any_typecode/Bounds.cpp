/*
 * Gives the Bounds exception its repository id, name and TypeCode, and streams it as that id
 * alone, since it has no members.
 */
#include "zot/any_typecode/Bounds.h"

#include "zot/types/ORB_Constants.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/any_typecode/Standard_TypeCodes.h"

namespace CORBA {

Bounds::Bounds()
    : ZOT_User_Exception_T(ZOT_CORBA_PREFIX "Bounds:1.0", "Bounds") {}

Bounds::~Bounds() = default;

TypeCode_ptr Bounds::_zot_type() const {
  return _tc_Bounds;
}

bool operator<<(ZOT_OutputCDR &strm, const Bounds &e) {
  return strm << e._rep_id();
}

bool operator>>(ZOT_InputCDR &, Bounds &) {
  return true;
}

} // namespace CORBA
