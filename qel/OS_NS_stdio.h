#ifndef QEL_OS_NS_STDIO_H
#define QEL_OS_NS_STDIO_H

// Formatted output for narrow and wide characters. Every bounded form
// follows one rule: a result that is not below the buffer size means the
// output was cut (a failure of the C library is reported as size + 1), so
// callers test for truncation the same way whatever went wrong.

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#define QEL_FORMAT_PRINTF(FORMAT, FIRST)                                       \
  __attribute__((format(printf, FORMAT, FIRST)))

namespace QEL_OS {

// The characters the wide sprintf writes at most, terminator included.
constexpr size_t wide_sprintf_limit = 4096;

int fprintf(FILE *fp, const char *format, ...) QEL_FORMAT_PRINTF(2, 3);
int fprintf(FILE *fp, const wchar_t *format, ...);
int vfprintf(FILE *fp, const char *format, va_list argptr)
    QEL_FORMAT_PRINTF(2, 0);
int vfprintf(FILE *fp, const wchar_t *format, va_list argptr);

int printf(const char *format, ...) QEL_FORMAT_PRINTF(1, 2);
// Not supported: -1 with EOPNOTSUPP.
int printf(const wchar_t *format, ...);
int vprintf(const char *format, va_list argptr) QEL_FORMAT_PRINTF(1, 0);
int vprintf(const wchar_t *format, va_list argptr);

// Unbounded: the caller guarantees the room.
int sprintf(char *buf, const char *format, ...) QEL_FORMAT_PRINTF(2, 3);
int vsprintf(char *buf, const char *format, va_list argptr)
    QEL_FORMAT_PRINTF(2, 0);
// Bounded to wide_sprintf_limit characters (the C library gives no
// unbounded wide form); -1 when the output does not fit.
int sprintf(wchar_t *buf, const wchar_t *format, ...);
int vsprintf(wchar_t *buf, const wchar_t *format, va_list argptr);

// The length of the whole output; size + 1 when the C library fails
// (a wide output that does not fit included); -1 with EOVERFLOW when
// size + 1 cannot be told in an int.
int snprintf(char *buf, size_t maxlen, const char *format, ...)
    QEL_FORMAT_PRINTF(3, 4);
int vsnprintf(char *buf, size_t maxlen, const char *format, va_list argptr)
    QEL_FORMAT_PRINTF(3, 0);
int snprintf(wchar_t *buf, size_t maxlen, const wchar_t *format, ...);
int vsnprintf(wchar_t *buf, size_t maxlen, const wchar_t *format,
              va_list argptr);

// Formats into a buffer from malloc, stored in *bufp for the caller to free;
// the length, or -1 with errno (nothing stored).
int asprintf(char **bufp, const char *format, ...) QEL_FORMAT_PRINTF(2, 3);
int vasprintf(char **bufp, const char *format, va_list argptr)
    QEL_FORMAT_PRINTF(2, 0);
int asprintf(wchar_t **bufp, const wchar_t *format, ...);
int vasprintf(wchar_t **bufp, const wchar_t *format, va_list argptr);

// The allocating wide formatter. The C library cannot measure a wide output
// without writing it, so the buffer grows until the output fits; past
// 64 Mi characters -1 with EOVERFLOW. -1 with ENOMEM, or with the C
// library's errno (EILSEQ), when formatting fails.
int vaswprintf_emulation(wchar_t **bufp, const wchar_t *format, va_list argptr);

// vsnprintf with the C99 contract on every platform: the length of the
// whole output, of which at most maxlen - 1 characters and a terminator are
// stored (nothing when maxlen is 0); positional arguments, all conversions
// and flags; a maxlen or a written width, precision or argument number
// beyond the int range fails with EOVERFLOW.
int vsnprintf_emulation(char *buf, size_t maxlen, const char *format,
                        va_list argptr) QEL_FORMAT_PRINTF(3, 0);

} // namespace QEL_OS

#endif
