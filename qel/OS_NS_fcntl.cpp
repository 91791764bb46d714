/*
 * The wide overload makes a temporary narrow copy and passes it to the narrow one, which calls the
 * C library's open; the copy is freed on return.
 */
#include "qel/OS_NS_fcntl.h"

#include <cerrno>
#include <memory>

#include "qel/OS_NS_string.h"

int QEL_OS::open(const char *path, int flags, mode_t perms, void *) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ::open(path, flags, perms);
}

int QEL_OS::open(const wchar_t *path, int flags, mode_t perms, void *security) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const std::unique_ptr<char[]> narrow = QEL_OS::narrow_dup(path);
  if (narrow == nullptr)
    return -1;
  return QEL_OS::open(narrow.get(), flags, perms, security);
}
