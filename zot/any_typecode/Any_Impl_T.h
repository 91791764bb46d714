#ifndef ZOT_ANY_TYPECODE_ANY_IMPL_T_H
#define ZOT_ANY_TYPECODE_ANY_IMPL_T_H

// The holder of an interface reference (object references, TypeCodes):
// it owns one reference, released through the type's value destructor.
// Extraction borrows the reference.

#include <new>
#include <type_traits>

#include "zot/policies/Object.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Impl.h"

namespace ZOT {

// True for a local interface: its references have no CDR form, so its
// holder writes nothing and reads nothing. Specialised where the Any
// operators of such an interface are defined, before the holder is used.
template <typename T> struct Is_Local_Interface : std::false_type {};

template <typename T> class Any_Impl_T : public Any_Impl {
public:
  Any_Impl_T(_zot_destructor destructor, CORBA::TypeCode_ptr tc, T *value)
      : Any_Impl(destructor, tc), value_(value) {}

  // Takes the reference `value` over; false (errno ENOMEM) when the
  // holder cannot be allocated: the reference stays with the caller.
  static bool insert(CORBA::Any &any, _zot_destructor destructor,
                     CORBA::TypeCode_ptr tc, T *value) {
    return install<Any_Impl_T>(any, destructor, tc, value);
  }

  // Borrows the reference; nil and false when `any` holds no equivalent
  // value of this holder class.
  static bool extract(const CORBA::Any &any, _zot_destructor destructor,
                      CORBA::TypeCode_ptr tc, T *&value) {
    value = nullptr;
    return extract_value<Any_Impl_T>(
        any, tc,
        [destructor](CORBA::TypeCode_ptr any_tc) {
          return new (std::nothrow) Any_Impl_T(destructor, any_tc, nullptr);
        },
        [&value](Any_Impl_T &h) { value = h.value_; });
  }

  bool marshal_value(ZOT_OutputCDR &cdr) override {
    if constexpr (Is_Local_Interface<T>::value) {
      (void)cdr;
      return false;
    } else {
      return cdr << value_;
    }
  }
  bool demarshal_value(ZOT_InputCDR &cdr) {
    if constexpr (Is_Local_Interface<T>::value) {
      (void)cdr;
      return false;
    } else {
      return cdr >> value_;
    }
  }
  // CORBA::MARSHAL when the reference cannot be read (always, for a local
  // interface).
  void _zot_decode(ZOT_InputCDR &cdr) override {
    if (!demarshal_value(cdr))
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
  }
  void free_value() override { free_owned(value_); }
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
