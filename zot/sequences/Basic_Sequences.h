/*
 * Declares the sequences by pairing a name with a storage template: strings use the string
 * sequence, other elements the value sequence. OctetSeq is written out as a class to add a
 * constructor over a message block, and its other constructors build on the same base.
 */
#ifndef ZOT_BASIC_SEQUENCES_H
#define ZOT_BASIC_SEQUENCES_H

// The sequences of basic types of the CORBA module.

#include "qel/Message_Block.h"
#include "zot/sequences/Sequence_Definition.h"
#include "zot/sequences/Unbounded_Basic_String_Sequence_T.h"
#include "zot/sequences/Unbounded_Value_Sequence_T.h"

namespace CORBA {

ZOT_DECLARE_SEQUENCE(BooleanSeq, ZOT::unbounded_value_sequence<Boolean>)
ZOT_DECLARE_SEQUENCE(CharSeq, ZOT::unbounded_value_sequence<Char>)
ZOT_DECLARE_SEQUENCE(WCharSeq, ZOT::unbounded_value_sequence<WChar>)
ZOT_DECLARE_SEQUENCE(ShortSeq, ZOT::unbounded_value_sequence<Short>)
ZOT_DECLARE_SEQUENCE(UShortSeq, ZOT::unbounded_value_sequence<UShort>)
ZOT_DECLARE_SEQUENCE(LongSeq, ZOT::unbounded_value_sequence<Long>)
ZOT_DECLARE_SEQUENCE(ULongSeq, ZOT::unbounded_value_sequence<ULong>)
ZOT_DECLARE_SEQUENCE(LongLongSeq, ZOT::unbounded_value_sequence<LongLong>)
ZOT_DECLARE_SEQUENCE(ULongLongSeq, ZOT::unbounded_value_sequence<ULongLong>)
ZOT_DECLARE_SEQUENCE(FloatSeq, ZOT::unbounded_value_sequence<Float>)
ZOT_DECLARE_SEQUENCE(DoubleSeq, ZOT::unbounded_value_sequence<Double>)
ZOT_DECLARE_SEQUENCE(LongDoubleSeq, ZOT::unbounded_value_sequence<LongDouble>)
ZOT_DECLARE_SEQUENCE(StringSeq, ZOT::unbounded_basic_string_sequence<Char>)
ZOT_DECLARE_SEQUENCE(WStringSeq, ZOT::unbounded_basic_string_sequence<WChar>)
// The object ids of the initial references.
ZOT_DECLARE_SEQUENCE(ORB_ObjectIdList,
                     ZOT::unbounded_basic_string_sequence<Char>)

// Octets, with the zero-copy constructor over a message block.
class OctetSeq : public ZOT::unbounded_value_sequence<Octet> {
public:
  typedef ZOT::unbounded_value_sequence<Octet> BASE;

  OctetSeq() = default;
  explicit OctetSeq(ULong maximum) : BASE(maximum) {}
  // With release left false the buffer stays the caller's and must outlive its use here; passing
  // true hands it to the sequence.
  OctetSeq(ULong maximum, ULong length, Octet *buffer, Boolean release = false)
      : BASE(maximum, length, buffer, release) {}
  // The first argument here is the length, not the maximum as in the constructors above.
  OctetSeq(ULong length, const QEL_Message_Block *mb) : BASE(length, mb) {}
  OctetSeq(const OctetSeq &) = default;
  OctetSeq(OctetSeq &&) = default;
  // Declaring this suppresses the implicit move assignment, so assigning from a temporary copies
  // as well.
  OctetSeq &operator=(const OctetSeq &) = default;
  virtual ~OctetSeq() = default;
  // Takes a void pointer so that a holder can destroy the value without knowing its type; x must
  // come from new OctetSeq or be null.
  static void _zot_any_destructor(void *x) {
    delete static_cast<OctetSeq *>(x);
  }
};
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const OctetSeq &seq);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, OctetSeq &seq);

} // namespace CORBA

#endif // ZOT_BASIC_SEQUENCES_H
