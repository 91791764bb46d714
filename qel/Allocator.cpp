#include "qel/Allocator.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Guard_T.h"
#include "qel/Object_Manager.h"
#include "qel/Recursive_Thread_Mutex.h"

// Both are constant-initialised, so instance() works from any static
// constructor. allocator_ is written only under the static-object lock and
// with release semantics, so readers outside the lock need only an acquire
// load to see a fully made allocator.
QEL_Allocator *QEL_Allocator::allocator_ = nullptr;
bool QEL_Allocator::delete_allocator_ = false;

namespace {

// The built-in default lives in static storage that is never destroyed:
// blocks it handed out may still be freed by objects torn down at exit.
struct Builtin_Storage {
  alignas(QEL_New_Allocator) unsigned char bytes[sizeof(QEL_New_Allocator)];
};
Builtin_Storage builtin_storage;
// Made once, so that a default cleared by instance(nullptr) and made again
// reuses the same object. Touched only under the static-object lock.
QEL_Allocator *builtin = nullptr;

QEL_Allocator *load(QEL_Allocator *const &slot) {
  return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
}

void publish(QEL_Allocator *&slot, QEL_Allocator *allocator) {
  __atomic_store_n(&slot, allocator, __ATOMIC_RELEASE);
}

// n_elem times elem_size, or false (with ENOMEM) when it does not fit.
bool product(size_t n_elem, size_t elem_size, size_t &nbytes) {
  if (__builtin_mul_overflow(n_elem, elem_size, &nbytes)) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

int not_supported() {
  errno = EOPNOTSUPP;
  return -1;
}

} // namespace

QEL_Allocator::~QEL_Allocator() = default;

void QEL_Allocator::dump() const {}

QEL_Allocator *QEL_Allocator::instance() {
  QEL_Allocator *current = load(allocator_);
  if (current != nullptr)
    return current;

  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;

  if (load(allocator_) == nullptr) {
    if (builtin == nullptr)
      builtin = new (builtin_storage.bytes) QEL_New_Allocator;
    publish(allocator_, builtin);
  }
  return load(allocator_);
}

QEL_Allocator *QEL_Allocator::instance(QEL_Allocator *allocator) {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;

  QEL_Allocator *previous = load(allocator_);
  delete_allocator_ = false;
  publish(allocator_, allocator);
  return previous;
}

void QEL_Allocator::close_singleton() {
  QEL_Static_Object_Guard guard;
  if (!guard.locked() || !delete_allocator_)
    return;

  QEL_Allocator *owned = load(allocator_);
  publish(allocator_, nullptr);
  delete_allocator_ = false;
  // The built-in default is never owned, so this is never the static one.
  delete owned;
}

// QEL_New_Allocator

void *QEL_New_Allocator::malloc(size_t nbytes) {
  if (nbytes == 0)
    return nullptr;
  char *p = new (std::nothrow) char[nbytes];
  if (p == nullptr)
    errno = ENOMEM;
  return p;
}

void *QEL_New_Allocator::calloc(size_t nbytes, char initial_value) {
  char *p = new (std::nothrow) char[nbytes];
  if (p == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memset(p, initial_value, nbytes);
  return p;
}

void *QEL_New_Allocator::calloc(size_t n_elem, size_t elem_size,
                                char initial_value) {
  size_t nbytes;
  if (!product(n_elem, elem_size, nbytes))
    return nullptr;
  // Not through the virtual form: a derived allocator that wraps both forms
  // would see one request twice.
  return QEL_New_Allocator::calloc(nbytes, initial_value);
}

void QEL_New_Allocator::free(void *ptr) {
  delete[] static_cast<char *>(ptr);
}

int QEL_New_Allocator::remove() {
  return not_supported();
}

int QEL_New_Allocator::bind(const char *, void *, int) {
  return not_supported();
}

int QEL_New_Allocator::trybind(const char *, void *&) {
  return not_supported();
}

int QEL_New_Allocator::find(const char *, void *&) {
  return not_supported();
}

int QEL_New_Allocator::find(const char *) {
  return not_supported();
}

int QEL_New_Allocator::unbind(const char *) {
  return not_supported();
}

int QEL_New_Allocator::unbind(const char *, void *&) {
  return not_supported();
}

int QEL_New_Allocator::sync(ssize_t, int) {
  return not_supported();
}

int QEL_New_Allocator::sync(void *, size_t, int) {
  return not_supported();
}

int QEL_New_Allocator::protect(ssize_t, int) {
  return not_supported();
}

int QEL_New_Allocator::protect(void *, size_t, int) {
  return not_supported();
}

// QEL_Static_Allocator_Base

// Without a buffer there is nothing to hand out, whatever size is claimed.
QEL_Static_Allocator_Base::QEL_Static_Allocator_Base(char *buffer, size_t size)
    : buffer_(buffer), size_(buffer == nullptr ? 0 : size) {}

void *QEL_Static_Allocator_Base::malloc(size_t nbytes) {
  // Compared as the room left, so a huge request cannot wrap the sum.
  if (nbytes > size_ - offset_) {
    errno = ENOMEM;
    return nullptr;
  }
  char *p = buffer_ + offset_;
  offset_ += nbytes;
  return p;
}

void *QEL_Static_Allocator_Base::calloc(size_t nbytes, char initial_value) {
  void *p = malloc(nbytes);
  if (p != nullptr)
    std::memset(p, initial_value, nbytes);
  return p;
}

void *QEL_Static_Allocator_Base::calloc(size_t n_elem, size_t elem_size,
                                        char initial_value) {
  size_t nbytes;
  if (!product(n_elem, elem_size, nbytes))
    return nullptr;
  return calloc(nbytes, initial_value);
}

void QEL_Static_Allocator_Base::free(void *) {}

int QEL_Static_Allocator_Base::remove() {
  return -1;
}

int QEL_Static_Allocator_Base::bind(const char *, void *, int) {
  return -1;
}

int QEL_Static_Allocator_Base::trybind(const char *, void *&) {
  return -1;
}

int QEL_Static_Allocator_Base::find(const char *, void *&) {
  return -1;
}

int QEL_Static_Allocator_Base::find(const char *) {
  return -1;
}

int QEL_Static_Allocator_Base::unbind(const char *) {
  return -1;
}

int QEL_Static_Allocator_Base::unbind(const char *, void *&) {
  return -1;
}

int QEL_Static_Allocator_Base::sync(ssize_t, int) {
  return -1;
}

int QEL_Static_Allocator_Base::sync(void *, size_t, int) {
  return -1;
}

int QEL_Static_Allocator_Base::protect(ssize_t, int) {
  return -1;
}

int QEL_Static_Allocator_Base::protect(void *, size_t, int) {
  return -1;
}
