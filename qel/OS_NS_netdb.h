#ifndef QEL_OS_NS_NETDB_H
#define QEL_OS_NS_NETDB_H

#include <netinet/in.h>

namespace QEL_OS {

// A network interface's hardware address.
struct macaddr_node_t {
  unsigned char node[6];
};

// The hardware address of the first interface that has an address, is up
// and is neither loopback nor point-to-point: 0, or -1 with errno when the
// interfaces cannot be listed or the address cannot be read; -1 with ENODEV
// when no interface qualifies.
int getmacaddress(macaddr_node_t *node);

// The C library's: 1 when `host_name` is a valid dotted address, else 0
// (with EINVAL for a null argument).
int inet_aton(const char *host_name, struct in_addr *addr);

// The first IPv4 address the system resolver gives for `host_name` (a name
// or a dotted address), safe to call from several threads at once. 0, or
// -1 with errno: EINVAL for a null or empty name, ENOENT when the name has
// no IPv4 address, EAGAIN when the resolver cannot answer now.
int host_ipv4_address(const char *host_name, struct in_addr *addr);

} // namespace QEL_OS

#endif
