/*
 * Gives each record its own heap copies of the library and component names, so the caller's
 * strings may go away after construction. Allocation does not throw: a failed copy stays null and
 * reads back as empty text.
 */
#include "qel/Framework_Component.h"

#include <cstring>
#include <new>

namespace {

// A heap copy, empty for null; null only when out of memory.
char *copy_name(const char *name) {
  if (name == nullptr)
    name = "";
  const size_t size = std::strlen(name) + 1;
  char *copy = new (std::nothrow) char[size];
  if (copy != nullptr)
    std::memcpy(copy, name, size);
  return copy;
}

} // namespace

QEL_Framework_Component::QEL_Framework_Component(const void *object,
                                                 const char *dll_name,
                                                 const char *name)
    : object_(object), dll_name_(copy_name(dll_name)), name_(copy_name(name)) {}

QEL_Framework_Component::~QEL_Framework_Component() {
  delete[] dll_name_;
  delete[] name_;
}

// The repository passes this result to strcmp, which must not be given null.
const char *QEL_Framework_Component::dll_name() const {
  return dll_name_ != nullptr ? dll_name_ : "";
}

const char *QEL_Framework_Component::name() const {
  return name_ != nullptr ? name_ : "";
}
