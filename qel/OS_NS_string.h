#ifndef QEL_OS_NS_STRING_H
#define QEL_OS_NS_STRING_H

#include <cstddef>
#include <memory>

namespace QEL_OS {

// A heap copy of a wide text with each character cut to its low byte: the
// form in which the calls that take a wide name pass it on to their narrow
// twin. Null with ENOMEM when it cannot be allocated.
std::unique_ptr<char[]> narrow_dup(const wchar_t *text);

// The same into a buffer of `size` characters: cut to fit, always
// terminated (a size of 0 writes nothing).
void narrow_copy(char *buffer, size_t size, const wchar_t *text);

} // namespace QEL_OS

#endif
