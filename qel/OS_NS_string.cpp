/*
 * Converts wide text to narrow, and copies, searches and compares text. The copy and search
 * overloads forward to shared templates, so a change to one affects the narrow and wide forms
 * alike. Error and signal texts come from the C library or are built in per-thread buffers, which
 * a later call on the same thread may overwrite.
 */
#include "qel/OS_NS_string.h"

#include <cerrno>
#include <cwchar>
#include <new>

std::unique_ptr<char[]> QEL_OS::narrow_dup(const wchar_t *text) {
  return narrow_dup(text, std::wcslen(text));
}

// Exactly length characters are converted, embedded terminators included, and one more byte holds
// the final terminator: 3 characters take 4 bytes.
std::unique_ptr<char[]> QEL_OS::narrow_dup(const wchar_t *text, size_t length) {
  std::unique_ptr<char[]> narrow(new (std::nothrow) char[length + 1]);
  if (narrow == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  for (size_t i = 0; i < length; ++i)
    narrow[i] = narrow_char(text[i]);
  narrow[length] = '\0';
  return narrow;
}

// False means only that the allocation failed; a null text succeeds and leaves narrow null. Either
// way the buffer narrow held before is released.
bool QEL_OS::narrow_nullable(const wchar_t *text,
                             std::unique_ptr<char[]> &narrow) {
  narrow = text != nullptr ? narrow_dup(text) : nullptr;
  return text == nullptr || narrow != nullptr;
}

// Cuts to fit and still terminates: with size 4, "abcdef" becomes "abc". A size of 0 writes
// nothing, not even a terminator.
void QEL_OS::narrow_copy(char *buffer, size_t size, const wchar_t *text) {
  if (size == 0)
    return;
  size_t i = 0;
  for (; text[i] != L'\0' && i + 1 < size; ++i)
    buffer[i] = narrow_char(text[i]);
  buffer[i] = '\0';
}

// --- Copies, searches, comparisons and error texts ----------------------

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string.h>
#include <type_traits>

#include "qel/OS_Errno.h"
#include "qel/QEL.h"

namespace {

constexpr size_t text_buffer_size = 128;
// One buffer per thread and per kind of text, so that threads do not
// overwrite each other's texts and a signal text does not replace an error
// text still in use.
thread_local char error_text[text_buffer_size];
thread_local char signal_text[text_buffer_size];

// Returns the position after the copied terminator, not the terminator itself: copying "abc" gives
// dst + 4. The caller guarantees the room.
template <typename CHAR> CHAR *copy_to_end(CHAR *dst, const CHAR *src) {
  while ((*dst++ = *src++) != CHAR())
    ;
  return dst;
}

// TEXT is the character type with or without const.
template <typename TEXT>
TEXT *find_within(TEXT *s, std::remove_const_t<TEXT> c, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    if (s[i] == c)
      return s + i;
    // Tested after the match, so a search for the terminator itself finds it when it lies within
    // len.
    if (s[i] == TEXT())
      break;
  }
  return nullptr;
}

size_t text_length(const char *s) {
  return std::strlen(s);
}
size_t text_length(const wchar_t *s) {
  return std::wcslen(s);
}
int compare_n(const char *a, const char *b, size_t n) {
  return std::strncmp(a, b, n);
}
int compare_n(const wchar_t *a, const wchar_t *b, size_t n) {
  return std::wcsncmp(a, b, n);
}

// Compared like memcmp over `len` characters, but never past the pattern's
// terminator, which no character of `s` before its end can match.
template <typename TEXT>
TEXT *find_pattern(TEXT *s, const std::remove_const_t<TEXT> *t, size_t len) {
  const size_t s_len = text_length(s);
  // Here len counts characters of the pattern, not of s, and 0 matches at once. Without this test
  // the unsigned s_len - len could wrap; with "hello" and len 2 the possible starts are 0 to 3.
  if (len > s_len)
    return nullptr;
  for (size_t i = 0; i <= s_len - len; ++i)
    if (compare_n(s + i, t, len) == 0)
      return s + i;
  return nullptr;
}

template <typename CHAR>
CHAR *copy_bounded(CHAR *dst, const CHAR *src, size_t maxlen) {
  if (dst == nullptr || maxlen == 0)
    return dst;
  if (src == nullptr) {
    dst[0] = CHAR();
  } else if (dst != src) {
    size_t i = 0;
    for (; i + 1 < maxlen && src[i] != CHAR(); ++i)
      dst[i] = src[i];
    dst[i] = CHAR();
  } else {
    // Copying in place needs no loop, only the cut: the last slot is cleared, so the buffer must
    // really hold maxlen characters.
    dst[maxlen - 1] = CHAR();
  }
  return dst;
}

// A text that ends first sorts first: "ab" against "ABC" gives -1 at index 2. Reaching len without
// a difference gives 0.
int compare_lowered(const wchar_t *s, const wchar_t *t, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    if (s[i] == L'\0' || t[i] == L'\0') {
      if (s[i] == t[i])
        return 0;
      return s[i] == L'\0' ? -1 : 1;
    }
    const wint_t a = std::towlower(static_cast<wint_t>(s[i]));
    const wint_t b = std::towlower(static_cast<wint_t>(t[i]));
    if (a != b)
      return static_cast<int>(a) - static_cast<int>(b);
  }
  return 0;
}

