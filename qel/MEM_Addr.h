#ifndef QEL_MEM_ADDR_H
#define QEL_MEM_ADDR_H

// The address of a shared-memory stream: one port, seen from outside on the
// host's own name and from inside on the loopback interface, where the
// rendezvous connection is made.

#include <cstddef>
#include <cstdint>

#include "qel/INET_Addr.h"

class QEL_MEM_Addr : public QEL_Addr {
public:
  explicit QEL_MEM_Addr(uint16_t port_number = 0);
  // Decimal port text.
  explicit QEL_MEM_Addr(const char *port_number);
  QEL_MEM_Addr(const QEL_MEM_Addr &other);
  QEL_MEM_Addr &operator=(const QEL_MEM_Addr &other);

  int set(uint16_t port_number, int encode = 1);
  int set(const char *port_number);
  // Sets the port of both addresses: 0.
  int string_to_addr(const char *port_number);
  // `external` from a socket address; `internal` takes its port.
  void set_addr(const void *addr, int len) override;
  void *get_addr() const override;
  unsigned long hash() const override;
  int addr_to_string(char *buffer, size_t size, int ipaddr_format = 1) const;
  int get_host_name(char *hostname, size_t length) const;
  const char *get_host_name() const;
  uint16_t get_port_number() const { return external_.get_port_number(); }

  // 1 for an address in 127.0.0.0/8 or on this host's external address
  // (ports ignored), else 0.
  int same_host(const QEL_INET_Addr &sap) const;

  const QEL_INET_Addr &get_remote_addr() const { return external_; }
  const QEL_INET_Addr &get_local_addr() const { return internal_; }

private:
  QEL_INET_Addr external_;
  QEL_INET_Addr internal_;
};

#endif
