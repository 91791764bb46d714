#ifndef QEL_SOCK_DGRAM_BCAST_H
#define QEL_SOCK_DGRAM_BCAST_H

#include "qel/INET_Addr.h"
#include "qel/SOCK_Dgram.h"

struct ifreq;

// One interface's broadcast address in a broadcast socket's list.
struct QEL_Bcast_Node {
  QEL_Bcast_Node(const QEL_INET_Addr &addr, QEL_Bcast_Node *next)
      : bcast_addr_(addr), next_(next) {}
  QEL_INET_Addr bcast_addr_;
  QEL_Bcast_Node *next_;
};

// A datagram socket whose port-addressed sends go to the broadcast address
// of every broadcast-capable interface that is up (loopback excluded).
class QEL_SOCK_Dgram_Bcast : public QEL_SOCK_Dgram {
public:
  QEL_SOCK_Dgram_Bcast() = default;
  QEL_SOCK_Dgram_Bcast(const QEL_Addr &local, int protocol_family = AF_INET,
                       int protocol = 0, int reuse_addr = 0,
                       const char *host_name = nullptr);
  QEL_SOCK_Dgram_Bcast(const QEL_SOCK_Dgram_Bcast &) = delete;
  QEL_SOCK_Dgram_Bcast &operator=(const QEL_SOCK_Dgram_Bcast &) = delete;
  ~QEL_SOCK_Dgram_Bcast() { free_nodes(); }

  int open(const QEL_Addr &local, int protocol_family = AF_INET,
           int protocol = 0, int reuse_addr = 0,
           const char *host_name = nullptr);
  // Frees the list, then closes the handle.
  int close();

  // The bytes sent per interface (total / interfaces), -1 on the first
  // failure or with no interface.
  ssize_t send(const void *buf, size_t n, uint16_t port_number,
               int flags = 0) const;
  // 0, -1 on the first failure or with no interface.
  ssize_t send(const iovec iov[], int n, uint16_t port_number,
               int flags = 0) const;
  ssize_t send(const iovec iov[], int n, const QEL_Addr &addr,
               int flags = 0) const;
  using QEL_SOCK_Dgram::send;

  // Adds the broadcast address of each suitable interface (only the one
  // holding `host_name`'s address when given). 0, or -1 (ENXIO when none).
  int mk_broadcast(const char *host_name);

private:
  int add_interface(const ifreq &rec, const char *host_name);
  void free_nodes();

  QEL_Bcast_Node *if_list_ = nullptr;
};

#endif
