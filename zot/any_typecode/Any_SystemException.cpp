/*
 * Keeps a CORBA system exception inside an Any and lends it back out. Insertion either takes the
 * caller's pointer over or copies the exception, and a copying holder reaches the Any only once
 * its copy exists. Extraction gives extract_value two callbacks: one builds a default exception of
 * the wanted class inside a new holder, the other reads the pointer out of a holder, which stays
 * the owner.
 */
#include "zot/any_typecode/Any_SystemException.h"

#include <memory>
#include <new>

#include "zot/types/CORBA_String.h"
#include "zot/cdr/InputCDR.h"

namespace ZOT {

namespace {

// A copy of `value` as a system exception; null when it cannot be made
// (a copy of another kind is not kept).
CORBA::SystemException *copy_of(const CORBA::SystemException &value) {
  std::unique_ptr<CORBA::Exception> copy(value._zot_duplicate());
  auto *const system = dynamic_cast<CORBA::SystemException *>(copy.get());
  // Release only after the cast succeeds: a duplicate of another kind stays with the smart
  // pointer, which deletes it on return.
  if (system != nullptr)
    copy.release();
  return system;
}

} // namespace

Any_SystemException::Any_SystemException(_zot_destructor destructor,
                                         CORBA::TypeCode_ptr tc,
                                         CORBA::SystemException *value)
    : Any_Impl(destructor, tc), value_(value) {}

Any_SystemException::Any_SystemException(_zot_destructor destructor,
                                         CORBA::TypeCode_ptr tc,
                                         const CORBA::SystemException &value)
    : Any_Impl(destructor, tc), value_(copy_of(value)) {}

Any_SystemException::Any_SystemException(CORBA::TypeCode_ptr tc)
    : Any_Impl(nullptr, tc), value_(nullptr) {}

Any_SystemException::~Any_SystemException() = default;

bool Any_SystemException::insert(CORBA::Any &any, _zot_destructor destructor,
                                 CORBA::TypeCode_ptr tc,
                                 CORBA::SystemException *value) {
  return install<Any_SystemException>(any, destructor, tc, value);
}

void Any_SystemException::insert_copy(CORBA::Any &any,
                                      _zot_destructor destructor,
                                      CORBA::TypeCode_ptr tc,
                                      const CORBA::SystemException &value) {
  Holder_Ptr<Any_SystemException> impl(
      new (std::nothrow) Any_SystemException(destructor, tc, value));
  // A holder without a value means the copy failed; either way errno is set, the Any is not
  // touched and impl disposes of the holder.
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
  return extract_value<Any_SystemException>(
      any, tc,
      [destructor, factory](CORBA::TypeCode_ptr any_tc) {
        std::unique_ptr<CORBA::SystemException> made(factory());
        if (made == nullptr)
          return static_cast<Any_SystemException *>(nullptr);
        // Ownership moves only once the allocation has succeeded: when fresh is null, made still
        // owns the exception and deletes it on return.
        Any_SystemException *const fresh = new (std::nothrow)
            Any_SystemException(destructor, any_tc, made.get());
        if (fresh != nullptr)
          made.release();
        return fresh;
      },
      [&value](Any_SystemException &h) { value = h.value_; });
}

bool Any_SystemException::marshal_value(ZOT_OutputCDR &cdr) {
  // The encoder reports failure by throwing, which becomes a false return here; anything not
  // derived from CORBA::Exception still passes through.
  try {
    value_->_zot_encode(cdr);
    return true;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

bool Any_SystemException::demarshal_value(ZOT_InputCDR &cdr) {
  return decode_exception(cdr, *value_, true);
}

void Any_SystemException::free_value() {
  free_owned(value_);
}

} // namespace ZOT
