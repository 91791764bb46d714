// The CDR form of a system exception. It sits with the broker's streams,
// which raise system exceptions themselves, so that the exception classes
// need not know the streams.

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace CORBA {

void SystemException::_zot_encode(ZOT_OutputCDR &cdr) const {
  if (!cdr.write_string(_rep_id()) || !cdr.write_ulong(minor_) ||
      !cdr.write_ulong(static_cast<ULong>(completed_)))
    throw CORBA::MARSHAL();
}

void SystemException::_zot_decode(ZOT_InputCDR &cdr) {
  ULong code = 0;
  if (!cdr.read_ulong(code))
    throw CORBA::MARSHAL();
  minor_ = code;
  ULong completion = 0;
  if (!cdr.read_ulong(completion))
    throw CORBA::MARSHAL();
  if (completion > COMPLETED_MAYBE)
    // Whether the request ran, the exception cannot say: it is none of
    // its class but UNKNOWN, "non-standard system exception", as omniORB
    // has it; only COMPLETED_MAYBE claims nothing.
    throw CORBA::UNKNOWN(OMGVMCID | 2, COMPLETED_MAYBE);
  completed_ = static_cast<CompletionStatus>(completion);
}

} // namespace CORBA
