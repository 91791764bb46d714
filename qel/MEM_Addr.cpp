/*
 * Keeps one port under two internet addresses: the external one on this host's node name and the
 * internal one on loopback. set() builds both, and later port changes go to both so that they stay
 * equal. Hashing, printing and host names answer from the external address alone.
 */
#include "qel/MEM_Addr.h"

#include <cstdlib>
#include <sys/utsname.h>

#include "qel/OS_NS_unistd.h"

QEL_MEM_Addr::QEL_MEM_Addr(uint16_t port_number) : QEL_Addr(AF_INET, -1) {
  set(port_number);
}

QEL_MEM_Addr::QEL_MEM_Addr(const char *port_number) : QEL_Addr(AF_INET, -1) {
  set(port_number);
}

QEL_MEM_Addr::QEL_MEM_Addr(const QEL_MEM_Addr &other)
    : QEL_Addr(other), external_(other.external_), internal_(other.internal_) {}

QEL_MEM_Addr &QEL_MEM_Addr::operator=(const QEL_MEM_Addr &other) {
  QEL_Addr::operator=(other);
  external_ = other.external_;
  internal_ = other.internal_;
  return *this;
}

int QEL_MEM_Addr::set(uint16_t port_number, int encode) {
  utsname name;
  // The node name may not resolve in every environment: then the outside
  // view is this host's loopback address as well.
  if (QEL_OS::uname(&name) == -1 ||
      external_.set(port_number, name.nodename, encode) == -1)
    external_.set(port_number, static_cast<uint32_t>(INADDR_LOOPBACK), encode);
  internal_.set(port_number, static_cast<uint32_t>(INADDR_LOOPBACK), encode);
  base_set(AF_INET, external_.get_size());
  return 0;
}

int QEL_MEM_Addr::set(const char *port_number) {
  // Text without leading digits gives port 0, and only the low 16 bits are kept: "65537" becomes
  // 1.
  return set(static_cast<uint16_t>(std::strtoul(port_number, nullptr, 10)));
}

// Changes the ports alone, so the hosts stay and no name is looked up, unlike set().
int QEL_MEM_Addr::string_to_addr(const char *port_number) {
  const uint16_t port =
      static_cast<uint16_t>(std::strtoul(port_number, nullptr, 10));
  external_.set_port_number(port);
  internal_.set_port_number(port);
  return 0;
}

void QEL_MEM_Addr::set_addr(const void *addr, int len) {
  external_.set_addr(addr, len);
  // Must follow the line above, which brings the new port; the internal host stays as it was.
  internal_.set_port_number(external_.get_port_number());
}

void *QEL_MEM_Addr::get_addr() const {
  return external_.get_addr();
}

unsigned long QEL_MEM_Addr::hash() const {
  return external_.hash();
}

int QEL_MEM_Addr::addr_to_string(char *buffer, size_t size,
                                 int ipaddr_format) const {
  return external_.addr_to_string(buffer, size, ipaddr_format);
}

int QEL_MEM_Addr::get_host_name(char *hostname, size_t length) const {
  return external_.get_host_name(hostname, length);
}

const char *QEL_MEM_Addr::get_host_name() const {
  return external_.get_host_name();
}

// If set() fell back to loopback, only loopback addresses count as this host.
int QEL_MEM_Addr::same_host(const QEL_INET_Addr &sap) const {
  if (sap.is_loopback_net())
    return 1;
  return sap.get_ip_address() == external_.get_ip_address() ? 1 : 0;
}
