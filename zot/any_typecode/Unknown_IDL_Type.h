#ifndef ZOT_ANY_TYPECODE_UNKNOWN_IDL_TYPE_H
#define ZOT_ANY_TYPECODE_UNKNOWN_IDL_TYPE_H

// The holder of a value kept as CDR bytes: an Any read from a stream, or
// an empty Any given a TypeCode. A typed extraction decodes the bytes once
// and puts a native holder in its place.
//
// Capturing steps over the value by its TypeCode and copies its bytes,
// keeping their position modulo 8 (counted from the source stream's start,
// so a buffer at any address keeps its alignment); writing copies the
// value by its TypeCode into the output's byte order and alignment.

#include "zot/cdr/InputCDR.h"
#include "zot/any_typecode/Any_Impl.h"

namespace ZOT {

class Unknown_IDL_Type : public Any_Impl {
public:
  // No bytes yet: an empty little-endian GIOP 1.2 stream.
  explicit Unknown_IDL_Type(CORBA::TypeCode_ptr tc);

  bool marshal_value(ZOT_OutputCDR &cdr) override;
  int _zot_byte_order() const override;
  void _zot_decode(ZOT_InputCDR &cdr) override;
  // An object reference (its TypeCode an object reference, aliases
  // stripped) read from the held bytes; false for any other kind or when
  // the reference cannot be read. Values and abstract interfaces stay
  // unread (false): the value-type adapter offers no reading of them.
  bool to_object(CORBA::Object_ptr &obj) const override;
  ~Unknown_IDL_Type() override;

  // The stream that keeps the value, positioned at its start.
  ZOT_InputCDR &_zot_get_cdr() { return cdr_; }
  const ZOT_InputCDR &_zot_get_cdr() const { return cdr_; }

private:
  ZOT_InputCDR cdr_;
};

} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_UNKNOWN_IDL_TYPE_H
