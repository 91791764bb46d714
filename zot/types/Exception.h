#ifndef ZOT_EXCEPTION_H
#define ZOT_EXCEPTION_H

// The root of every CORBA exception: the repository id and the unqualified
// name (owned CORBA strings, null in a default-constructed exception), and
// the operations through which the broker raises, copies, describes and
// marshals an exception without knowing its concrete type.

#include <cstdio>
#include <iosfwd>

#include "qel/String_Base.h"
#include "zot/types/CORBA_Fwd.h"

namespace CORBA {

class Exception {
public:
  virtual ~Exception();

  // Throws a copy of this object as its concrete type.
  virtual void _raise() const = 0;
  // The stored strings themselves (null when not set).
  virtual const char *_rep_id() const;
  virtual const char *_name() const;
  // The exception's TypeCode, not duplicated for the caller.
  virtual TypeCode_ptr _zot_type() const = 0;
  // A description for people.
  virtual QEL_String_Base<char> _info() const = 0;
  // The CDR form of the exception body; CORBA::MARSHAL when the stream
  // fails. Decoding reads what follows the repository id.
  virtual void _zot_encode(ZOT_OutputCDR &cdr) const = 0;
  virtual void _zot_decode(ZOT_InputCDR &cdr) = 0;
  // A new heap copy owned by the caller; null with ENOMEM.
  virtual Exception *_zot_duplicate() const = 0;

  // Logs the info text and the description at error priority. The stream
  // is not used.
  void _zot_print_exception(const char *info, FILE *f = stdout) const;

  // Deletes the exception an Any holds (null is ignored).
  static void _zot_any_destructor(void *x);

protected:
  Exception() = default;
  // Copies of both strings; a copy that cannot be made stays null.
  Exception(const char *repository_id, const char *local_name);
  Exception(const Exception &src);
  Exception &operator=(const Exception &src);

private:
  char *id_ = nullptr;
  char *name_ = nullptr;
};

// "NAME (ID)"; a null name or id sets the stream's bad state instead.
std::ostream &operator<<(std::ostream &os, const Exception &e);
// `e` must not be null.
std::ostream &operator<<(std::ostream &os, const Exception *e);

} // namespace CORBA

#endif // ZOT_EXCEPTION_H
