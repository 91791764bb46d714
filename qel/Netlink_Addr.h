#ifndef QEL_NETLINK_ADDR_H
#define QEL_NETLINK_ADDR_H

#include <cstdint>

#include <linux/netlink.h>
#include <sys/socket.h>

#include "qel/Addr.h"

// A netlink socket address: a port id and a multicast group mask.
class QEL_Netlink_Addr : public QEL_Addr {
public:
  // Port id 0 lets the kernel choose one when the socket is bound.
  explicit QEL_Netlink_Addr(uint32_t pid = 0, uint32_t gid = 0);
  QEL_Netlink_Addr(const QEL_Netlink_Addr &other);
  QEL_Netlink_Addr &operator=(const QEL_Netlink_Addr &other) = default;
  QEL_Netlink_Addr(const sockaddr_nl *addr, int len);
  ~QEL_Netlink_Addr() override;

  // Copies `len` bytes (at most 12); type and size stay as they were. 0,
  // or -1 with EINVAL for a null address or a negative length.
  int set(const sockaddr_nl *addr, int len);
  int set(const QEL_Netlink_Addr &other);
  void set(uint32_t pid, uint32_t gid);

  uint32_t get_pid() const { return nl_.nl_pid; }
  uint32_t get_gid() const { return nl_.nl_groups; }

  void *get_addr() const override;
  void set_addr(const void *addr, int len) override;

private:
  void reset();

  sockaddr_nl nl_;
};

#endif
