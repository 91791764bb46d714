#ifndef ZOT_ANY_TYPECODE_ANY_BASIC_IMPL_T_H
#define ZOT_ANY_TYPECODE_ANY_BASIC_IMPL_T_H

// The holder of an enum value, kept inline and copied out on extraction.
// The enum's CDR operators write and read it.

#include <new>

#include "zot/InputCDR.h"
#include "zot/OutputCDR.h"
#include "zot/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Impl.h"

namespace ZOT {

template <typename T> class Any_Basic_Impl_T : public Any_Impl {
public:
  Any_Basic_Impl_T(CORBA::TypeCode_ptr tc, const T &value)
      : Any_Impl(nullptr, tc), value_(value) {}

  // False (errno ENOMEM), the Any unchanged, without memory.
  static bool insert(CORBA::Any &any, CORBA::TypeCode_ptr tc, const T &value) {
    Any_Basic_Impl_T *const impl =
        new (std::nothrow) Any_Basic_Impl_T(tc, value);
    if (impl == nullptr) {
      errno = ENOMEM;
      return false;
    }
    any.replace(impl);
    return true;
  }

  // `value` is written only on success.
  static bool extract(const CORBA::Any &any, CORBA::TypeCode_ptr tc, T &value) {
    try {
      CORBA::TypeCode_ptr const any_tc = any._zot_get_typecode();
      if (!any_tc->equivalent(tc))
        return false;
      Any_Impl *const impl = holder(any);
      if (impl != nullptr && !impl->encoded()) {
        Any_Basic_Impl_T *const native = exactly<Any_Basic_Impl_T>(impl);
        if (native == nullptr)
          return false;
        value = native->value_;
        return true;
      }
      Any_Basic_Impl_T *const fresh =
          new (std::nothrow) Any_Basic_Impl_T(any_tc, T());
      if (!decode_held(any, fresh, [](Any_Basic_Impl_T &h, ZOT_InputCDR &cdr) {
            return h.demarshal_value(cdr);
          }))
        return false;
      value = fresh->value_;
      return true;
    } catch (const CORBA::Exception &) {
      return false;
    }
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
