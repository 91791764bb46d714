#ifndef ZOT_ANY_TYPECODE_ANY_STRING_IMPL_T_H
#define ZOT_ANY_TYPECODE_ANY_STRING_IMPL_T_H

// The holder of a string or a wide string, bounded or not: it owns the
// string (which may be null) and keeps its bound (0: unbounded). Extraction
// borrows the string and asks for the bound exactly.

#include <new>

#include "zot/types/CORBA_String.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Impl.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace ZOT {

template <typename charT, typename From, typename To>
class Any_Special_Impl_T : public Any_Impl {
public:
  typedef ZOT::details::string_traits_base<charT> traits;

  Any_Special_Impl_T(_zot_destructor destructor, CORBA::TypeCode_ptr tc,
                     charT *value, CORBA::ULong bound)
      : Any_Impl(destructor, tc), value_(value), bound_(bound) {}

  // Takes `value` over; false (errno ENOMEM) when the holder cannot be
  // allocated: the string stays with the caller.
  static bool insert(CORBA::Any &any, _zot_destructor destructor,
                     CORBA::TypeCode_ptr tc, charT *value, CORBA::ULong bound) {
    return install<Any_Special_Impl_T>(any, destructor, tc, value, bound);
  }

  // Borrows the string; null and false unless `any` holds a string of
  // this width whose bound is exactly `bound`.
  static bool extract(const CORBA::Any &any, _zot_destructor destructor,
                      CORBA::TypeCode_ptr tc, const charT *&value,
                      CORBA::ULong bound) {
    value = nullptr;
    try {
      CORBA::TypeCode_var const unaliased(
          unaliased_typecode(any._zot_get_typecode()));
      if (unaliased->kind() != tc->kind() || unaliased->length() != bound)
        return false;
      Any_Impl *found = nullptr;
      switch (locate(any, typeid(Any_Special_Impl_T), found)) {
      case wanted_holder:
        value = static_cast<Any_Special_Impl_T *>(found)->value_;
        return true;
      case other_holder:
        return false;
      case cdr_form:
        break;
      }
      // The decoded Any reports the unbounded type whatever the bound.
      Any_Special_Impl_T *const fresh =
          new (std::nothrow) Any_Special_Impl_T(destructor, tc, nullptr, bound);
      if (!decode_held(any, fresh,
                       [](Any_Special_Impl_T &h, ZOT_InputCDR &cdr) {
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

  // CORBA::BAD_PARAM for a string longer than the bound; null is "".
  bool marshal_value(ZOT_OutputCDR &cdr) override {
    check_bound();
    const charT empty[1] = {0};
    return cdr << (value_ == nullptr ? empty : value_);
  }
  // Frees the string held so far, then reads another: CORBA::MARSHAL when
  // it cannot be read, CORBA::BAD_PARAM when it is longer than the bound.
  void _zot_decode(ZOT_InputCDR &cdr) override {
    if (value_destructor_ != nullptr)
      value_destructor_(value_);
    // Nothing dangles when the read fails.
    value_ = nullptr;
    charT *read = nullptr;
    if (!(cdr >> read) || !cdr.good_bit()) {
      delete[] read;
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
    }
    value_ = read;
    check_bound();
  }
  void free_value() override { free_owned(value_); }
  ~Any_Special_Impl_T() override = default;

  const charT *value() const { return value_; }

private:
  void check_bound() const {
    if (bound_ != 0 && value_ != nullptr && traits::length(value_) > bound_)
      throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  }

  charT *value_;
  CORBA::ULong const bound_;
};

typedef Any_Special_Impl_T<char, QEL_OutputCDR::from_string,
                           QEL_InputCDR::to_string>
    Any_String_Impl;
typedef Any_Special_Impl_T<CORBA::WChar, QEL_OutputCDR::from_wstring,
                           QEL_InputCDR::to_wstring>
    Any_WString_Impl;

} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_ANY_STRING_IMPL_T_H
