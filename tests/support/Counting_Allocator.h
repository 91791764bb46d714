#ifndef QEL_TEST_COUNTING_ALLOCATOR_H
#define QEL_TEST_COUNTING_ALLOCATOR_H

// A heap allocator that counts what is outstanding and can be told to fail,
// so a test proves that a container or block returns everything it took
// and survives running out of memory.

#include <cerrno>
#include <cstddef>
#include <set>

#include "qel/Allocator.h"

namespace qel_test {

class Counting_Allocator : public QEL_New_Allocator {
public:
  void *malloc(size_t nbytes) override {
    largest_ = nbytes > largest_ ? nbytes : largest_;
    return track(QEL_New_Allocator::malloc(nbytes));
  }
  void *calloc(size_t nbytes, char initial_value = '\0') override {
    return track(QEL_New_Allocator::calloc(nbytes, initial_value));
  }
  void *calloc(size_t n_elem, size_t elem_size,
               char initial_value = '\0') override {
    return track(QEL_New_Allocator::calloc(n_elem, elem_size, initial_value));
  }
  void free(void *ptr) override {
    if (ptr != nullptr) {
      ++frees_;
      // A pointer this allocator never handed out is a fault of the caller.
      if (live_.erase(ptr) == 0)
        ++foreign_frees_;
    }
    QEL_New_Allocator::free(ptr);
  }

  // Blocks handed out and not yet freed.
  size_t outstanding() const { return live_.size(); }
  size_t allocations() const { return allocations_; }
  size_t frees() const { return frees_; }
  // The largest block malloc was asked for.
  size_t largest() const { return largest_; }
  // Frees of pointers this allocator did not hand out (or freed twice).
  size_t foreign_frees() const { return foreign_frees_; }

  // The next `n` allocations succeed, the ones after fail with ENOMEM;
  // a negative `n` never fails.
  void fail_after(long n) { budget_ = n; }

private:
  void *track(void *p) {
    if (p == nullptr)
      return nullptr;
    if (budget_ == 0) {
      QEL_New_Allocator::free(p);
      errno = ENOMEM;
      return nullptr;
    }
    if (budget_ > 0)
      --budget_;
    ++allocations_;
    live_.insert(p);
    return p;
  }

  std::set<void *> live_;
  size_t allocations_ = 0;
  size_t frees_ = 0;
  size_t foreign_frees_ = 0;
  size_t largest_ = 0;
  long budget_ = -1;
};

// Makes `allocator` the process-wide default for a scope; the previous one
// comes back at its end.
class Default_Allocator_Scope {
public:
  explicit Default_Allocator_Scope(QEL_Allocator *allocator)
      : previous_((QEL_Allocator::instance(), // made before it is replaced
                   QEL_Allocator::instance(allocator))) {}
  ~Default_Allocator_Scope() { QEL_Allocator::instance(previous_); }
  Default_Allocator_Scope(const Default_Allocator_Scope &) = delete;
  Default_Allocator_Scope &operator=(const Default_Allocator_Scope &) = delete;

private:
  QEL_Allocator *previous_;
};

} // namespace qel_test

#endif
