#ifndef ZOT_CODEC_FACTORY_ENCODING_H
#define ZOT_CODEC_FACTORY_ENCODING_H

// Which encapsulation a codec writes: the format (0, the CDR encapsulation)
// and its GIOP version, and, for the form with code sets, the char and
// wchar code sets of its strings.

#include "zot/types/Basic_Types.h"
#include "zot/standard/CONV_FRAME.h"
#include "zot/any_typecode/Any_Value_Operators.h"

class ZOT_InputCDR;
class ZOT_OutputCDR;

namespace CORBA {
class Any;
class TypeCode;
typedef TypeCode *TypeCode_ptr;
} // namespace CORBA

namespace IOP {

typedef CORBA::Short EncodingFormat;
constexpr EncodingFormat ENCODING_CDR_ENCAPS = 0;

struct Encoding {
  EncodingFormat format = 0;
  CORBA::Octet major_version = 0;
  CORBA::Octet minor_version = 0;
  static void _zot_any_destructor(void *x);
};

struct Encoding_1_2 {
  EncodingFormat format = 0;
  CORBA::Octet major_version = 0;
  CORBA::Octet minor_version = 0;
  CONV_FRAME::CodeSetId char_codeset = 0;
  CONV_FRAME::CodeSetId wchar_codeset = 0;
  static void _zot_any_destructor(void *x);
};

extern CORBA::TypeCode_ptr const _tc_EncodingFormat;
extern CORBA::TypeCode_ptr const _tc_Encoding;
extern CORBA::TypeCode_ptr const _tc_Encoding_1_2;

// The fields in order with their CDR types; false at the first failure.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const Encoding &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, Encoding &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const Encoding_1_2 &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, Encoding_1_2 &x);

} // namespace IOP

// The value set (see Any_Value_Operators.h).
ZOT_DECLARE_ANY_VALUE_OPERATORS(IOP, Encoding)
ZOT_DECLARE_ANY_VALUE_OPERATORS(IOP, Encoding_1_2)

#endif // ZOT_CODEC_FACTORY_ENCODING_H
