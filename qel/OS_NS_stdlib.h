#ifndef QEL_OS_NS_STDLIB_H
#define QEL_OS_NS_STDLIB_H

#include "qel/Cleanup.h"

namespace QEL_OS {

// Finalises the operating-system object manager; set by that manager when it
// starts up (null until then).
extern QEL_EXIT_HOOK exit_hook_;

// Ends the process through the C library, so static destructors (and with
// them the object managers) run.
[[noreturn]] void exit(int status = 0);

} // namespace QEL_OS

// --- Heap, environment, program name and text conversions --------------

#include <cstddef>
#include <cstdlib>

namespace QEL_OS {

// The C library's heap: what these give back goes to free.
inline void *malloc(size_t size) {
  return std::malloc(size);
}
inline void *calloc(size_t elements, size_t size) {
  return std::calloc(elements, size);
}
inline void *realloc(void *ptr, size_t size) {
  return std::realloc(ptr, size);
}
inline void free(void *ptr) {
  std::free(ptr);
}

// This platform has no block of environment strings: null with EOPNOTSUPP.
char *getenvstrings();

// The text of `value` in `radix` (2 to 36, digits above 9 from 'a') into
// `string`, terminated; returns `string`. A negative value is '-' and its
// magnitude in radix 10, its two's complement in any other radix. Null
// with EINVAL for a null string or a radix out of range. The caller gives
// room for 34 characters (32 binary digits, sign, terminator).
char *itoa_emulation(int value, char *string, int radix);
wchar_t *itow_emulation(int value, wchar_t *string, int radix);

// Remembers the program name without its directories (the part after the
// last '/'); the text itself must outlive its use. Null until set.
void setprogname_emulation(const char *name);
const char *getprogname_emulation();

// A copy of a wide text from malloc (for free); null with ENOMEM, or with
// EINVAL for a null text.
wchar_t *strdup_emulation(const wchar_t *text);

} // namespace QEL_OS

// --- End of heap, environment, program name and text conversions -------

// --- Environment expansion ----------------------------------------------

namespace QEL_OS {

// A malloc'd copy of `text` (for free) in which the first "$NAME" is
// replaced by the value of the environment variable NAME. NAME ends at the
// first of "$~!#%^&*()-+=\\|/?,.;:'\"`[]{}", a blank, tab, newline or
// carriage return, or at the end, and may be of any length. An unset
// variable leaves the text as it is. Null with ENOMEM, or with EINVAL for
// a null text.
char *strenvdup(const char *text);

} // namespace QEL_OS

// --- End of environment expansion ---------------------------------------

#endif
