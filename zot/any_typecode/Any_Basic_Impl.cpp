/*
 * Keeps a basic IDL value as raw octets inside its holder, with the TypeCode's unaliased kind
 * telling how to treat them. Insertion copies in as many octets as the kind takes, and extraction
 * copies them out again. For CDR the kind selects the C++ type, and with it the stream operation.
 * value_size and the marshaling and demarshaling switches must therefore know the same kinds, and
 * the operators at the end must pair each C++ type with its own TypeCode.
 */
#include "zot/any_typecode/Any_Basic_Impl.h"

#include <cstring>
#include <new>

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace ZOT {

namespace {

// The octets a value of `kind` takes in memory; 0 for a kind that is no
// basic type.
size_t value_size(CORBA::Long kind) {
  // A size returned here must also have a case in copy_value, or the value would not be copied.
  // WChar and LongDouble are measured because their sizes can differ between platforms.
  switch (kind) {
  case CORBA::tk_boolean:
    return sizeof(CORBA::Boolean);
  case CORBA::tk_char:
    return sizeof(CORBA::Char);
  case CORBA::tk_octet:
    return sizeof(CORBA::Octet);
  case CORBA::tk_short:
  case CORBA::tk_ushort:
    return 2;
  case CORBA::tk_long:
  case CORBA::tk_ulong:
  case CORBA::tk_float:
    return 4;
  case CORBA::tk_wchar:
    return sizeof(CORBA::WChar);
  case CORBA::tk_double:
  case CORBA::tk_longlong:
  case CORBA::tk_ulonglong:
    return 8;
  case CORBA::tk_longdouble:
    return sizeof(CORBA::LongDouble);
  // With size 0 copy_value does nothing, so an unsupported kind leaves the destination as it was.
  default:
    return 0;
  }
}

template <typename T> T get(const unsigned char *value) {
  T x;
  // A copy avoids the alignment and aliasing rules that reading the octets through a cast T
  // pointer could break.
  std::memcpy(&x, value, sizeof x);
  return x;
}

// Writes through the broker's operator, which offers the value to the
// fragmentation strategy first.
template <typename T>
bool write_as(ZOT_OutputCDR &cdr, const unsigned char *value) {
  return cdr << get<T>(value);
}

// The value is stored only when it was read.
template <typename T> bool read_as(ZOT_InputCDR &cdr, unsigned char *value) {
  T x{};
  if (!(cdr >> x))
    return false;
  std::memcpy(value, &x, sizeof x);
  return true;
}

// Copies the `size` octets of a value (a size value_size gives) with
// fixed-size copies the compiler inlines.
void copy_value(void *to, const void *from, size_t size) {
  switch (size) {
  case 1:
    std::memcpy(to, from, 1);
    break;
  case 2:
    std::memcpy(to, from, 2);
    break;
  case 4:
    std::memcpy(to, from, 4);
    break;
  case 8:
    std::memcpy(to, from, 8);
    break;
  case 16:
    std::memcpy(to, from, 16);
    break;
  // Reached for size 0, and for a size without a case above; nothing is copied.
  default:
    break;
  }
}

} // namespace

// Aliases are stripped before the kind is stored, so a value labelled with a typedef of long
// counts as tk_long and 4 octets are copied. The buffer is zeroed first, which leaves the octets
// beyond the value defined.
Any_Basic_Impl::Any_Basic_Impl(CORBA::TypeCode_ptr tc, const void *value)
    : Any_Impl(nullptr, tc), kind_(ZOT::unaliased_kind(tc)), value_() {
  copy_value(value_, value, value_size(kind_));
}

Any_Basic_Impl::~Any_Basic_Impl() = default;

bool Any_Basic_Impl::insert(CORBA::Any &any, CORBA::TypeCode_ptr tc,
                            const void *value) {
  // `value` must point to an object of the type `tc` describes: the void pointer carries no size,
  // and the constructor reads as many octets as the kind asks for.
  return install<Any_Basic_Impl>(any, tc, value);
}

Any_Basic_Impl *Any_Basic_Impl::create_empty(CORBA::TypeCode_ptr tc) {
  // Sixteen octets is the largest copy copy_value makes, so the constructor can read from here for
  // whichever kind `tc` has.
  static const unsigned char zero[16] = {};
  Any_Basic_Impl *const impl = new (std::nothrow) Any_Basic_Impl(tc, zero);
  if (impl == nullptr)
    errno = ENOMEM;
  return impl;
}

bool Any_Basic_Impl::extract(const CORBA::Any &any, CORBA::TypeCode_ptr tc,
                             void *value) {
  // create_empty supplies a holder to decode into when the value is still in CDR form. The
  // callback copies by the holder's own kind, so `value` must have room for that type.
  return extract_value<Any_Basic_Impl>(
      any, tc, create_empty,
      [value](Any_Basic_Impl &h) { assign_value(value, &h); });
}

bool Any_Basic_Impl::marshal_value(ZOT_OutputCDR &cdr) {
  // Size alone would not do here: tk_long, tk_ulong and tk_float all take 4 octets but need
  // different stream operators. Each case rebuilds the C++ value so that the right one is chosen.
  switch (kind_) {
  case CORBA::tk_short:
    return write_as<CORBA::Short>(cdr, value_);
  case CORBA::tk_ushort:
    return write_as<CORBA::UShort>(cdr, value_);
  case CORBA::tk_long:
    return write_as<CORBA::Long>(cdr, value_);
  case CORBA::tk_ulong:
    return write_as<CORBA::ULong>(cdr, value_);
  case CORBA::tk_float:
    return write_as<CORBA::Float>(cdr, value_);
  case CORBA::tk_double:
    return write_as<CORBA::Double>(cdr, value_);
  case CORBA::tk_longlong:
    return write_as<CORBA::LongLong>(cdr, value_);
  case CORBA::tk_ulonglong:
    return write_as<CORBA::ULongLong>(cdr, value_);
  case CORBA::tk_longdouble:
    return write_as<CORBA::LongDouble>(cdr, value_);
  // The single octets and wide characters go straight to the stream.
  case CORBA::tk_boolean:
    return cdr.write_boolean(get<CORBA::Boolean>(value_)) && cdr.good_bit();
  case CORBA::tk_octet:
    return cdr.write_octet(get<CORBA::Octet>(value_)) && cdr.good_bit();
  case CORBA::tk_char:
    return cdr.write_char(get<CORBA::Char>(value_)) && cdr.good_bit();
  case CORBA::tk_wchar:
    return cdr.write_wchar(get<CORBA::WChar>(value_)) && cdr.good_bit();
  default:
    // A kind that is no basic type writes nothing and is reported as a failure.
    return false;
  }
}

bool Any_Basic_Impl::demarshal_value(ZOT_InputCDR &cdr) {
  return demarshal_value(cdr, kind_);
}

// Reads by the given kind and leaves kind_ alone. After reading with a kind other than the
// holder's own, copy the value out with the assign_value overload that takes the same kind.
bool Any_Basic_Impl::demarshal_value(ZOT_InputCDR &cdr, CORBA::Long kind) {
  switch (kind) {
  case CORBA::tk_short:
    return read_as<CORBA::Short>(cdr, value_);
  case CORBA::tk_ushort:
    return read_as<CORBA::UShort>(cdr, value_);
  case CORBA::tk_long:
    return read_as<CORBA::Long>(cdr, value_);
  case CORBA::tk_ulong:
    return read_as<CORBA::ULong>(cdr, value_);
  case CORBA::tk_float:
    return read_as<CORBA::Float>(cdr, value_);
  case CORBA::tk_double:
    return read_as<CORBA::Double>(cdr, value_);
  case CORBA::tk_longlong:
    return read_as<CORBA::LongLong>(cdr, value_);
  case CORBA::tk_ulonglong:
    return read_as<CORBA::ULongLong>(cdr, value_);
  case CORBA::tk_longdouble:
    return read_as<CORBA::LongDouble>(cdr, value_);
  case CORBA::tk_boolean:
    return read_as<CORBA::Boolean>(cdr, value_);
  case CORBA::tk_octet:
    return read_as<CORBA::Octet>(cdr, value_);
  case CORBA::tk_char:
    return read_as<CORBA::Char>(cdr, value_);
  case CORBA::tk_wchar:
    return read_as<CORBA::WChar>(cdr, value_);
  default:
    return false;
  }
}

void Any_Basic_Impl::_zot_decode(ZOT_InputCDR &cdr) {
  // Turns the bool into the exception that decoding reports failure with. The buffer still has its
  // former octets then, since read_as stores after a successful read.
  if (!demarshal_value(cdr))
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
}

void Any_Basic_Impl::assign_value(void *value, const Any_Basic_Impl *impl) {
  // `impl` must not be null, as its kind is read here.
  assign_value(value, impl, impl->kind_);
}

void Any_Basic_Impl::assign_value(void *value, const Any_Basic_Impl *impl,
                                  CORBA::Long kind) {
  // The caller's kind sets the length: tk_double writes 8 octets to `value`, whatever kind the
  // holder was made with.
  copy_value(value, impl->value_, value_size(kind));
}

} // namespace ZOT

