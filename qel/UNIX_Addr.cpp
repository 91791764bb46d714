/*
 * Keeps a UNIX-domain socket address in two parts that must agree: the sockaddr_un itself, and the
 * type and size recorded in the base through base_set. Constructors record the full structure size
 * and clear the storage, then let a set overload replace both parts. Paths go through
 * QEL_OS::strsncpy with the array's size as the limit.
 */
#include "qel/UNIX_Addr.h"

#include <cerrno>
#include <cstring>

#include "qel/OS_NS_string.h"
#include "qel/QEL.h"

namespace {
constexpr size_t PATH_SIZE = sizeof(sockaddr_un::sun_path);
constexpr int ADDR_SIZE = static_cast<int>(sizeof(sockaddr_un));
} // namespace

QEL_UNIX_Addr::QEL_UNIX_Addr() : QEL_Addr(AF_UNIX, ADDR_SIZE) {
  reset();
}

QEL_UNIX_Addr::QEL_UNIX_Addr(const QEL_UNIX_Addr &other)
    : QEL_Addr(AF_UNIX, ADDR_SIZE) {
  reset();
  set(other);
}

QEL_UNIX_Addr::QEL_UNIX_Addr(const char *path) : QEL_Addr(AF_UNIX, ADDR_SIZE) {
  reset();
  set(path);
}

QEL_UNIX_Addr::QEL_UNIX_Addr(const sockaddr_un *addr, int len)
    : QEL_Addr(AF_UNIX, ADDR_SIZE) {
  reset();
  set(addr, len);
}

QEL_UNIX_Addr::~QEL_UNIX_Addr() = default;

void QEL_UNIX_Addr::reset() {
  std::memset(&unix_addr_, 0, sizeof unix_addr_);
  unix_addr_.sun_family = AF_UNIX;
}

int QEL_UNIX_Addr::set(const char *path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Clearing first leaves no bytes of a longer, earlier path behind the new one.
  reset();
  QEL_OS::strsncpy(unix_addr_.sun_path, path, PATH_SIZE);
  // "/tmp/s" has 6 characters, so its size is 8. The length is taken from the stored path, so a
  // cut path counts as cut.
  base_set(AF_UNIX, static_cast<int>(std::strlen(unix_addr_.sun_path)) + 2);
  return 0;
}

int QEL_UNIX_Addr::set(const sockaddr_un *addr, int len) {
  if (addr == nullptr || len < 0 || len > ADDR_SIZE) {
    errno = EINVAL;
    return -1;
  }
  reset();
  // The source may lack a terminator; the copy never runs past its path.
  char path[PATH_SIZE + 1];
  std::memcpy(path, addr->sun_path, PATH_SIZE);
  path[PATH_SIZE] = '\0';
  QEL_OS::strsncpy(unix_addr_.sun_path, path, PATH_SIZE);
  // The caller's length is kept as the size, not worked out from the path as in the overload
  // above.
  base_set(AF_UNIX, len);
  return 0;
}

int QEL_UNIX_Addr::set(const QEL_UNIX_Addr &other) {
  if (&other == this)
    return 0;
  // A source of type -1 has no path to copy. This address then takes over the type -1, though its
  // sockaddr_un still says AF_UNIX.
  if (other.get_type() == -1)
    std::memset(&unix_addr_, 0, sizeof unix_addr_);
  else
    QEL_OS::strsncpy(unix_addr_.sun_path, other.unix_addr_.sun_path, PATH_SIZE);
  unix_addr_.sun_family = AF_UNIX;
  base_set(other.get_type(), other.get_size());
  return 0;
}

void *QEL_UNIX_Addr::get_addr() const {
  return const_cast<sockaddr_un *>(&unix_addr_);
}

void QEL_UNIX_Addr::set_addr(const void *addr, int len) {
  if (addr == nullptr || len < 0)
    return;
  base_set(AF_UNIX, len);
  std::memcpy(&unix_addr_, addr, len < ADDR_SIZE ? len : ADDR_SIZE);
  // A full-length copy may lack a terminator.
  unix_addr_.sun_path[PATH_SIZE - 1] = '\0';
}

// Only the path counts, so addresses with the same path but different sizes hash alike.
unsigned long QEL_UNIX_Addr::hash() const {
  return QEL::hash_pjw(unix_addr_.sun_path);
}

int QEL_UNIX_Addr::addr_to_string(char *buffer, size_t length) const {
  if (buffer == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_OS::strsncpy(buffer, unix_addr_.sun_path, length);
  return 0;
}

int QEL_UNIX_Addr::string_to_addr(const char *path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_OS::strsncpy(unix_addr_.sun_path, path, PATH_SIZE);
  return 0;
}
