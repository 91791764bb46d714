#ifndef ZOT_ANY_TYPECODE_ANY_BASIC_IMPL_T_H
#define ZOT_ANY_TYPECODE_ANY_BASIC_IMPL_T_H

// The holder of an enum value, kept inline and copied out on extraction.
// The enum's CDR operators write and read it.

#include <new>

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Impl.h"

namespace ZOT {

template <typename T> class Any_Basic_Impl_T : public Any_Impl {
public:
  Any_Basic_Impl_T(CORBA::TypeCode_ptr tc, const T &value)
      : Any_Impl(nullptr, tc), value_(value) {}

  // False (errno ENOMEM), the Any unchanged, without memory.
  static bool insert(CORBA::Any &any, CORBA::TypeCode_ptr tc, const T &value) {
    return install<Any_Basic_Impl_T>(any, tc, value);
  }

  // `value` is written only on success.
  static bool extract(const CORBA::Any &any, CORBA::TypeCode_ptr tc, T &value) {
    return extract_value<Any_Basic_Impl_T>(
        any, tc,
        [](CORBA::TypeCode_ptr any_tc) {
          return new (std::nothrow) Any_Basic_Impl_T(any_tc, T());
        },
        [&value](Any_Basic_Impl_T &h) { value = h.value_; });
  }

  bool marshal_value(ZOT_OutputCDR &cdr) override { return cdr << value_; }
  bool demarshal_value(ZOT_InputCDR &cdr) { return cdr >> value_; }
  // CORBA::MARSHAL when the value cannot be read.
  void _zot_decode(ZOT_InputCDR &cdr) override {
    if (!demarshal_value(cdr))
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
  }
  ~Any_Basic_Impl_T() override = default;

  const T *value() const { return &value_; }

private:
  T value_;
};

} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_ANY_BASIC_IMPL_T_H
