#include "qel/String_Base.h"

#include <cstring>
#include <cwchar>
#include <ostream>

#include "qel/OS_NS_string.h"

template class QEL_String_Base<char>;
template class QEL_String_Base<wchar_t>;

std::ostream &operator<<(std::ostream &os, const QEL_String_Base<char> &s) {
  // The string may refer to an unterminated text of its caller: the length
  // bounds the write.
  os.write(s.fast_rep(),
           static_cast<std::streamsize>(::strnlen(s.fast_rep(), s.length())));
  return os;
}

std::ostream &operator<<(std::ostream &os, const QEL_String_Base<wchar_t> &s) {
  // Narrowed through a small buffer, so printing never allocates.
  char chunk[256];
  size_t used = 0;
  const wchar_t *p = s.fast_rep();
  for (size_t i = 0; i < s.length() && p[i] != L'\0'; ++i) {
    chunk[used++] = QEL_OS::narrow_char(p[i]);
    if (used == sizeof chunk) {
      os.write(chunk, static_cast<std::streamsize>(used));
      used = 0;
    }
  }
  os.write(chunk, static_cast<std::streamsize>(used));
  return os;
}
