#ifndef ZOT_ANY_TYPECODE_ANY_BASIC_IMPL_H
#define ZOT_ANY_TYPECODE_ANY_BASIC_IMPL_H

// The holder of one value of a basic IDL type (boolean to long double),
// kept inline and copied out on extraction. It remembers the kind of its
// TypeCode, aliases stripped, and lays the value out by that kind.

#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Impl.h"

namespace ZOT {

class Any_Basic_Impl : public Any_Impl {
public:
  // Copies the value `value` points to, of the kind of `tc`.
  Any_Basic_Impl(CORBA::TypeCode_ptr tc, const void *value);

  // False (errno ENOMEM), the Any unchanged, without memory.
  static bool insert(CORBA::Any &any, CORBA::TypeCode_ptr tc,
                     const void *value);
  // Copies the value out to `value` on success only.
  static bool extract(const CORBA::Any &any, CORBA::TypeCode_ptr tc,
                      void *value);
  // A zero value of `tc`; null (errno ENOMEM) without memory.
  static Any_Basic_Impl *create_empty(CORBA::TypeCode_ptr tc);

  bool marshal_value(ZOT_OutputCDR &cdr) override;
  bool demarshal_value(ZOT_InputCDR &cdr);
  bool demarshal_value(ZOT_InputCDR &cdr, CORBA::Long kind);
  // CORBA::MARSHAL when the value cannot be read.
  void _zot_decode(ZOT_InputCDR &cdr) override;
  ~Any_Basic_Impl() override;

  // Copies the value of `impl` to `value`, by its kind or by `kind`.
  static void assign_value(void *value, const Any_Basic_Impl *impl);
  static void assign_value(void *value, const Any_Basic_Impl *impl,
                           CORBA::Long kind);

private:
  CORBA::Long const kind_;
  // The value's octets as the kind lays them out in memory: up to 16
  // (long double).
  alignas(8) unsigned char value_[16];
};

} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_ANY_BASIC_IMPL_H
