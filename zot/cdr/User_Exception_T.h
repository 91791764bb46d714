#ifndef ZOT_USER_EXCEPTION_T_H
#define ZOT_USER_EXCEPTION_T_H

// What every user exception class E has alike: raising itself as E,
// copying itself, its CDR form through E's own insertion and extraction
// operators (CORBA::MARSHAL when they fail), and the static helpers of the
// language mapping. E derives from ZOT_User_Exception_T<E> and supplies
// the two operators and its TypeCode.

#include <cerrno>
#include <new>
#include <type_traits>

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"

namespace ZOT {
// Specialised true for an exception of a local interface: it has no CDR
// form, and encoding or decoding it raises CORBA::MARSHAL.
template <class E> struct Is_Local_Exception : std::false_type {};
} // namespace ZOT

template <class E> class ZOT_User_Exception_T : public CORBA::UserException {
public:
  void _raise() const override { throw self(); }
  // A copy, or null with ENOMEM.
  CORBA::Exception *_zot_duplicate() const override {
    return checked<CORBA::Exception>(new (std::nothrow) E(self()));
  }
  void _zot_encode(ZOT_OutputCDR &cdr) const override {
    if constexpr (ZOT::Is_Local_Exception<E>::value)
      throw CORBA::MARSHAL();
    else if (!(cdr << self()))
      throw CORBA::MARSHAL();
  }
  void _zot_decode(ZOT_InputCDR &cdr) override {
    if constexpr (ZOT::Is_Local_Exception<E>::value)
      throw CORBA::MARSHAL();
    else if (!(cdr >> static_cast<E &>(*this)))
      throw CORBA::MARSHAL();
  }

  // A new default-constructed one owned by the caller; null with ENOMEM.
  // It fits a ZOT::Exception_Data entry as it is.
  static CORBA::UserException *_alloc() {
    return checked<CORBA::UserException>(new (std::nothrow) E);
  }
  // Null for null and for any other exception type.
  static E *_downcast(CORBA::Exception *e) { return dynamic_cast<E *>(e); }
  static const E *_downcast(const CORBA::Exception *e) {
    return dynamic_cast<const E *>(e);
  }
  static void _zot_any_destructor(void *x) { delete static_cast<E *>(x); }

protected:
  ZOT_User_Exception_T(const char *repository_id, const char *local_name)
      : UserException(repository_id, local_name) {}
  ZOT_User_Exception_T(const ZOT_User_Exception_T &src)
      : UserException(src._rep_id(), src._name()) {}
  ZOT_User_Exception_T &operator=(const ZOT_User_Exception_T &) = default;

private:
  const E &self() const { return static_cast<const E &>(*this); }
  template <class X> static X *checked(X *e) {
    if (e == nullptr)
      errno = ENOMEM;
    return e;
  }
};

#endif // ZOT_USER_EXCEPTION_T_H
