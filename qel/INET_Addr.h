#ifndef QEL_INET_ADDR_H
#define QEL_INET_ADDR_H

#include <cstddef>
#include <cstdint>

#include <netinet/in.h>
#include <sys/socket.h>

#include "qel/Addr.h"

// One IPv4 socket address (the framework is IPv4 only). A new address is
// the wildcard 0.0.0.0 with port 0. Text forms are "host:port", "port" and
// "service"; the last ':' splits host from port.
class QEL_INET_Addr : public QEL_Addr {
public:
  QEL_INET_Addr();
  QEL_INET_Addr(const QEL_INET_Addr &other);
  QEL_INET_Addr &operator=(const QEL_INET_Addr &other) = default;
  explicit QEL_INET_Addr(const char *address, int address_family = AF_UNSPEC);
  explicit QEL_INET_Addr(const wchar_t *address,
                         int address_family = AF_UNSPEC);
  QEL_INET_Addr(const sockaddr_in *addr, int len);
  QEL_INET_Addr(uint16_t port_number, const char *host_name,
                int address_family = AF_UNSPEC);
  QEL_INET_Addr(uint16_t port_number, const wchar_t *host_name,
                int address_family = AF_UNSPEC);
  // `ip_addr` in host byte order.
  explicit QEL_INET_Addr(uint16_t port_number, uint32_t ip_addr = INADDR_ANY);
  QEL_INET_Addr(const char *port_name, const char *host_name,
                const char *protocol = "tcp");
  QEL_INET_Addr(const wchar_t *port_name, const wchar_t *host_name,
                const wchar_t *protocol = L"tcp");
  // `ip_addr` in host byte order.
  QEL_INET_Addr(const char *port_name, uint32_t ip_addr,
                const char *protocol = "tcp");
  QEL_INET_Addr(const wchar_t *port_name, uint32_t ip_addr,
                const wchar_t *protocol = L"tcp");
  ~QEL_INET_Addr() override;

  // Resolves `host_name` (dotted quad first, then the resolver, IPv4
  // only); the family argument is accepted and ignored.
  int set(uint16_t port_number, const char *host_name, int encode = 1,
          int address_family = AF_UNSPEC);
  int set(uint16_t port_number, const wchar_t *host_name, int encode = 1,
          int address_family = AF_UNSPEC);
  int set(uint16_t port_number, uint32_t ip_addr = INADDR_ANY, int encode = 1,
          int map = 0);
  // A decimal port or a service of `protocol`; -1 with EOPNOTSUPP when it
  // is neither.
  int set(const char *port_name, const char *host_name,
          const char *protocol = "tcp");
  int set(const wchar_t *port_name, const wchar_t *host_name,
          const wchar_t *protocol = L"tcp");
  // `ip_addr` in network byte order.
  int set(const char *port_name, uint32_t ip_addr,
          const char *protocol = "tcp");
  int set(const wchar_t *port_name, uint32_t ip_addr,
          const wchar_t *protocol = L"tcp");
  int set(const char *address, int address_family = AF_UNSPEC);
  int set(const wchar_t *address, int address_family = AF_UNSPEC);
  int set(const QEL_INET_Addr &other);
  int set(const sockaddr_in *addr, int len);

  // Four address bytes; -1 with EAFNOSUPPORT for any other length. An
  // IPv4-mapped form (`map`) is not supported and leaves the address.
  int set_address(const char *ip_addr, int len, int encode = 1, int map = 0);
  void set_port_number(uint16_t port_number, int encode = 1);

  void *get_addr() const override;
  void set_addr(const void *addr, int len) override;
  virtual void set_addr(const void *addr, int len, int map);
  unsigned long hash() const override;
  // "host:port" with the dotted quad (`ipaddr_format` nonzero) or the host
  // name; -1 (errno untouched) when `size` leaves no room for ':' and five
  // digits.
  virtual int addr_to_string(char *buffer, size_t size,
                             int ipaddr_format = 1) const;
  virtual int string_to_addr(const char *address,
                             int address_family = AF_UNSPEC);

  uint32_t get_ip_address() const { return ntohl(inet_addr_.sin_addr.s_addr); }
  uint16_t get_port_number() const { return ntohs(inet_addr_.sin_port); }
  bool is_wildcard() const { return inet_addr_.sin_addr.s_addr == INADDR_ANY; }
  bool is_loopback_net() const {
    return (get_ip_address() & 0xFF000000U) == 0x7F000000U;
  }

  int get_host_name(char *hostname, size_t length) const;
  int get_host_name(wchar_t *hostname, size_t length) const;
  // Process-wide buffers, overwritten by the next call from any thread.
  const char *get_host_name() const;
  const char *get_host_addr(char *dst, int size) const;
  const char *get_host_addr() const;

  bool operator==(const QEL_INET_Addr &other) const;
  bool operator!=(const QEL_INET_Addr &other) const {
    return !(*this == other);
  }
  bool is_ip_equal(const QEL_INET_Addr &other) const;

private:
  // The wildcard with port 0, the state every constructor starts from.
  void reset();
  int resolve_port(const char *port_name, const char *protocol,
                   uint16_t *port) const;

  sockaddr_in inet_addr_;
};

namespace QEL {
inline int ipv4_enabled() {
  return 1;
}
inline int ipv6_enabled() {
  return 0;
}
// The canonical name of `addr` by reverse lookup; -1 when it has none.
int get_fqdn(const QEL_INET_Addr &addr, char hostname[], size_t len);
} // namespace QEL

#endif
