#ifndef QEL_TEST_SUPPORT_LIBRARY_MAPPED_H
#define QEL_TEST_SUPPORT_LIBRARY_MAPPED_H

// Whether a shared library is loaded in this process, asked without loading
// it: how tests see a library stay or go with the references to it.

#include <dlfcn.h>

#include <string>

namespace qel_test {

inline bool mapped(const std::string &file) {
  void *handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr)
    return false;
  ::dlclose(handle);
  return true;
}

} // namespace qel_test

#endif
