/*
 * Lets a user exception without members be raised, copied, sent over CDR and kept in an Any. The
 * repository id and name live in the base class; encoding writes the id alone, and the stream
 * operators' results become CORBA::MARSHAL exceptions.
 */
#include "zot/WrongTransaction.h"

#include <cerrno>
#include <new>

#include "zot/AnyTypeCode_Adapter.h"
#include "zot/ORB_Constants.h"
#include "zot/OutputCDR.h"

namespace CORBA {

WrongTransaction::WrongTransaction()
    : UserException(ZOT_CORBA_PREFIX "WrongTransaction:1.0",
                    "WrongTransaction") {}

// Takes both strings from the source through the base class, which is all the state there is to
// copy.
WrongTransaction::WrongTransaction(const WrongTransaction &src)
    : UserException(src._rep_id(), src._name()) {}

WrongTransaction::~WrongTransaction() = default;

void WrongTransaction::_raise() const {
  // A throw uses the static type of its operand, so this override is what lets a handler for
  // WrongTransaction match.
  throw *this;
}

Exception *WrongTransaction::_zot_duplicate() const {
  Exception *const e = new (std::nothrow) WrongTransaction(*this);
  if (e == nullptr)
    errno = ENOMEM;
  return e;
}

TypeCode_ptr WrongTransaction::_zot_type() const {
  return ZOT::exception_type(
      &ZOT_AnyTypeCode_Adapter::_zot_type_WrongTransaction);
}

void WrongTransaction::_zot_encode(ZOT_OutputCDR &cdr) const {
  if (!(cdr << *this))
    throw CORBA::MARSHAL();
}

void WrongTransaction::_zot_decode(ZOT_InputCDR &cdr) {
  if (!(cdr >> *this))
    throw CORBA::MARSHAL();
}

Exception *WrongTransaction::_alloc() {
  Exception *const e = new (std::nothrow) WrongTransaction;
  if (e == nullptr)
    errno = ENOMEM;
  return e;
}

WrongTransaction *WrongTransaction::_downcast(Exception *e) {
  return dynamic_cast<WrongTransaction *>(e);
}

const WrongTransaction *WrongTransaction::_downcast(const Exception *e) {
  return dynamic_cast<const WrongTransaction *>(e);
}

void WrongTransaction::_zot_any_destructor(void *x) {
  // The cast must name the type that was allocated, since a void pointer carries no destructor.
  delete static_cast<WrongTransaction *>(x);
}

bool operator<<(ZOT_OutputCDR &strm, const WrongTransaction &e) {
  return strm << e._rep_id();
}

bool operator>>(ZOT_InputCDR &, WrongTransaction &) {
  return true;
}

} // namespace CORBA
