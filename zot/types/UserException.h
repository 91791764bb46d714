#ifndef ZOT_USEREXCEPTION_H
#define ZOT_USEREXCEPTION_H

// The base of every IDL-declared user exception. Generated exceptions
// supply _raise, the CDR form and _zot_duplicate, and usually _zot_type.

#include "zot/types/Exception.h"

namespace CORBA {

class UserException : public Exception {
public:
  ~UserException() override;

  // The nil TypeCode.
  TypeCode_ptr _zot_type() const override;
  // "user exception, ID '<id>'".
  QEL_String_Base<char> _info() const override;

protected:
  UserException() = default;
  UserException(const char *repository_id, const char *local_name);
  UserException(const UserException &src) = default;
  UserException &operator=(const UserException &src) = default;
};

} // namespace CORBA

#endif // ZOT_USEREXCEPTION_H
