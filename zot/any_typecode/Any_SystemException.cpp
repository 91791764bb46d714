#include "zot/any_typecode/Any_SystemException.h"

#include <new>

#include "zot/CORBA_String.h"
#include "zot/InputCDR.h"

namespace ZOT {

Any_SystemException::Any_SystemException(_zot_destructor destructor,
                                         CORBA::TypeCode_ptr tc,
                                         CORBA::SystemException *value)
    : Any_Impl(destructor, tc), value_(value) {}

Any_SystemException::Any_SystemException(_zot_destructor destructor,
                                         CORBA::TypeCode_ptr tc,
                                         const CORBA::SystemException &value)
    : Any_Impl(destructor, tc),
      value_(dynamic_cast<CORBA::SystemException *>(value._zot_duplicate())) {}

Any_SystemException::Any_SystemException(CORBA::TypeCode_ptr tc)
    : Any_Impl(nullptr, tc), value_(nullptr) {}

Any_SystemException::~Any_SystemException() = default;

bool Any_SystemException::insert(CORBA::Any &any, _zot_destructor destructor,
                                 CORBA::TypeCode_ptr tc,
                                 CORBA::SystemException *value) {
  Any_SystemException *const impl =
      new (std::nothrow) Any_SystemException(destructor, tc, value);
  if (impl == nullptr) {
    errno = ENOMEM;
    return false;
  }
  any.replace(impl);
  return true;
}

void Any_SystemException::insert_copy(CORBA::Any &any,
                                      _zot_destructor destructor,
                                      CORBA::TypeCode_ptr tc,
                                      const CORBA::SystemException &value) {
  Holder_Ptr<Any_SystemException> impl(
      new (std::nothrow) Any_SystemException(destructor, tc, value));
  if (impl == nullptr || impl->value_ == nullptr) {
    errno = ENOMEM;
    return;
  }
  any.replace(impl.release());
}

bool Any_SystemException::extract(const CORBA::Any &any,
                                  _zot_destructor destructor,
                                  CORBA::TypeCode_ptr tc,
                                  const CORBA::SystemException *&value,
                                  Factory factory) {
  value = nullptr;
  try {
    CORBA::TypeCode_ptr const any_tc = any._zot_get_typecode();
    if (!any_tc->equivalent(tc))
      return false;
    Any_Impl *const impl = holder(any);
    if (impl != nullptr && !impl->encoded()) {
      Any_SystemException *const native = exactly<Any_SystemException>(impl);
      if (native == nullptr)
        return false;
      value = native->value_;
      return true;
    }
    CORBA::SystemException *const made = factory();
    if (made == nullptr) {
      errno = ENOMEM;
      return false;
    }
    Any_SystemException *const fresh =
        new (std::nothrow) Any_SystemException(destructor, any_tc, made);
    if (fresh == nullptr)
      delete made;
    if (!decode_held(any, fresh, [](Any_SystemException &h, ZOT_InputCDR &cdr) {
          return h.demarshal_value(cdr);
        }))
      return false;
    value = made;
    return true;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

bool Any_SystemException::marshal_value(ZOT_OutputCDR &cdr) {
  try {
    value_->_zot_encode(cdr);
    return true;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

bool Any_SystemException::demarshal_value(ZOT_InputCDR &cdr) {
  try {
    CORBA::String_var id;
    if (!(cdr >> id.out()))
      return false;
    value_->_zot_decode(cdr);
    return true;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

void Any_SystemException::free_value() {
  if (value_destructor_ != nullptr) {
    value_destructor_(value_);
    value_destructor_ = nullptr;
  }
  Any_Impl::free_value();
  value_ = nullptr;
}

} // namespace ZOT
