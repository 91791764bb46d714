#ifndef QEL_MULTIHOMED_INET_ADDR_H
#define QEL_MULTIHOMED_INET_ADDR_H

#include <cstddef>
#include <cstdint>

#include "qel/Array_Base.h"
#include "qel/INET_Addr.h"

// An IPv4 address (the primary, held by the base) with secondary addresses
// of the same port, as a multihomed endpoint binds them.
class QEL_Multihomed_INET_Addr : public QEL_INET_Addr {
public:
  QEL_Multihomed_INET_Addr();
  explicit QEL_Multihomed_INET_Addr(const char *address);
  // Secondary names that do not resolve are logged and left out; the
  // valid ones stay in order.
  QEL_Multihomed_INET_Addr(uint16_t port_number, const char *primary_host_name,
                           int encode = 1, int address_family = AF_UNSPEC,
                           const char *secondary_host_names[] = nullptr,
                           size_t size = 0);
  QEL_Multihomed_INET_Addr(uint16_t port_number,
                           const wchar_t *primary_host_name, int encode = 1,
                           int address_family = AF_UNSPEC,
                           const wchar_t *secondary_host_names[] = nullptr,
                           size_t size = 0);
  QEL_Multihomed_INET_Addr(uint16_t port_number, uint32_t primary_ip_addr,
                           int encode = 1,
                           const uint32_t *secondary_ip_addrs = nullptr,
                           size_t size = 0);
  ~QEL_Multihomed_INET_Addr() override;

  using QEL_INET_Addr::set;
  // Stops at the first secondary that fails (-1); else the primary's
  // result.
  int set(uint16_t port_number, const char *primary_host_name, int encode,
          int address_family, const char *secondary_host_names[], size_t size);
  int set(uint16_t port_number, const wchar_t *primary_host_name, int encode,
          int address_family, const wchar_t *secondary_host_names[],
          size_t size);
  int set(uint16_t port_number, uint32_t primary_ip_addr, int encode,
          const uint32_t *secondary_ip_addrs, size_t size);

  // Every secondary's port, then the primary's.
  void set_port_number(uint16_t port_number, int encode = 1);

  size_t get_num_secondary_addresses() const { return secondaries_.size(); }
  // The first min(size, secondaries) secondaries; 0.
  int get_secondary_addresses(QEL_INET_Addr *secondary_addrs,
                              size_t size) const;
  // The primary into element 0, then at most size - 1 secondaries.
  void get_addresses(sockaddr_in *addrs, size_t size) const;

private:
  template <class NAME, class SETTER, class REPORT>
  void add_secondaries(const NAME *names, size_t size, SETTER set_one,
                       REPORT report);
  template <class NAME, class SETTER>
  int set_secondaries(const NAME *names, size_t size, SETTER set_one);
  template <class CHAR>
  int set_by_name(uint16_t port_number, const CHAR *primary_host_name,
                  int encode, int address_family,
                  const CHAR *secondary_host_names[], size_t size);

  QEL_Array_Base<QEL_INET_Addr> secondaries_;
};

#endif
