#ifndef ZOT_ANY_TYPECODE_ANY_IMPL_T_H
#define ZOT_ANY_TYPECODE_ANY_IMPL_T_H

// The holder of an interface reference (object references, TypeCodes):
// it owns one reference, released through the type's value destructor.
// Extraction borrows the reference.

#include <new>
#include <type_traits>

#include "zot/Object.h"
#include "zot/OutputCDR.h"
#include "zot/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Impl.h"

namespace ZOT {

template <typename T> class Any_Impl_T : public Any_Impl {
public:
  Any_Impl_T(_zot_destructor destructor, CORBA::TypeCode_ptr tc, T *value)
      : Any_Impl(destructor, tc), value_(value) {}

  // Takes the reference `value` over; false (errno ENOMEM) when the
  // holder cannot be allocated: the reference stays with the caller.
  static bool insert(CORBA::Any &any, _zot_destructor destructor,
                     CORBA::TypeCode_ptr tc, T *value) {
    Any_Impl_T *const impl =
        new (std::nothrow) Any_Impl_T(destructor, tc, value);
    if (impl == nullptr) {
      errno = ENOMEM;
      return false;
    }
    any.replace(impl);
    return true;
  }

  // Borrows the reference; nil and false when `any` holds no equivalent
  // value of this holder class.
  static bool extract(const CORBA::Any &any, _zot_destructor destructor,
                      CORBA::TypeCode_ptr tc, T *&value) {
    value = nullptr;
    try {
      CORBA::TypeCode_ptr const any_tc = any._zot_get_typecode();
      if (!any_tc->equivalent(tc))
        return false;
      Any_Impl *const impl = holder(any);
      if (impl != nullptr && !impl->encoded()) {
        Any_Impl_T *const native = exactly<Any_Impl_T>(impl);
        if (native == nullptr)
          return false;
        value = native->value_;
        return true;
      }
      Any_Impl_T *const fresh =
          new (std::nothrow) Any_Impl_T(destructor, any_tc, nullptr);
      if (!decode_held(any, fresh, [](Any_Impl_T &h, ZOT_InputCDR &cdr) {
            h._zot_decode(cdr);
            return true;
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
  // CORBA::MARSHAL when the reference cannot be read.
  void _zot_decode(ZOT_InputCDR &cdr) override {
    if (!demarshal_value(cdr))
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
  }
  void free_value() override {
    if (value_destructor_ != nullptr) {
      value_destructor_(value_);
      value_destructor_ = nullptr;
    }
    Any_Impl::free_value();
    value_ = nullptr;
  }
  // A new reference to an object reference, nil included; a TypeCode is
  // none.
  bool to_object(CORBA::Object_ptr &obj) const override {
    if constexpr (std::is_convertible_v<T *, CORBA::Object_ptr>) {
      obj = CORBA::Object::_duplicate(value_);
      return true;
    } else {
      (void)obj;
      return false;
    }
  }
  ~Any_Impl_T() override = default;

  T *value() const { return value_; }

private:
  T *value_;
};

} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_ANY_IMPL_T_H
