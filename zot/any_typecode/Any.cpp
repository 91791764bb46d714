/*
 * Manages the holder pointer behind an Any and connects it to typed values and CDR streams.
 * Assignment and CDR reading both end in replace, which takes over one reference and gives up the
 * old one. A null pointer means empty, so the accessors test for it before asking the holder. The
 * typed operators merely pick a holder template, a destructor and a TypeCode, and Any_var adds
 * sole ownership of a heap-allocated Any.
 */
#include "zot/any_typecode/Any.h"

#include <cerrno>
#include <new>

#include "zot/policies/Object.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any_Dual_Impl_T.h"
#include "zot/any_typecode/Any_Impl_T.h"
#include "zot/any_typecode/TypeCode_Constants.h"
#include "zot/any_typecode/Unknown_IDL_Type.h"

namespace CORBA {

Any::Any(const Any &rhs) : impl_(rhs.impl_) {
  if (impl_ != nullptr)
    impl_->_add_ref();
}

Any &Any::operator=(const Any &rhs) {
  // Covers self-assignment, two Anys already sharing a holder, and two empty ones.
  if (impl_ == rhs.impl_)
    return *this;
  // replace consumes a reference, so one is added for it first: a holder used by `rhs` alone goes
  // from 1 to 2 and stays there.
  if (rhs.impl_ != nullptr)
    rhs.impl_->_add_ref();
  replace(rhs.impl_);
  return *this;
}

Any::~Any() {
  if (impl_ != nullptr)
    impl_->_remove_ref();
}

void Any::replace(ZOT::Any_Impl *impl) {
  // The new holder is in place before the old one is released, so code run by that release no
  // longer finds the old pointer here.
  ZOT::Any_Impl *const old = impl_;
  impl_ = impl;
  if (old != nullptr)
    old->_remove_ref();
}

TypeCode_ptr Any::type() const {
  return TypeCode::_duplicate(_zot_get_typecode());
}

TypeCode_ptr Any::_zot_get_typecode() const {
  return impl_ == nullptr ? _tc_null : impl_->_zot_get_typecode();
}

void Any::type(TypeCode_ptr tc) {
  // The empty case is tested first because there is no holder whose TypeCode could be compared.
  if (impl_ == nullptr || !impl_->_zot_get_typecode()->equivalent(tc))
    throw BAD_TYPECODE(0, COMPLETED_NO);
  impl_->type(tc);
}

void Any::_zot_set_typecode(TypeCode_ptr tc) {
  if (impl_ != nullptr) {
    impl_->type(tc);
    return;
  }
  impl_ = new (std::nothrow) ZOT::Unknown_IDL_Type(tc);
  if (impl_ == nullptr)
    errno = ENOMEM;
}

int Any::_zot_byte_order() const {
  return impl_ == nullptr ? QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN
                          : impl_->_zot_byte_order();
}

Boolean Any::checked_to_object(Object_ptr &obj) const {
  return impl_ != nullptr && impl_->to_object(obj);
}

Boolean Any::checked_to_value(ValueBase *&value) const {
  return impl_ != nullptr && impl_->to_value(value);
}

Boolean Any::checked_to_abstract_base(AbstractBase *&obj) const {
  return impl_ != nullptr && impl_->to_abstract_base(obj);
}

Boolean Any::operator>>=(to_object x) const {
  return checked_to_object(x.ref_);
}

Boolean Any::operator>>=(to_value x) const {
  return checked_to_value(x.ref_);
}

Boolean Any::operator>>=(to_abstract_base x) const {
  return checked_to_abstract_base(x.ref_);
}

void Any::_zot_any_destructor(void *x) {
  delete static_cast<Any *>(x);
}

Any_var::Any_var(const Any_var &rhs) {
  if (rhs.ptr_ == nullptr)
    return;
  ptr_ = new (std::nothrow) Any(*rhs.ptr_);
  if (ptr_ == nullptr)
    errno = ENOMEM;
}

Any_var &Any_var::operator=(Any *p) {
  // Without this test, assigning the pointer already held would delete the Any and then keep its
  // address.
  if (p != ptr_) {
    delete ptr_;
    ptr_ = p;
  }
  return *this;
}

Any_var &Any_var::operator=(const Any_var &rhs) {
  if (this == &rhs)
    return *this;
  // The copy is made before the old Any is deleted. _retn then empties the temporary, so its
  // destructor does not free what this object now owns. If the copy could not be allocated, this
  // object ends up null.
  Any_var copy(rhs);
  delete ptr_;
  ptr_ = copy._retn();
  return *this;
}

Any *&Any_var::out() {
  delete ptr_;
  // Reset so that a callee that assigns nothing leaves null here, not the address of a freed Any.
  ptr_ = nullptr;
  return ptr_;
}

Any *Any_var::_retn() {
  Any *const p = ptr_;
  ptr_ = nullptr;
  return p;
}

void operator<<=(Any &any, const Any &x) {
  ZOT::Any_Dual_Impl_T<Any>::insert_copy(any, Any::_zot_any_destructor, _tc_any,
                                         x);
}

void operator<<=(Any &any, Any *x) {
  ZOT::Any_Dual_Impl_T<Any>::insert(any, Any::_zot_any_destructor, _tc_any, x);
}

Boolean operator>>=(const Any &any, const Any *&x) {
  return ZOT::Any_Dual_Impl_T<Any>::extract(any, Any::_zot_any_destructor,
                                            _tc_any, x);
}

void operator<<=(Any &any, TypeCode_ptr x) {
  // The holder takes over a reference, so the caller's is duplicated first. When insert returns
  // false nothing has taken the duplicate, and it must be released here.
  TypeCode_ptr copy = TypeCode::_duplicate(x);
  if (!ZOT::Any_Impl_T<TypeCode>::insert(any, TypeCode::_zot_any_destructor,
                                         _tc_TypeCode, copy))
    release(copy);
}

void operator<<=(Any &any, TypeCode_ptr *x) {
  ZOT::Any_Impl_T<TypeCode>::insert(any, TypeCode::_zot_any_destructor,
                                    _tc_TypeCode, *x);
}

Boolean operator>>=(const Any &any, TypeCode_ptr &x) {
  return ZOT::Any_Impl_T<TypeCode>::extract(any, TypeCode::_zot_any_destructor,
                                            _tc_TypeCode, x);
}

void operator<<=(Any &any, Object_ptr x) {
  Object_ptr copy = Object::_duplicate(x);
  // Same rule as for TypeCodes: a refused duplicate is released at once.
  if (!ZOT::Any_Impl_T<Object>::insert(any, Object::_zot_any_destructor,
                                       _tc_Object, copy))
    release(copy);
}

void operator<<=(Any &any, Object_ptr *x) {
  ZOT::Any_Impl_T<Object>::insert(any, Object::_zot_any_destructor, _tc_Object,
                                  *x);
}

bool operator<<(ZOT_OutputCDR &cdr, const Any &any) {
  ZOT::Any_Impl *const impl = any.impl();
  // An empty Any is written as the null TypeCode with no value after it.
  return impl == nullptr ? (cdr << _tc_null) : impl->marshal(cdr);
}

bool operator>>(ZOT_InputCDR &cdr, Any &any) {
  // The TypeCode comes first in the stream, and the value's octets cannot be delimited without it.
  TypeCode_var tc;
  if (!(cdr >> tc.out()))
    return false;
  ZOT::Unknown_IDL_Type *const impl =
      new (std::nothrow) ZOT::Unknown_IDL_Type(tc.in());
  if (impl == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // From here the Any owns the holder, so a failed decode needs no cleanup. Failures above this
  // point leave the earlier value in place; a later one has already replaced it.
  any.replace(impl);
  try {
    impl->_zot_decode(cdr);
  } catch (const Exception &) {
    // Callers of the stream operators expect a bool, so a CORBA exception from decoding ends here.
    return false;
  }
  return true;
}

} // namespace CORBA
