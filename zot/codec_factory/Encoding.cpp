/*
 * Moves the two encoding structs to and from CDR streams and lets an Any hold them. The order of
 * the fields here must agree with the member table in TypeCodes.cpp, which describes the same
 * layout.
 */
#include "zot/codec_factory/Encoding.h"

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/any_typecode/Any_Dual_Impl_T.h"
#include "zot/codec_factory/CodecFactory_Loader.h"

namespace IOP {

// The Any keeps its value as void*, and the cast restores the type that delete needs.
void Encoding::_zot_any_destructor(void *x) {
  delete static_cast<Encoding *>(x);
}

void Encoding_1_2::_zot_any_destructor(void *x) {
  delete static_cast<Encoding_1_2 *>(x);
}

bool operator<<(ZOT_OutputCDR &strm, const Encoding &x) {
  return (strm << x.format) && (strm << x.major_version) &&
         (strm << x.minor_version);
}

bool operator>>(ZOT_InputCDR &strm, Encoding &x) {
  return (strm >> x.format) && (strm >> x.major_version) &&
         (strm >> x.minor_version);
}

// From a 4-aligned start the fields take octets 0-1, 2, 3, 4-7 and 8-11, so no padding arises.
bool operator<<(ZOT_OutputCDR &strm, const Encoding_1_2 &x) {
  return (strm << x.format) && (strm << x.major_version) &&
         (strm << x.minor_version) && (strm << x.char_codeset) &&
         (strm << x.wchar_codeset);
}

// A failure part way leaves the fields already read overwritten in x.
bool operator>>(ZOT_InputCDR &strm, Encoding_1_2 &x) {
  return (strm >> x.format) && (strm >> x.major_version) &&
         (strm >> x.minor_version) && (strm >> x.char_codeset) &&
         (strm >> x.wchar_codeset);
}

} // namespace IOP

ZOT_DEFINE_ANY_VALUE_OPERATORS(IOP, Encoding)
ZOT_DEFINE_ANY_VALUE_OPERATORS(IOP, Encoding_1_2)

// Any unit of the library registers the loader.
namespace {
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
} // namespace
