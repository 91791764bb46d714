#ifndef ZOT_SYSTEMEXCEPTION_H
#define ZOT_SYSTEMEXCEPTION_H

// The forty standard system exceptions. Each carries a minor code and a
// completion status on top of the repository id and name; the broker
// composes its own minor codes from a location code and an errno value
// (_zot_minor_code). A system exception travels in a reply body as its
// repository id, minor code and completion status.

#include <cstdio>

#include "zot/types/Exception.h"
#include "zot/types/SystemException_List.h"

namespace CORBA {

// A 32-bit value on the wire; a decoded status is always one of the three
// (_zot_decode).
enum CompletionStatus : ULong {
  COMPLETED_YES = 0,
  COMPLETED_NO = 1,
  COMPLETED_MAYBE = 2
};

class SystemException : public Exception {
public:
  SystemException(const SystemException &src) = default;
  SystemException &operator=(const SystemException &src);
  ~SystemException() override;

  ULong minor() const { return minor_; }
  void minor(ULong m) { minor_ = m; }
  CompletionStatus completed() const { return completed_; }
  void completed(CompletionStatus c) { completed_ = c; }

  // The portable 7-bit code of an errno value.
  static ULong _zot_errno(int errno_value);
  // The broker's vendor id or-ed with `location` and the errno's code.
  static ULong _zot_minor_code(ULong location, int errno_value);
  // The description of a standard minor value: this system keeps no table
  // of them.
  static const char *_zot_get_omg_exception_description(const SystemException &,
                                                        ULong minor);

  // "system exception, ID '<id>'" and a line that decodes the minor code.
  QEL_String_Base<char> _info() const override;
  // Logs the description at error priority. The stream is not used.
  void _zot_print_system_exception(FILE *f = stdout) const;

  // Repository id, minor code and completion status, written with the
  // framework's writes (no fragmentation step); CORBA::MARSHAL on failure.
  void _zot_encode(ZOT_OutputCDR &cdr) const override;
  // Minor code, then completion status (the id has been read by whoever
  // chose the class); CORBA::MARSHAL on failure. A completion status
  // none of the three raises CORBA::UNKNOWN, OMG minor code 2,
  // COMPLETED_MAYBE: a reply carrying it raises that, an Any refuses to
  // yield it.
  void _zot_decode(ZOT_InputCDR &cdr) override;
  // Null: the concrete classes copy themselves.
  Exception *_zot_duplicate() const override;

protected:
  SystemException() = default;
  SystemException(ULong code, CompletionStatus completed);
  SystemException(const char *repository_id, const char *local_name, ULong code,
                  CompletionStatus completed);

private:
  ULong minor_ = 0;
  CompletionStatus completed_ = COMPLETED_NO;
};

// One concrete class: the standard id and name, minor code 0 and
// COMPLETED_NO by default; raised by value.
#define ZOT_DECLARE_SYSTEM_EXCEPTION(NAME)                                     \
  class NAME : public SystemException {                                        \
  public:                                                                      \
    NAME();                                                                    \
    NAME(ULong code, CompletionStatus completed);                              \
    NAME(const NAME &src) = default;                                           \
    NAME &operator=(const NAME &src) = default;                                \
    ~NAME() override;                                                          \
    /* A new default-constructed NAME; null with ENOMEM. */                    \
    static SystemException *_zot_create();                                     \
    void _raise() const override;                                              \
    Exception *_zot_duplicate() const override;                                \
    TypeCode_ptr _zot_type() const override;                                   \
  };

ZOT_SYSTEM_EXCEPTIONS(ZOT_DECLARE_SYSTEM_EXCEPTION)

#undef ZOT_DECLARE_SYSTEM_EXCEPTION

} // namespace CORBA

namespace ZOT {

// A new default-constructed system exception of the class whose repository
// id is `id` (which must not be null), owned by the caller; null for an id
// of no system exception, and with ENOMEM when memory runs out.
CORBA::SystemException *create_system_exception(const char *id);

} // namespace ZOT

#endif // ZOT_SYSTEMEXCEPTION_H
