#ifndef ZOT_CONV_FRAME_H
#define ZOT_CONV_FRAME_H

// The CONV_FRAME module: the code sets a server supports, as carried in
// the code-set component of its object references.

#include "zot/sequences/Basic_Sequences.h"

namespace CONV_FRAME {

typedef CORBA::ULong CodeSetId;

ZOT_DECLARE_SEQUENCE(CodeSetIdSeq, ZOT::unbounded_value_sequence<CodeSetId>)

struct CodeSetComponent {
  CodeSetId native_code_set = 0;
  CodeSetIdSeq conversion_code_sets;
  static void _zot_any_destructor(void *x);
};

struct CodeSetComponentInfo {
  CodeSetComponent ForCharData;
  CodeSetComponent ForWcharData;
  static void _zot_any_destructor(void *x);
};

[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const CodeSetComponent &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, CodeSetComponent &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm,
                              const CodeSetComponentInfo &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, CodeSetComponentInfo &x);

} // namespace CONV_FRAME

#endif // ZOT_CONV_FRAME_H
