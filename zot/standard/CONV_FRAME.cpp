/*
 * Moves code-set descriptions to and from CDR in a fixed order, ForCharData before ForWcharData
 * and the native set before the conversion list, so each writer and its reader must change
 * together. A failed read stops there and can leave the object partly filled.
 */
#include "zot/standard/CONV_FRAME.h"

#include "zot/sequences/Sequence_CDR_T.h"

namespace CONV_FRAME {

void CodeSetComponent::_zot_any_destructor(void *x) {
  delete static_cast<CodeSetComponent *>(x);
}
void CodeSetComponentInfo::_zot_any_destructor(void *x) {
  delete static_cast<CodeSetComponentInfo *>(x);
}

bool operator<<(ZOT_OutputCDR &strm, const CodeSetComponent &x) {
  return (strm << x.native_code_set) && (strm << x.conversion_code_sets);
}
bool operator>>(ZOT_InputCDR &strm, CodeSetComponent &x) {
  return (strm >> x.native_code_set) && (strm >> x.conversion_code_sets);
}

bool operator<<(ZOT_OutputCDR &strm, const CodeSetComponentInfo &x) {
  return (strm << x.ForCharData) && (strm << x.ForWcharData);
}
bool operator>>(ZOT_InputCDR &strm, CodeSetComponentInfo &x) {
  return (strm >> x.ForCharData) && (strm >> x.ForWcharData);
}

ZOT_DEFINE_SEQUENCE_CDR(CodeSetIdSeq)

} // namespace CONV_FRAME
