#include "qel/OS_NS_stdio.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwchar>

#include "qel/OS_NS_stdlib.h"

namespace {

// The one truncation rule: a failed bounded format reads as one more than
// the room there was.
int cut_result(int result, size_t maxlen) {
  if (result != -1)
    return result;
  if (maxlen >= static_cast<size_t>(INT_MAX)) {
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<int>(maxlen) + 1;
}

// Large enough for most texts, so the first try usually fits.
constexpr size_t first_wide_guess = 256;
constexpr size_t max_wide_output = size_t(64) * 1024 * 1024;

} // namespace

int QEL_OS::fprintf(FILE *fp, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int result = QEL_OS::vfprintf(fp, format, ap);
  va_end(ap);
  return result;
}

int QEL_OS::fprintf(FILE *fp, const wchar_t *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int result = QEL_OS::vfprintf(fp, format, ap);
  va_end(ap);
  return result;
}

int QEL_OS::vfprintf(FILE *fp, const char *format, va_list argptr) {
  return std::vfprintf(fp, format, argptr);
}

int QEL_OS::vfprintf(FILE *fp, const wchar_t *format, va_list argptr) {
  return std::vfwprintf(fp, format, argptr);
}

int QEL_OS::printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int result = QEL_OS::vprintf(format, ap);
  va_end(ap);
  return result;
}

int QEL_OS::printf(const wchar_t *, ...) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::vprintf(const char *format, va_list argptr) {
  return std::vprintf(format, argptr);
}

int QEL_OS::vprintf(const wchar_t *, va_list) {
  errno = EOPNOTSUPP;
  return -1;
}

int QEL_OS::sprintf(char *buf, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int result = QEL_OS::vsprintf(buf, format, ap);
  va_end(ap);
  return result;
}

int QEL_OS::vsprintf(char *buf, const char *format, va_list argptr) {
  return std::vsprintf(buf, format, argptr);
}

int QEL_OS::sprintf(wchar_t *buf, const wchar_t *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int result = QEL_OS::vsprintf(buf, format, ap);
  va_end(ap);
  return result;
}

int QEL_OS::vsprintf(wchar_t *buf, const wchar_t *format, va_list argptr) {
  return std::vswprintf(buf, wide_sprintf_limit, format, argptr);
}

int QEL_OS::snprintf(char *buf, size_t maxlen, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int result = QEL_OS::vsnprintf(buf, maxlen, format, ap);
  va_end(ap);
  return result;
}

int QEL_OS::vsnprintf(char *buf, size_t maxlen, const char *format,
                      va_list argptr) {
  return cut_result(std::vsnprintf(buf, maxlen, format, argptr), maxlen);
}

int QEL_OS::snprintf(wchar_t *buf, size_t maxlen, const wchar_t *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int result = QEL_OS::vsnprintf(buf, maxlen, format, ap);
  va_end(ap);
  return result;
}

int QEL_OS::vsnprintf(wchar_t *buf, size_t maxlen, const wchar_t *format,
                      va_list argptr) {
  return cut_result(std::vswprintf(buf, maxlen, format, argptr), maxlen);
}

int QEL_OS::asprintf(char **bufp, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int result = QEL_OS::vasprintf(bufp, format, ap);
  va_end(ap);
  return result;
}

int QEL_OS::vasprintf(char **bufp, const char *format, va_list argptr) {
  if (bufp == nullptr || format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  char *buf = nullptr;
  const int result = ::vasprintf(&buf, format, argptr);
  if (result != -1)
    *bufp = buf;
  return result;
}

int QEL_OS::asprintf(wchar_t **bufp, const wchar_t *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int result = QEL_OS::vasprintf(bufp, format, ap);
  va_end(ap);
  return result;
}

int QEL_OS::vasprintf(wchar_t **bufp, const wchar_t *format, va_list argptr) {
  return vaswprintf_emulation(bufp, format, argptr);
}

int QEL_OS::vaswprintf_emulation(wchar_t **bufp, const wchar_t *format,
                                 va_list argptr) {
  if (bufp == nullptr || format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // A C library that can measure the output gives the exact size at once;
  // glibc answers -1, and then the buffer grows until the output fits.
  va_list ap;
  va_copy(ap, argptr);
  const int measured = std::vswprintf(nullptr, 0, format, ap);
  va_end(ap);
  size_t size =
      measured >= 0 ? static_cast<size_t>(measured) + 1 : first_wide_guess;

  for (;;) {
    wchar_t *buf =
        static_cast<wchar_t *>(QEL_OS::malloc(size * sizeof(wchar_t)));
    if (buf == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    va_copy(ap, argptr);
    errno = 0;
    const int result = std::vswprintf(buf, size, format, ap);
    const int error = errno;
    va_end(ap);
    if (result >= 0) {
      *bufp = buf;
      return result;
    }
    QEL_OS::free(buf);
    // Only a full buffer is worth a larger one: glibc leaves errno alone
    // then, and sets it (EILSEQ) for output that cannot be made at all.
    if (error != 0) {
      errno = error;
      return -1;
    }
    if (size >= max_wide_output) {
      errno = EOVERFLOW;
      return -1;
    }
    size *= 2;
  }
}

int QEL_OS::vsnprintf_emulation(char *buf, size_t maxlen, const char *format,
                                va_list argptr) {
  // The C library meets the contract here; only a size that an int cannot
  // hold needs catching before it does.
  if (maxlen > static_cast<size_t>(INT_MAX)) {
    errno = EOVERFLOW;
    return -1;
  }
  return std::vsnprintf(buf, maxlen, format, argptr);
}
