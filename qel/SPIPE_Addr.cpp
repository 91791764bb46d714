/*
 * Keeps a rendezvous address as one flat record, ids first and path last, together with the size
 * of the part in use. The base class holds type and size through base_set(), while the record
 * lives here, so each setter updates both. Copies move only the used part into a zeroed record.
 */
#include "qel/SPIPE_Addr.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "qel/OS_NS_string.h"

namespace {
constexpr int RECORD_SIZE =
    static_cast<int>(sizeof(QEL_SPIPE_Addr::SPIPE_Addr));
} // namespace

QEL_SPIPE_Addr::QEL_SPIPE_Addr() : QEL_Addr(ADDR_TYPE, RECORD_SIZE) {
  std::memset(&spipe_addr_, 0, sizeof spipe_addr_);
}

QEL_SPIPE_Addr::QEL_SPIPE_Addr(const QEL_SPIPE_Addr &other)
    : QEL_Addr(ADDR_TYPE, RECORD_SIZE) {
  std::memset(&spipe_addr_, 0, sizeof spipe_addr_);
  set(other);
}

QEL_SPIPE_Addr &QEL_SPIPE_Addr::operator=(const QEL_SPIPE_Addr &other) {
  // Self-assignment has to stop here, because set() zeroes the record before it copies from the
  // source.
  if (this != &other)
    set(other);
  return *this;
}

QEL_SPIPE_Addr::QEL_SPIPE_Addr(const char *path, uint32_t gid, uint32_t uid)
    : QEL_Addr(ADDR_TYPE, RECORD_SIZE) {
  std::memset(&spipe_addr_, 0, sizeof spipe_addr_);
  set(path, gid, uid);
}

int QEL_SPIPE_Addr::set(const char *path, uint32_t gid, uint32_t uid) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_OS::strsncpy(spipe_addr_.rendezvous, path, PATH_SIZE);
  // An id of 0 stands for the caller's own, so root's ids cannot be requested explicitly by
  // another user.
  spipe_addr_.gid = gid == 0 ? static_cast<uint32_t>(::getgid()) : gid;
  spipe_addr_.uid = uid == 0 ? static_cast<uint32_t>(::getuid()) : uid;
  // The ids, the path as stored and its terminator.
  base_set(ADDR_TYPE,
           static_cast<int>(std::strlen(spipe_addr_.rendezvous) + 9));
  // For "/tmp/p" the size is 6 + 9 = 15: two 4-byte ids, six characters and the terminator.
  return 0;
}

int QEL_SPIPE_Addr::set(const QEL_SPIPE_Addr &other) {
  base_set(other.get_type(), other.get_size());
  std::memset(&spipe_addr_, 0, sizeof spipe_addr_);
  if (other.get_type() != -1 && other.get_size() > 0)
    std::memcpy(&spipe_addr_, &other.spipe_addr_,
                static_cast<size_t>(other.get_size() < RECORD_SIZE
                                        ? other.get_size()
                                        : RECORD_SIZE));
  return 0;
}

void *QEL_SPIPE_Addr::get_addr() const {
  return const_cast<SPIPE_Addr *>(&spipe_addr_);
}

void QEL_SPIPE_Addr::set_addr(const void *addr, int len) {
  // A negative length counts as 0 and a long one is cut to the record, which keeps the copy below
  // in bounds.
  const int size = len < 0 ? 0 : len < RECORD_SIZE ? len : RECORD_SIZE;
  base_set(ADDR_TYPE, size);
  if (addr != nullptr && size > 0)
    std::memcpy(&spipe_addr_, addr, static_cast<size_t>(size));
  // However much came, the path stays terminated.
  spipe_addr_.rendezvous[PATH_SIZE - 1] = '\0';
}

int QEL_SPIPE_Addr::addr_to_string(char *buffer, size_t length) const {
  QEL_OS::strsncpy(buffer, spipe_addr_.rendezvous, length);
  return 0;
}

int QEL_SPIPE_Addr::string_to_addr(const char *path) {
  return set(path, 0, 0);
}
