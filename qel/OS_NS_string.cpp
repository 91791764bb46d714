#include "qel/OS_NS_string.h"

#include <cerrno>
#include <cwchar>
#include <new>

std::unique_ptr<char[]> QEL_OS::narrow_dup(const wchar_t *text) {
  const size_t length = std::wcslen(text);
  std::unique_ptr<char[]> narrow(new (std::nothrow) char[length + 1]);
  if (narrow == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  narrow_copy(narrow.get(), length + 1, text);
  return narrow;
}

void QEL_OS::narrow_copy(char *buffer, size_t size, const wchar_t *text) {
  if (size == 0)
    return;
  size_t i = 0;
  for (; text[i] != L'\0' && i + 1 < size; ++i)
    buffer[i] = static_cast<char>(text[i] & 0xFF);
  buffer[i] = '\0';
}
