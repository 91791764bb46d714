#ifndef ZOT_FILLED_CALLOC_H
#define ZOT_FILLED_CALLOC_H

// The two calloc forms of an allocator whose own malloc makes every buffer
// (so a buffer from calloc goes back through its free like any other): the
// buffer malloc gave, filled; the element form refuses a size that
// overflows.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

namespace zot_transport {

template <class Allocator>
void *filled_calloc(Allocator &allocator, size_t nbytes, char initial_value) {
  void *const buffer = allocator.malloc(nbytes);
  if (buffer != nullptr)
    std::memset(buffer, initial_value, nbytes);
  return buffer;
}

template <class Allocator>
void *filled_calloc(Allocator &allocator, size_t n_elem, size_t elem_size,
                    char initial_value) {
  if (elem_size != 0 &&
      n_elem > std::numeric_limits<size_t>::max() / elem_size) {
    errno = ENOMEM;
    return nullptr;
  }
  return filled_calloc(allocator, n_elem * elem_size, initial_value);
}

} // namespace zot_transport

#endif // ZOT_FILLED_CALLOC_H
