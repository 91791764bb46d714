/*
 * Forwards each QEL_Allocator operation to one MALLOC object held inside the adapter, so code that
 * knows only the base interface reaches the pool through virtual calls, and MALLOC itself need not
 * derive from QEL_Allocator. The adapter adds no checks of its own: return values and
 * out-parameters are what the pool gives.
 */
#ifndef QEL_ALLOCATOR_ADAPTER_T_H
#define QEL_ALLOCATOR_ADAPTER_T_H

// A pool allocator behind the QEL_Allocator interface, so that a shared
// heap can stand wherever a heap allocator does.

#include "qel/Allocator.h"

template <class MALLOC> class QEL_Allocator_Adapter : public QEL_Allocator {
public:
  typedef MALLOC ALLOCATOR;
  typedef typename MALLOC::MEMORY_POOL_OPTIONS MEMORY_POOL_OPTIONS;

  explicit QEL_Allocator_Adapter(const char *pool_name = nullptr)
      : allocator_(pool_name) {}
  QEL_Allocator_Adapter(const char *pool_name, const char *lock_name,
                        const MEMORY_POOL_OPTIONS *options = nullptr)
      : allocator_(pool_name, lock_name, options) {}

  void *malloc(size_t nbytes) override { return allocator_.malloc(nbytes); }
  // Default arguments follow the static type of the call, so these must stay equal to the base's,
  // or the same call would differ between an adapter and a QEL_Allocator pointer.
  void *calloc(size_t nbytes, char initial_value = '\0') override {
    return allocator_.calloc(nbytes, initial_value);
  }
  void *calloc(size_t n_elem, size_t elem_size,
               char initial_value = '\0') override {
    // Both factors go on unmultiplied, so checking for an overflowing product is left to MALLOC.
    return allocator_.calloc(n_elem, elem_size, initial_value);
  }
  void free(void *ptr) override { allocator_.free(ptr); }
  int remove() override { return allocator_.remove(); }
  int bind(const char *name, void *pointer, int duplicates = 0) override {
    return allocator_.bind(name, pointer, duplicates);
  }
  int trybind(const char *name, void *&pointer) override {
    return allocator_.trybind(name, pointer);
  }
  int find(const char *name, void *&pointer) override {
    return allocator_.find(name, pointer);
  }
  int find(const char *name) override { return allocator_.find(name); }
  int unbind(const char *name) override { return allocator_.unbind(name); }
  int unbind(const char *name, void *&pointer) override {
    return allocator_.unbind(name, pointer);
  }
  int sync(ssize_t len = -1, int flags = 0) override {
    return allocator_.sync(len, flags);
  }
  int sync(void *addr, size_t len, int flags = 0) override {
    return allocator_.sync(addr, len, flags);
  }
  int protect(ssize_t len = -1, int prot = 0) override {
    return allocator_.protect(len, prot);
  }
  int protect(void *addr, size_t len, int prot = 0) override {
    return allocator_.protect(addr, len, prot);
  }

  // The reference is valid only while the adapter lives.
  MALLOC &alloc() { return allocator_; }

private:
  // Destroyed with the adapter, which does not call remove() on its own.
  MALLOC allocator_;
};

#endif