namespace CORBA {

void Any::operator<<=(QEL_OutputCDR::from_boolean x) {
  // The address is that of a member of the by-value parameter, which is enough because the octets
  // are copied before the call returns.
  ZOT::Any_Basic_Impl::insert(*this, _tc_boolean, &x.val_);
}
void Any::operator<<=(QEL_OutputCDR::from_char x) {
  ZOT::Any_Basic_Impl::insert(*this, _tc_char, &x.val_);
}
void Any::operator<<=(QEL_OutputCDR::from_wchar x) {
  ZOT::Any_Basic_Impl::insert(*this, _tc_wchar, &x.val_);
}
void Any::operator<<=(QEL_OutputCDR::from_octet x) {
  ZOT::Any_Basic_Impl::insert(*this, _tc_octet, &x.val_);
}

Boolean Any::operator>>=(QEL_InputCDR::to_boolean x) const {
  // ref_ is a reference, so its address is the caller's own variable and the extraction writes
  // straight into it.
  return ZOT::Any_Basic_Impl::extract(*this, _tc_boolean, &x.ref_);
}
Boolean Any::operator>>=(QEL_InputCDR::to_char x) const {
  return ZOT::Any_Basic_Impl::extract(*this, _tc_char, &x.ref_);
}
Boolean Any::operator>>=(QEL_InputCDR::to_wchar x) const {
  return ZOT::Any_Basic_Impl::extract(*this, _tc_wchar, &x.ref_);
}
Boolean Any::operator>>=(QEL_InputCDR::to_octet x) const {
  return ZOT::Any_Basic_Impl::extract(*this, _tc_octet, &x.ref_);
}

// PARAM is separate from TYPE so that a large type can be inserted by const reference, as
// LongDouble is, while extraction still needs a plain TYPE reference.
#define ZOT_ANY_BASIC_OPERATORS(TYPE, PARAM, TC)                               \
  void operator<<=(Any &any, PARAM x) {                                        \
    ZOT::Any_Basic_Impl::insert(any, TC, &x);                                  \
  }                                                                            \
  Boolean operator>>=(const Any &any, TYPE &x) {                               \
    return ZOT::Any_Basic_Impl::extract(any, TC, &x);                          \
  }
// Nothing checks TYPE against TC, because the address passes as a void pointer. Pairing Short with
// _tc_long, for instance, would copy 4 octets from a 2-octet variable.
ZOT_ANY_BASIC_OPERATORS(Short, Short, _tc_short)
ZOT_ANY_BASIC_OPERATORS(UShort, UShort, _tc_ushort)
ZOT_ANY_BASIC_OPERATORS(Long, Long, _tc_long)
ZOT_ANY_BASIC_OPERATORS(ULong, ULong, _tc_ulong)
ZOT_ANY_BASIC_OPERATORS(LongLong, LongLong, _tc_longlong)
ZOT_ANY_BASIC_OPERATORS(ULongLong, ULongLong, _tc_ulonglong)
ZOT_ANY_BASIC_OPERATORS(Float, Float, _tc_float)
ZOT_ANY_BASIC_OPERATORS(Double, Double, _tc_double)
ZOT_ANY_BASIC_OPERATORS(LongDouble, const LongDouble &, _tc_longdouble)
#undef ZOT_ANY_BASIC_OPERATORS

} // namespace CORBA
