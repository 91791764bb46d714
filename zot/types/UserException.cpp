/*
 * Supplies the defaults an exception class inherits when it overrides neither its type code nor
 * its description.
 */
#include "zot/types/UserException.h"

namespace CORBA {

UserException::UserException(const char *repository_id, const char *local_name)
    : Exception(repository_id, local_name) {}

UserException::~UserException() = default;

TypeCode_ptr UserException::_zot_type() const {
  return nullptr;
}

QEL_String_Base<char> UserException::_info() const {
  QEL_String_Base<char> info("user exception, ID '");
  const char *const id = _rep_id();
  // Without an id the quotes stay empty, as in "ID ''".
  if (id != nullptr)
    info += id;
  info += "'";
  return info;
}

} // namespace CORBA