// The C library's own text for an error number, null when it has none.
const char *known_error_text(int errnum) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
  // strerror itself makes up "Unknown error <n>" without telling.
  if (::strerrordesc_np(errnum) == nullptr)
    return nullptr;
  return ::strerror(errnum);
#else
  QEL_Errno_Guard keep_errno;
  // strerror reports an unknown number through errno, so a leftover EINVAL would make a known one
  // look unknown.
  errno = 0;
  const char *text = ::strerror(errnum);
  return errno == EINVAL ? nullptr : text;
#endif
}

} // namespace

char *QEL_OS::strecpy(char *dst, const char *src) {
  return copy_to_end(dst, src);
}

wchar_t *QEL_OS::strecpy(wchar_t *dst, const wchar_t *src) {
  return copy_to_end(dst, src);
}

const char *QEL_OS::strnchr(const char *s, int c, size_t len) {
  return find_within(s, static_cast<char>(c), len);
}

char *QEL_OS::strnchr(char *s, int c, size_t len) {
  return find_within(s, static_cast<char>(c), len);
}

const wchar_t *QEL_OS::strnchr(const wchar_t *s, wchar_t c, size_t len) {
  return find_within(s, c, len);
}

wchar_t *QEL_OS::strnchr(wchar_t *s, wchar_t c, size_t len) {
  return find_within(s, c, len);
}

const char *QEL_OS::strnstr(const char *s, const char *t, size_t len) {
  return find_pattern(s, t, len);
}

char *QEL_OS::strnstr(char *s, const char *t, size_t len) {
  return find_pattern(s, t, len);
}

const wchar_t *QEL_OS::strnstr(const wchar_t *s, const wchar_t *t, size_t len) {
  return find_pattern(s, t, len);
}

wchar_t *QEL_OS::strnstr(wchar_t *s, const wchar_t *t, size_t len) {
  return find_pattern(s, t, len);
}

char *QEL_OS::strsncpy(char *dst, const char *src, size_t maxlen) {
  return copy_bounded(dst, src, maxlen);
}

wchar_t *QEL_OS::strsncpy(wchar_t *dst, const wchar_t *src, size_t maxlen) {
  return copy_bounded(dst, src, maxlen);
}

int QEL_OS::wcsicmp_emulation(const wchar_t *s, const wchar_t *t) {
  // The largest size_t serves as no limit; a difference or a terminator ends the loop.
  return compare_lowered(s, t, static_cast<size_t>(-1));
}

int QEL_OS::wcsnicmp_emulation(const wchar_t *s, const wchar_t *t, size_t len) {
  return compare_lowered(s, t, len);
}

char *QEL_OS::strerror(int errnum) {
  QEL_Errno_Guard keep_errno;
  if (QEL::is_sock_error(errnum)) {
    const char *text = QEL::sock_error(errnum);
    if (text != nullptr)
      return strsncpy(error_text, text, text_buffer_size);
  }
  const char *text = known_error_text(errnum);
  if (text == nullptr || *text == '\0') {
    std::snprintf(error_text, text_buffer_size, "Unknown error %d", errnum);
    // Set through the guard, since a plain assignment to errno would be undone when it goes out of
    // scope.
    keep_errno.reset(EINVAL);
    return error_text;
  }
  return const_cast<char *>(text);
}

char *QEL_OS::strsignal(int signum) {
  QEL_Errno_Guard keep_errno;
  char *text = ::strsignal(signum);
  if (text == nullptr || *text == '\0') {
    std::snprintf(signal_text, text_buffer_size, "Unknown signal: %d", signum);
    text = signal_text;
  }
  return text;
}

char *QEL_OS::strerror_r(int errnum, char *buf, size_t buflen) {
  // This is the GNU form, which may return a text of its own and leave buf untouched, so callers
  // must use the returned pointer.
  return ::strerror_r(errnum, buf, buflen);
}

// --- End of copies, searches, comparisons and error texts ---------------
