#ifndef ZOT_WRONGTRANSACTION_H
#define ZOT_WRONGTRANSACTION_H

// CORBA::WrongTransaction, a user exception without members, in the form
// every generated user exception takes.

#include "zot/UserException.h"

namespace CORBA {

class WrongTransaction : public UserException {
public:
  WrongTransaction();
  WrongTransaction(const WrongTransaction &src);
  WrongTransaction &operator=(const WrongTransaction &src) = default;
  ~WrongTransaction() override;

  void _raise() const override;
  // A copy, or null with ENOMEM.
  Exception *_zot_duplicate() const override;
  TypeCode_ptr _zot_type() const override;
  void _zot_encode(ZOT_OutputCDR &cdr) const override;
  void _zot_decode(ZOT_InputCDR &cdr) override;

  // A new default-constructed one owned by the caller; null with ENOMEM.
  static Exception *_alloc();
  // Null for null and for any other exception type.
  static WrongTransaction *_downcast(Exception *e);
  static const WrongTransaction *_downcast(const Exception *e);
  static void _zot_any_destructor(void *x);
};

// The repository id as a CDR string.
bool operator<<(ZOT_OutputCDR &strm, const WrongTransaction &e);
// Reads nothing: the reader of the reply has consumed the repository id.
bool operator>>(ZOT_InputCDR &strm, WrongTransaction &e);

} // namespace CORBA

#endif // ZOT_WRONGTRANSACTION_H
