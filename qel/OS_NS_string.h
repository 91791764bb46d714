#ifndef QEL_OS_NS_STRING_H
#define QEL_OS_NS_STRING_H

#include <cstddef>
#include <memory>

namespace QEL_OS {

// A wide character cut to its low byte: the form in which the calls that
// take a wide name pass it on to their narrow twin, and in which wide texts
// are printed. Every narrowing in the framework goes through here.
inline char narrow_char(wchar_t c) {
  return static_cast<char>(c & 0xFF);
}

// A heap copy of a wide text, narrowed, with its terminator. Null with
// ENOMEM when it cannot be allocated.
std::unique_ptr<char[]> narrow_dup(const wchar_t *text);
// The same for exactly `length` characters (a terminator is added).
std::unique_ptr<char[]> narrow_dup(const wchar_t *text, size_t length);

// For a wide argument that may be null: `narrow` becomes its narrow_dup, or
// null for a null text. False (ENOMEM) only when the copy cannot be made.
bool narrow_nullable(const wchar_t *text, std::unique_ptr<char[]> &narrow);

// The same into a buffer of `size` characters: cut to fit, always
// terminated (a size of 0 writes nothing).
void narrow_copy(char *buffer, size_t size, const wchar_t *text);

} // namespace QEL_OS

// --- Copies, searches, comparisons and error texts ----------------------

namespace QEL_OS {

// Copies `src` with its terminator into `dst`; returns the position just
// after the copied terminator.
char *strecpy(char *dst, const char *src);
wchar_t *strecpy(wchar_t *dst, const wchar_t *src);

// The first `c` among the first `len` characters of `s`; the search also
// ends at the terminator (which is found when `c` is '\0'). Null when
// absent.
const char *strnchr(const char *s, int c, size_t len);
char *strnchr(char *s, int c, size_t len);
const wchar_t *strnchr(const wchar_t *s, wchar_t c, size_t len);
wchar_t *strnchr(wchar_t *s, wchar_t c, size_t len);

// The first position in `s` where the first `len` characters of `t` stand
// (a `t` shorter than `len` matches nowhere); null when `s` is shorter
// than `len`.
const char *strnstr(const char *s, const char *t, size_t len);
char *strnstr(char *s, const char *t, size_t len);
const wchar_t *strnstr(const wchar_t *s, const wchar_t *t, size_t len);
wchar_t *strnstr(wchar_t *s, const wchar_t *t, size_t len);

// Copies at most `maxlen` - 1 characters and always terminates; `maxlen` 0
// touches nothing; a copy onto itself only terminates at `maxlen` - 1; a
// null source gives the empty text. Returns `dst`.
char *strsncpy(char *dst, const char *src, size_t maxlen);
wchar_t *strsncpy(wchar_t *dst, const wchar_t *src, size_t maxlen);

// Case-insensitive wide comparison by lower-case value: 0 when equal; -1
// when `s` ends first, 1 when `t` does; else the difference of the first
// unequal lower-cased characters. The second compares at most `len`.
int wcsicmp_emulation(const wchar_t *s, const wchar_t *t);
int wcsnicmp_emulation(const wchar_t *s, const wchar_t *t, size_t len);

// The text of an error number. A number the C library has no text for
// gives "Unknown error <n>" with errno EINVAL; errno is otherwise kept.
// Texts made here live in a buffer of the calling thread, valid until its
// next call.
char *strerror(int errnum);
// The text of a signal number; "Unknown signal: <n>" (in the same kind of
// per-thread buffer) when the C library gives none.
char *strsignal(int signum);
// The C library's (GNU) form: the text, which need not be in `buf`.
char *strerror_r(int errnum, char *buf, size_t buflen);

} // namespace QEL_OS

// --- End of copies, searches, comparisons and error texts ---------------

#endif
