/*
 * Streams a Parameter as its argument, then its mode, stopping at the first failure, and generates
 * the CDR operators of the two list types.
 */
#include "zot/any_typecode/Dynamic.h"

#include "zot/sequences/Sequence_CDR_T.h"

namespace Dynamic {

void Parameter::_zot_any_destructor(void *x) {
  delete static_cast<Parameter *>(x);
}

bool operator<<(ZOT_OutputCDR &strm, const Parameter &x) {
  return (strm << x.argument) && (strm << x.mode);
}

bool operator>>(ZOT_InputCDR &strm, Parameter &x) {
  return (strm >> x.argument) && (strm >> x.mode);
}

ZOT_DEFINE_SEQUENCE_CDR(ParameterList)
ZOT_DEFINE_SEQUENCE_CDR(ExceptionList)

} // namespace Dynamic
