#ifndef QEL_SHARED_MEMORY_EXTENT_H
#define QEL_SHARED_MEMORY_EXTENT_H

// The span of memory that a kept pool (a file mapped again, say) occupies in
// this process, for checking where the pointers stored in it lead before
// anything follows them: what comes from a file is not trusted.

#include <cstddef>
#include <cstdint>
#include <cstring>

class QEL_Shared_Memory_Extent {
public:
  QEL_Shared_Memory_Extent(const void *base, size_t size)
      : base_(reinterpret_cast<uintptr_t>(base)), size_(size) {}

  size_t size() const { return size_; }

  // Whether [p, p + bytes) lies inside, `p` a multiple of `grain` bytes
  // from the base.
  bool holds(const void *p, size_t bytes, size_t grain = 1) const {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= base_ && a - base_ <= size_ && bytes <= size_ - (a - base_) &&
           (a - base_) % grain == 0;
  }

  // The offset of `p` (one that holds() accepted) from the base.
  size_t offset(const void *p) const {
    return reinterpret_cast<uintptr_t>(p) - base_;
  }

  // Whether a zero byte ends the text at `p` within its first `most` bytes
  // and inside.
  bool holds_text(const char *p, size_t most = SIZE_MAX) const {
    if (!holds(p, 1))
      return false;
    const size_t room = size_ - offset(p);
    return std::memchr(p, '\0', most < room ? most : room) != nullptr;
  }

private:
  uintptr_t base_;
  size_t size_;
};

#endif
