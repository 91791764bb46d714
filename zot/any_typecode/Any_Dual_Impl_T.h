#ifndef ZOT_ANY_TYPECODE_ANY_DUAL_IMPL_T_H
#define ZOT_ANY_TYPECODE_ANY_DUAL_IMPL_T_H

// The holder of a constructed value (struct, union, sequence, user
// exception, an Any in an Any): it owns one heap object of the type,
// deleted through the type's value destructor. Extraction borrows it as
// const T*.
//
// A user exception's CDR form starts with its repository id, read and
// dropped before the members. Any exception by its base class
// (T = CORBA::Exception) is copied with _zot_duplicate, written and read
// through the exception's own encoder and never extracted.
//
// A value held by another native holder under an equivalent TypeCode (say,
// a struct of another generated type with the same layout) is still
// extracted: it is written to CDR and read back as a T.

#include <memory>
#include <new>
#include <type_traits>

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Impl.h"

namespace ZOT {

template <typename T> class Any_Dual_Impl_T : public Any_Impl {
public:
  Any_Dual_Impl_T(_zot_destructor destructor, CORBA::TypeCode_ptr tc, T *value)
      : Any_Impl(destructor, tc), value_(value) {}

  // Takes `value` over; false (errno ENOMEM) when the holder cannot be
  // allocated: the value stays with the caller.
  static bool insert(CORBA::Any &any, _zot_destructor destructor,
                     CORBA::TypeCode_ptr tc, T *value) {
    return install<Any_Dual_Impl_T>(any, destructor, tc, value);
  }

  // Holds a copy of `value`. No memory: errno ENOMEM, the Any unchanged;
  // an exception from T's own copy passes through, the holder freed.
  static void insert_copy(CORBA::Any &any, _zot_destructor destructor,
                          CORBA::TypeCode_ptr tc, const T &value) {
    Holder_Ptr<Any_Dual_Impl_T> impl(
        new (std::nothrow) Any_Dual_Impl_T(destructor, tc, nullptr));
    if (impl == nullptr) {
      errno = ENOMEM;
      return;
    }
    impl->value_ = copy_of(value);
    if (impl->value_ == nullptr) {
      errno = ENOMEM;
      return;
    }
    any.replace(impl.release());
  }

  // Borrows the value; null and false when `any` holds no equivalent value.
  static bool extract(const CORBA::Any &any, _zot_destructor destructor,
                      CORBA::TypeCode_ptr tc, const T *&value) {
    value = nullptr;
    if constexpr (std::is_same_v<T, CORBA::Exception>) {
      (void)any;
      (void)destructor;
      (void)tc;
      return false;
    }
    try {
      if (!equivalent_type(any, tc))
        return false;
      CORBA::TypeCode_ptr const any_tc = any._zot_get_typecode();
      Any_Impl *found = nullptr;
      switch (locate(any, typeid(Any_Dual_Impl_T), found)) {
      case wanted_holder:
        value = static_cast<Any_Dual_Impl_T *>(found)->value_;
        return true;
      case other_holder:
        return convert(any, *found, destructor, any_tc, value);
      case cdr_form:
        break;
      }
      const ZOT_InputCDR *const held = held_cdr(any);
      if (held == nullptr)
        return false;
      ZOT_InputCDR cdr(*held);
      return replace(cdr, any, destructor, any_tc, value);
    } catch (const CORBA::Exception &) {
      return false;
    }
  }

  // Reads a new T from `cdr` into a holder that then becomes the holder of
  // `any`; false, the Any unchanged, when it cannot be read.
  static bool replace(ZOT_InputCDR &cdr, const CORBA::Any &any,
                      _zot_destructor destructor, CORBA::TypeCode_ptr tc,
                      const T *&value) {
    Holder_Ptr<Any_Dual_Impl_T> fresh(
        new (std::nothrow) Any_Dual_Impl_T(destructor, tc, nullptr));
    if (fresh == nullptr) {
      errno = ENOMEM;
      return false;
    }
    fresh->value_ = new (std::nothrow) T;
    if (fresh->value_ == nullptr) {
      errno = ENOMEM;
      return false;
    }
    const T *const read = fresh->value_;
    if (!decode_from(cdr, any, fresh.release(),
                     [](Any_Dual_Impl_T &h, ZOT_InputCDR &in) {
                       return h.demarshal_value(in);
                     }))
      return false;
    value = read;
    return true;
  }

  bool marshal_value(ZOT_OutputCDR &cdr) override {
    if constexpr (std::is_same_v<T, CORBA::Exception>) {
      try {
        value_->_zot_encode(cdr);
        return true;
      } catch (const CORBA::Exception &) {
        return false;
      }
    } else {
      return cdr << *value_;
    }
  }
  bool demarshal_value(ZOT_InputCDR &cdr) {
    if constexpr (std::is_same_v<T, CORBA::Exception>) {
      return decode_exception(cdr, *value_, false);
    } else if constexpr (std::is_base_of_v<CORBA::UserException, T>) {
      return decode_exception(cdr, *value_, true);
    } else {
      return cdr >> *value_;
    }
  }
  // CORBA::MARSHAL when the value cannot be read.
  void _zot_decode(ZOT_InputCDR &cdr) override {
    if (!demarshal_value(cdr))
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
  }
  void free_value() override { free_owned(value_); }
  ~Any_Dual_Impl_T() override = default;

  const T *value() const { return value_; }

private:
  static T *copy_of(const T &value) {
    if constexpr (std::is_same_v<T, CORBA::Exception>)
      return value._zot_duplicate();
    else
      return new (std::nothrow) T(value);
  }

  // The value of another native holder, through its CDR form.
  static bool convert(const CORBA::Any &any, Any_Impl &other,
                      _zot_destructor destructor, CORBA::TypeCode_ptr tc,
                      const T *&value) {
    ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN,
                      nullptr, nullptr, nullptr, 0);
    if (!other.marshal_value(out))
      return false;
    ZOT_InputCDR in(out);
    return replace(in, any, destructor, tc, value);
  }

  T *value_;
};

} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_ANY_DUAL_IMPL_T_H
