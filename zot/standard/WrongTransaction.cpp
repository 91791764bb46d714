/*
 * Gives the exception its repository id, name and type code, and marshals it as the id alone.
 */
#include "zot/standard/WrongTransaction.h"

#include "zot/types/AnyTypeCode_Adapter.h"
#include "zot/types/ORB_Constants.h"
#include "zot/cdr/OutputCDR.h"

namespace CORBA {

WrongTransaction::WrongTransaction()
    : ZOT_User_Exception_T(ZOT_CORBA_PREFIX "WrongTransaction:1.0",
                           "WrongTransaction") {}

WrongTransaction::~WrongTransaction() = default;

TypeCode_ptr WrongTransaction::_zot_type() const {
  return ZOT::exception_type(
      &ZOT_AnyTypeCode_Adapter::_zot_type_WrongTransaction);
}

// Writing the id is the whole encoding, since there are no members to follow it.
bool operator<<(ZOT_OutputCDR &strm, const WrongTransaction &e) {
  return strm << e._rep_id();
}

// With nothing to read, extraction cannot fail.
bool operator>>(ZOT_InputCDR &, WrongTransaction &) {
  return true;
}

} // namespace CORBA
