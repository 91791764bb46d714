#ifndef QEL_SOCK_DGRAM_MCAST_H
#define QEL_SOCK_DGRAM_MCAST_H

// An IPv4 datagram socket that joins and leaves multicast groups. The first
// join binds it and makes the group, at the bound port, its default
// destination; a join names one interface, or uses the system's default
// multicast interface, or (with OPT_NULLIFACE_ALL) every interface that is
// up and multicast-capable. Memberships live in the socket: closing it
// drops them. Destroying the object does not close the socket.

#include "qel/INET_Addr.h"
#include "qel/SOCK_Dgram.h"

class QEL_SOCK_Dgram_Mcast : public QEL_SOCK_Dgram {
public:
  enum options {
    // Bound to the group address itself rather than the wildcard address.
    OPT_BINDADDR_YES = 1,
    // A join or leave that names no interface applies to every suitable
    // interface.
    OPT_NULLIFACE_ALL = 2,
    DEFOPTS = 0
  };

  explicit QEL_SOCK_Dgram_Mcast(options opts = DEFOPTS);
  ~QEL_SOCK_Dgram_Mcast();

  QEL_SOCK_Dgram_Mcast(const QEL_SOCK_Dgram_Mcast &) = delete;
  QEL_SOCK_Dgram_Mcast &operator=(const QEL_SOCK_Dgram_Mcast &) = delete;

  // Opens and binds for `mcast_addr` (nothing when already open). 0 or -1.
  int open(const QEL_INET_Addr &mcast_addr, const char *net_if = nullptr,
           int reuse_addr = 1);
  // Subscribes to the group: 0, or -1 (ENXIO for a port or group that
  // conflicts with the bound one, ENOTSUP when the system refuses).
  int join(const QEL_INET_Addr &mcast_addr, int reuse_addr = 1,
           const char *net_if = nullptr);
  // 0 or -1 (ENODEV when leaving on every interface succeeded nowhere).
  int leave(const QEL_INET_Addr &mcast_addr, const char *net_if = nullptr);

  // Sends to the group and port of the first join.
  using QEL_SOCK_Dgram::send;
  ssize_t send(const void *buf, size_t n, int flags = 0) const;

  // No subscription list is kept.
  int clear_subs_list() { return 0; }

  const QEL_INET_Addr &send_addr() const { return send_addr_; }

protected:
  int open_i(const QEL_INET_Addr &mcast_addr, const char *net_if,
             int reuse_addr);
  // 0 on the given or default interface, 1 when applied interface by
  // interface, -1 on failure.
  int subscribe_i(const QEL_INET_Addr &mcast_addr, int reuse_addr,
                  const char *net_if);
  int subscribe_ifs(const QEL_INET_Addr &mcast_addr, const char *net_if,
                    int reuse_addr);
  int unsubscribe_i(const QEL_INET_Addr &mcast_addr, const char *net_if);
  int unsubscribe_ifs(const QEL_INET_Addr &mcast_addr, const char *net_if);

private:
  // Logs a group address that differs from the bound one.
  void log_address_conflict(const QEL_INET_Addr &mcast_addr) const;

  int opts_;
  QEL_INET_Addr send_addr_;
  char *send_net_if_ = nullptr;
};

#endif
