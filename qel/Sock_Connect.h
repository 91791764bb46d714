#ifndef QEL_SOCK_CONNECT_H
#define QEL_SOCK_CONNECT_H

#include <cstddef>
#include <cstdint>

class QEL_INET_Addr;

namespace QEL {
// The IPv4 addresses (port 0) of the interfaces that are up, loopback
// included. `addr_array` is the caller's to delete[]; it may hold more
// elements than `count`. 0 or -1.
int get_ip_interfaces(size_t &count, QEL_INET_Addr *&addr_array);
// The number of interface records SIOCGIFCONF gives on `handle`, at most
// 50. 0 or -1.
int count_interfaces(int handle, size_t &how_many);
// The broadcast address (network order) of the interface holding
// `host_name`'s address, or `host_addr` (network order) without a name.
// `handle` -1 means a socket of its own. 0 or -1.
int get_bcast_addr(uint32_t &bcast_addr, const char *host_name,
                   uint32_t host_addr = 0, int handle = -1);
// A new IPv4 datagram socket, or -1.
int get_handle();
} // namespace QEL

#endif
