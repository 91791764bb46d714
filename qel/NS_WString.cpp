/*
 * Converts between the wide string and narrow or 16-bit text. Both constructors share one widening
 * loop, and the two _rep methods build fresh arrays that the caller owns.
 */
#include "qel/NS_WString.h"

#include <cstring>
#include <new>

#include "qel/OS_NS_string.h"

// The signedness of UNIT decides the result: the byte 0xE9 as signed char becomes -23, the 16-bit
// unit 0x00E9 becomes 233.
template <class UNIT>
void QEL_NS_WString::widen_from(const UNIT *s, size_type len) {
  if (s == nullptr || len == 0)
    return;
  wchar_t *buffer = allocate(len + 1);
  if (buffer == nullptr)
    return;
  for (size_type i = 0; i < len; ++i)
    buffer[i] = static_cast<wchar_t>(s[i]);
  buffer[len] = L'\0';
  // The terminator counts in the buffer size but not in the length.
  adopt(buffer, len, len + 1);
}

QEL_NS_WString::QEL_NS_WString(const char *s, QEL_Allocator *the_allocator)
    : QEL_String_Base<wchar_t>(the_allocator) {
  // Through signed char, so that high bytes widen the same way wherever
  // plain char is unsigned.
  if (s != nullptr)
    widen_from(reinterpret_cast<const signed char *>(s), std::strlen(s));
}

QEL_NS_WString::QEL_NS_WString(const std::uint16_t *s, size_type len,
                               QEL_Allocator *the_allocator)
    : QEL_String_Base<wchar_t>(the_allocator) {
  widen_from(s, len);
}

char *QEL_NS_WString::char_rep() const {
  return len_ == 0 ? nullptr : QEL_OS::narrow_dup(rep_, len_).release();
}

std::uint16_t *QEL_NS_WString::ushort_rep() const {
  if (len_ == 0)
    return nullptr;
  std::uint16_t *out = new (std::nothrow) std::uint16_t[len_ + 1];
  if (out == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // Only the low 16 bits survive: 0x1F600 becomes 0xF600.
  for (size_type i = 0; i < len_; ++i)
    out[i] = static_cast<std::uint16_t>(rep_[i]);
  out[len_] = 0;
  return out;
}
