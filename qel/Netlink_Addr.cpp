/*
 * Keeps a sockaddr_nl behind the general address interface. Setting a port id and groups, or
 * copying another address, first goes through reset(), which zeroes the structure and restores the
 * family; a raw address is instead copied over what is there.
 */
#include "qel/Netlink_Addr.h"

#include <cerrno>
#include <cstring>

namespace {
constexpr int ADDR_SIZE = static_cast<int>(sizeof(sockaddr_nl));
} // namespace

QEL_Netlink_Addr::QEL_Netlink_Addr(uint32_t pid, uint32_t gid)
    : QEL_Addr(AF_NETLINK, ADDR_SIZE) {
  set(pid, gid);
}

QEL_Netlink_Addr::QEL_Netlink_Addr(const QEL_Netlink_Addr &other)
    : QEL_Addr(AF_NETLINK, other.get_size()) {
  reset();
  nl_.nl_pid = other.nl_.nl_pid;
  nl_.nl_groups = other.nl_.nl_groups;
}

QEL_Netlink_Addr::QEL_Netlink_Addr(const sockaddr_nl *addr, int len)
    : QEL_Addr(-1, -1) {
  reset();
  set(addr, len);
}

QEL_Netlink_Addr::~QEL_Netlink_Addr() = default;

void QEL_Netlink_Addr::reset() {
  std::memset(&nl_, 0, sizeof nl_);
  nl_.nl_family = AF_NETLINK;
}

int QEL_Netlink_Addr::set(const sockaddr_nl *addr, int len) {
  if (addr == nullptr || len < 0) {
    errno = EINVAL;
    return -1;
  }
  // A short length replaces only the front: with 8 bytes the family, padding and port id change,
  // while the groups keep their old value.
  std::memcpy(&nl_, addr, len < ADDR_SIZE ? len : ADDR_SIZE);
  return 0;
}

// A copy carries the port id and groups: an address that lost them would
// bind somewhere else.
int QEL_Netlink_Addr::set(const QEL_Netlink_Addr &other) {
  // Taken before reset(), so that setting an address from itself does not lose its port id and
  // groups.
  const sockaddr_nl source = other.nl_;
  reset();
  nl_.nl_pid = source.nl_pid;
  nl_.nl_groups = source.nl_groups;
  base_set(other.get_type(), other.get_size());
  return 0;
}

void QEL_Netlink_Addr::set(uint32_t pid, uint32_t gid) {
  reset();
  nl_.nl_pid = pid;
  nl_.nl_groups = gid;
}

void *QEL_Netlink_Addr::get_addr() const {
  return const_cast<sockaddr_nl *>(&nl_);
}

void QEL_Netlink_Addr::set_addr(const void *addr, int len) {
  set(static_cast<const sockaddr_nl *>(addr), len);
}
