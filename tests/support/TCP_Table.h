#ifndef ZOT_TEST_SUPPORT_TCP_TABLE_H
#define ZOT_TEST_SUPPORT_TCP_TABLE_H

// The host's TCP sockets towards a port of 127.0.0.1, as the kernel's
// table lists them: also those still connecting (SYN_SENT), which have no
// peer name to ask a descriptor for (support/Open_Connections.h finds
// connected ones that way).

#include <cstdint>
#include <cstdio>
#include <map>

namespace zot_test {

// The states the table gives a socket.
enum TCP_State : unsigned int { tcp_established = 0x01, tcp_syn_sent = 0x02 };

// Each socket (by its inode) towards 127.0.0.1:`port`, with its state.
// The kernel writes the table a buffer at a time and finds its place again
// by counting lines: while other sockets come and go (tests running beside
// this one) a line may come twice, so a socket is counted by its inode.
inline std::map<unsigned long, unsigned int> tcp_sockets_to(uint16_t port) {
  std::map<unsigned long, unsigned int> sockets;
  std::FILE *const table = std::fopen("/proc/net/tcp", "r");
  if (table == nullptr)
    return sockets;
  char line[512];
  // Each line after the header: "sl: local_address rem_address st queues
  // timer retransmits uid timeout inode ...", the addresses as
  // hexadecimal "AAAAAAAA:PPPP".
  while (std::fgets(line, sizeof line, table) != nullptr) {
    unsigned int peer_address = 0;
    unsigned int peer_port = 0;
    unsigned int state = 0;
    unsigned long inode = 0;
    if (std::sscanf(line,
                    " %*d: %*x:%*x %x:%x %x %*x:%*x %*x:%*x %*x %*u %*u %lu",
                    &peer_address, &peer_port, &state, &inode) == 4 &&
        peer_address == 0x0100007F && peer_port == port)
      sockets[inode] = state;
  }
  std::fclose(table);
  return sockets;
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_TCP_TABLE_H
