#ifndef QEL_NS_WSTRING_H
#define QEL_NS_WSTRING_H

#include <cstdint>

#include "qel/String_Base.h"

// The naming service's wide string, convertible to and from narrow and
// 16-bit characters.
class QEL_NS_WString : public QEL_String_Base<wchar_t> {
public:
  using QEL_String_Base<wchar_t>::QEL_String_Base;

  // Each byte widened as a signed value (bytes from 0x80 up become negative
  // characters). A null text, or ENOMEM, leaves the string empty.
  explicit QEL_NS_WString(const char *s,
                          QEL_Allocator *the_allocator = nullptr);
  // Each of the `len` units widened. A null array, or ENOMEM, leaves the
  // string empty.
  QEL_NS_WString(const std::uint16_t *s, size_type len,
                 QEL_Allocator *the_allocator = nullptr);

  // A new[] array of the low byte of each character and a terminator, for
  // the caller to delete[]; null for an empty string, null with ENOMEM.
  char *char_rep() const;
  // The same as 16-bit units.
  std::uint16_t *ushort_rep() const;

private:
  // A buffer of len + 1 characters filled by `widen` from `s`; stays empty
  // on ENOMEM.
  template <class UNIT> void widen_from(const UNIT *s, size_type len);
};

// Equal characters (allocators do not matter).
inline bool operator==(const QEL_NS_WString &lhs, const QEL_NS_WString &rhs) {
  return lhs.length() == rhs.length() &&
         (lhs.length() == 0 ||
          std::char_traits<wchar_t>::compare(lhs.fast_rep(), rhs.fast_rep(),
                                             lhs.length()) == 0);
}
inline bool operator!=(const QEL_NS_WString &lhs, const QEL_NS_WString &rhs) {
  return !(lhs == rhs);
}

#endif
