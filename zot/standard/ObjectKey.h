#ifndef ZOT_OBJECTKEY_H
#define ZOT_OBJECTKEY_H

// An object key: the opaque octets that name one object inside its
// server. It travels in every IIOP profile and in every request header;
// the broker never looks inside. A key read from a stream may share the
// stream's buffer (see the octet sequence).
//
// Its printable form (URL-style references) keeps letters, digits and
// "!$&'()*+,-./:;=?@_~" and writes every other octet as '%' and two
// lower-case hexadecimal digits; reading also takes '\' for '%' and either
// case of digits.

#include "zot/sequences/Unbounded_Octet_Sequence.h"

class ZOT_InputCDR;
class ZOT_OutputCDR;

namespace ZOT {

class ObjectKey : public unbounded_value_sequence<CORBA::Octet> {
public:
  typedef unbounded_value_sequence<CORBA::Octet> BASE;

  ObjectKey() = default;
  explicit ObjectKey(CORBA::ULong maximum) : BASE(maximum) {}
  ObjectKey(CORBA::ULong maximum, CORBA::ULong length, CORBA::Octet *data,
            CORBA::Boolean release = false)
      : BASE(maximum, length, data, release) {}
  // A private copy of any octet sequence (a shared block's octets
  // gathered).
  ObjectKey(const BASE &rhs) : BASE(rhs) {}
  ObjectKey(const ObjectKey &) = default;
  ObjectKey &operator=(const ObjectKey &) = default;

  // Whether `c` stands for itself in the printable form.
  static bool is_legal(CORBA::Octet c);

  // The printable form of `seq`, allocated with CORBA::string_alloc (the
  // caller frees it with CORBA::string_free).
  static void encode_sequence_to_string(char *&str, const BASE &seq);

  // The octets a printable form stands for (a null text: none). An escape
  // that is cut short by the end of the text or whose digits are not
  // hexadecimal raises CORBA::INV_OBJREF; the sequence is then empty.
  static void decode_string_to_sequence(BASE &seq, const char *str);

  // Reads a key for profile decoding: it shares the stream's buffer
  // unless that buffer is not the stream's to share. False when the count
  // cannot be read or exceeds what is left (the key is then unchanged).
  static bool demarshal_key(ObjectKey &key, ZOT_InputCDR &strm);
};

// The count (after the fragmentation offer) and the octets; a key sharing
// a block chain hands the chain over without copying when it may. Returns
// the good bit.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const ObjectKey &key);
// The count and the octets, shared with the stream's buffer when the
// stream's ORB core allows it. False (key unchanged) on failure.
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, ObjectKey &key);

} // namespace ZOT

#endif // ZOT_OBJECTKEY_H
