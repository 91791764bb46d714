#ifndef ZOT_WRONGTRANSACTION_H
#define ZOT_WRONGTRANSACTION_H

// CORBA::WrongTransaction, a user exception without members, in the form
// every generated user exception takes.

#include "zot/cdr/User_Exception_T.h"

namespace CORBA {

class WrongTransaction : public ZOT_User_Exception_T<WrongTransaction> {
public:
  WrongTransaction();
  WrongTransaction(const WrongTransaction &src) = default;
  WrongTransaction &operator=(const WrongTransaction &src) = default;
  ~WrongTransaction() override;

  TypeCode_ptr _zot_type() const override;
};

// The repository id as a CDR string.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const WrongTransaction &e);
// Reads nothing: the reader of the reply has consumed the repository id.
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, WrongTransaction &e);

} // namespace CORBA

#endif // ZOT_WRONGTRANSACTION_H
