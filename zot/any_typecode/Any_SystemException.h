#ifndef ZOT_ANY_TYPECODE_ANY_SYSTEMEXCEPTION_H
#define ZOT_ANY_TYPECODE_ANY_SYSTEMEXCEPTION_H

// The holder of a system exception: it owns the exception, deleted through
// the value destructor its inserter gives. The CDR form carries the
// repository id before the minor code and completion status.

#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Impl.h"

namespace ZOT {

class Any_SystemException : public Any_Impl {
public:
  // A new default-constructed exception of the wanted class, or null.
  typedef CORBA::SystemException *(*Factory)();

  // Takes `value` over.
  Any_SystemException(_zot_destructor destructor, CORBA::TypeCode_ptr tc,
                      CORBA::SystemException *value);
  // Holds a copy of `value` (null when it cannot be made).
  Any_SystemException(_zot_destructor destructor, CORBA::TypeCode_ptr tc,
                      const CORBA::SystemException &value);
  // No exception yet.
  explicit Any_SystemException(CORBA::TypeCode_ptr tc);

  // False (errno ENOMEM) without memory: `value` stays with the caller.
  static bool insert(CORBA::Any &any, _zot_destructor destructor,
                     CORBA::TypeCode_ptr tc, CORBA::SystemException *value);
  static void insert_copy(CORBA::Any &any, _zot_destructor destructor,
                          CORBA::TypeCode_ptr tc,
                          const CORBA::SystemException &value);
  // Borrows the exception; null and false when `any` holds no equivalent
  // value. `factory` makes the exception a CDR-held value is read into.
  static bool extract(const CORBA::Any &any, _zot_destructor destructor,
                      CORBA::TypeCode_ptr tc,
                      const CORBA::SystemException *&value, Factory factory);

  // False when the exception cannot be written or read (no CORBA
  // exception escapes).
  bool marshal_value(ZOT_OutputCDR &cdr) override;
  bool demarshal_value(ZOT_InputCDR &cdr);
  void free_value() override;
  ~Any_SystemException() override;

  const CORBA::SystemException *value() const { return value_; }

private:
  CORBA::SystemException *value_;
};

} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_ANY_SYSTEMEXCEPTION_H
