// libFuzzer target of the CDR encapsulation codec's readers: arbitrary
// octets given to decode, or to decode_value with one of a few TypeCodes.
//
// Input layout:
//   octet 0  bits 0-2: the TypeCode of decode_value (0: decode instead;
//            then long, string, wstring, sequence of long, any, struct
//            Encoding_1_2, alias EncodingFormat); bits 3-4: the codec's
//            GIOP minor version (0, 1, 2; 3 reads as 2)
//   the rest the encapsulation
//
// The only failure either reader may report is FormatMismatch (anything
// else thrown ends the run as a crash). What one reads must encode again,
// unless its value cannot be copied (MARSHAL, as for an indirection) or
// the codec cannot write its type (InvalidTypeForEncoding), and read back
// to the very same octets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/Broker_CDR.h"
#include "zot/any_typecode/Standard_Any.h"
#include "zot/any_typecode/TypeCode_Constants.h"
#include "zot/codec_factory/CDR_Encaps_Codec.h"
#include "zot/codec_factory/Encoding.h"

namespace {

typedef std::unique_ptr<CORBA::OctetSeq> Octets;

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "Codec_Decode_Fuzz: %s\n", what);
  std::abort();
}

CORBA::TypeCode_ptr type_of(unsigned selector) {
  CORBA::TypeCode_ptr const types[] = {nullptr,
                                       CORBA::_tc_long,
                                       CORBA::_tc_string,
                                       CORBA::_tc_wstring,
                                       CORBA::_tc_LongSeq,
                                       CORBA::_tc_any,
                                       IOP::_tc_Encoding_1_2,
                                       IOP::_tc_EncodingFormat};
  return types[selector & 7];
}

// Null when the codec refuses the input; a refusal other than
// FormatMismatch escapes.
CORBA::Any *decoded(IOP::Codec_ptr codec, const CORBA::OctetSeq &in,
                    CORBA::TypeCode_ptr tc) {
  try {
    return tc == nullptr ? codec->decode(in) : codec->decode_value(in, tc);
  } catch (const IOP::Codec::FormatMismatch &) {
    return nullptr;
  }
}

// Null when the value read cannot be written again for a reason that is
// not the reader's fault.
CORBA::OctetSeq *encoded(IOP::Codec_ptr codec, const CORBA::Any &any,
                         bool value_only) {
  try {
    return value_only ? codec->encode_value(any) : codec->encode(any);
  } catch (const CORBA::MARSHAL &) {
    return nullptr;
  } catch (const IOP::Codec::InvalidTypeForEncoding &) {
    return nullptr;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  CORBA::TypeCode_ptr const tc = type_of(data[0]);
  const unsigned minor = (data[0] >> 3) & 3;
  IOP::Codec_var const codec(new ZOT_CDR_Encaps_Codec(
      1, static_cast<CORBA::Octet>(minor == 3 ? 2 : minor), nullptr, nullptr,
      nullptr));
  const CORBA::OctetSeq in =
      qel_test::octet_seq(qel_test::Bytes(data + 1, data + size));

  CORBA::Any_var const first(decoded(codec.in(), in, tc));
  if (first.ptr() == nullptr)
    return 0;
  const bool value_only = tc != nullptr;
  Octets const once(encoded(codec.in(), first.in(), value_only));
  if (once == nullptr)
    return 0;
  CORBA::Any_var const second(decoded(codec.in(), *once, tc));
  if (second.ptr() == nullptr)
    fail("what the codec wrote did not read back");
  Octets const twice(encoded(codec.in(), second.in(), value_only));
  if (twice == nullptr ||
      qel_test::bytes_of(*twice) != qel_test::bytes_of(*once))
    fail("a value changed on its way through the codec");
  return 0;
}
