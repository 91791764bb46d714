#ifndef ZOT_ANY_TYPECODE_TYPECODE_MARSHAL_H
#define ZOT_ANY_TYPECODE_TYPECODE_MARSHAL_H

// Writing TypeCodes: offsets and encapsulations shared by every kind.
//
// An offset is a position counted from the kind field of the outermost
// TypeCode of one write. A TypeCode with an encapsulation met again within
// one write (a member type used twice, a recursive reference to an
// enclosing struct) is written as an indirection to its first occurrence:
// the marker 0xffffffff, then the signed distance back to that
// occurrence's kind. So a write is as long as the distinct TypeCodes in
// it, however often they are shared. The outermost TypeCode is the one
// exception: a reference to it from inside is written out once more and
// later ones refer to that copy. Every complex kind's parameters go
// into a fresh little-endian encapsulation whatever the enclosing stream's
// order.

#include "zot/cdr/OutputCDR.h"
#include "zot/any_typecode/TypeCode.h"

namespace ZOT {
namespace TypeCode {

constexpr CORBA::ULong aligned_offset(CORBA::ULong offset) {
  return (offset + 3U) & ~3U;
}

// `tc` starting at `offset` (before its kind is aligned), as the outermost
// TypeCode of a write of its own; false for nil.
bool marshal(ZOT_OutputCDR &cdr, CORBA::TypeCode_ptr tc, CORBA::ULong offset);
// `tc` nested in the TypeCode this thread is writing (see Encap_Writer).
bool marshal_nested(ZOT_OutputCDR &cdr, CORBA::TypeCode_ptr tc,
                    CORBA::ULong offset);

// The encapsulation being written at `start`, the offset of its length.
class Encap_Writer {
public:
  Encap_Writer(ZOT_OutputCDR &cdr, CORBA::ULong start)
      : cdr_(cdr), start_(start) {}
  ZOT_OutputCDR &cdr() { return cdr_; }
  // A nested TypeCode at its place in the outermost write: byte e of the
  // encapsulation lies at start + 4 + e.
  bool nested(CORBA::TypeCode_ptr tc) {
    const CORBA::ULong written = static_cast<CORBA::ULong>(cdr_.total_length());
    return marshal_nested(cdr_, tc, start_ + 4U + written);
  }
  // The repository id and name that open most encapsulations.
  bool id_and_name(const char *id, const char *name) {
    return string(id) && string(name);
  }
  bool string(const char *s) {
    return cdr_.write_string(s != nullptr ? s : "");
  }

private:
  ZOT_OutputCDR &cdr_;
  CORBA::ULong const start_;
};

// Writes the byte-order octet, then `body(Encap_Writer &)`, then the length
// and the bytes to `cdr`; false at the first failed write.
template <class Body>
bool marshal_encapsulation(ZOT_OutputCDR &cdr, CORBA::ULong start, Body body) {
  ZOT_OutputCDR encap(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN,
                      nullptr, nullptr, nullptr, 0, 1, 2);
  Encap_Writer writer(encap, start);
  if (!encap.write_octet(1) || !body(writer) || !encap.good_bit())
    return false;
  const CORBA::ULong n = static_cast<CORBA::ULong>(encap.total_length());
  return (cdr << n) && cdr.write_octet_array_mb(encap.begin()) &&
         cdr.good_bit();
}

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_TYPECODE_MARSHAL_H
