// Clients that pipeline many add() requests (replies of 28 octets) and read
// none of the replies. A small reply holds far more memory in the server's
// output queue than its octets: what a connection that reads nothing costs
// the server stays near the backlog's bound all the same. Closing such
// connections costs time in proportion to what they hold (their many
// small replies freed among many other free blocks of the ORB's pool): a
// client that connects right after is served at once, and a server with
// such connections paused shuts down at once. On the thread-pool reactor
// with one and with four threads in run().

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Blocked_Read.h"
#include "support/Child_Process.h"
#include "support/Echo_ORB_Server.h"
#include "support/Eventually.h"
#include "support/Heap_In_Use.h"
#include "support/Raw_GIOP_Client.h"
#include "support/Reply_Flood.h"
#include "support/Sanitizers.h"

namespace {

using qel_test::eventually;
using zot_test::Flood_Client;
using zot_test::Flood_Watch;

// Far more than a connection's queue holds before its input stops, and
// than the sockets' buffers take.
constexpr int requests = 100000;
// Fewer under ThreadSanitizer, whose runs look for races, at a tenth of the
// speed: the costs these tests bound show in the other builds.
constexpr int connections = QEL_TEST_TSAN ? 3 : 8;
const size_t bound = ZOT_Transport::default_output_backlog_bound;

using qel_test::heap_in_use;

// The local or the remote port of a connected socket (0: unknown).
unsigned short port_of(int fd, bool remote) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  sockaddr *const a = reinterpret_cast<sockaddr *>(&address);
  const int r =
      remote ? ::getpeername(fd, a, &length) : ::getsockname(fd, a, &length);
  return r == 0 ? ntohs(address.sin_port) : 0;
}

// Whether the flood on the connection of `t` goes no further: the server
// stopped reading it, or has read all it received while the client waits
// in its send for a window that loopback TCP does not open (Flood_Client);
// such a connection costs the server nothing more either.
bool flood_stopped(const ZOT_Transport &t,
                   const std::vector<std::unique_ptr<Flood_Client>> &clients) {
  if (t.input_paused())
    return true;
  const int server_fd = static_cast<int>(t.id());
  int unread = -1;
  if (::ioctl(server_fd, FIONREAD, &unread) != 0 || unread != 0)
    return false;
  const unsigned short client_port = port_of(server_fd, true);
  for (const auto &client : clients)
    if (port_of(client->handle(), false) == client_port)
      return qel_test::blocked_in_call(SYS_sendto, client->handle());
  return false;
}

// A server whose every client floods it with add() and reads nothing,
// until the flood goes no further on any of them.
struct Flooded_Server {
  explicit Flooded_Server(int threads) : server(threads) {
    if (!server.opened())
      return;
    watch.serve(server.adapter(), "flood");
    heap_before = heap_in_use();
    for (int c = 0; c < connections; ++c) {
      clients.emplace_back(new Flood_Client(server.port(), 65536));
      if (!clients.back()->connected())
        return;
      clients.back()->flood(requests, [](uint32_t id) {
        return qel_bench::add_request("flood", id);
      });
    }
    paused = eventually([&] {
      return watch.connections_where([&](const ZOT_Transport &t) {
        return flood_stopped(t, clients);
      }) == static_cast<size_t>(connections);
    });
    heap_paused = heap_in_use();
    watch.stop_watching();
  }

  Flood_Watch watch; // outlives the server's upcalls
  zot_test::Echo_ORB_Server server;
  std::vector<std::unique_ptr<Flood_Client>> clients;
  bool paused = false;
  size_t heap_before = 0;
  size_t heap_paused = 0;
};

class Unread_Small_Replies : public ::testing::TestWithParam<int> {};

TEST_P(Unread_Small_Replies, HoldAboutTheBoundAndAreFreedAtOnceOnClose) {
  Flooded_Server f(GetParam());
  ASSERT_TRUE(f.server.opened());
  ASSERT_TRUE(f.paused) << "the flood went on";
  EXPECT_LT(f.watch.served(), connections * requests / 10)
      << "most of the flood should wait in the clients' sockets";
  // The queue counts what its replies hold: beyond the bound only the
  // replies of the requests read with the last ones.
  EXPECT_LE(f.watch.most_queued(), bound + 64 * 1024);
  if (!QEL_TEST_ASAN && !QEL_TEST_TSAN) { // their heaps are their own
    const size_t per_connection = (f.heap_paused - f.heap_before) / connections;
    EXPECT_LT(per_connection, bound + bound / 2)
        << "a connection that reads nothing costs about the bound";
  }

  for (auto &client : f.clients)
    client->close();
  EXPECT_TRUE(zot_test::serves_a_new_client(f.server.port()))
      << "another client is served right after the flood's clients close";
  EXPECT_TRUE(eventually([&] { return f.server.connections() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Threads, Unread_Small_Replies, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "Run" + std::to_string(info.param);
                         });

// The ORB destroyed with every flooded connection paused ends them all at
// once. A child of its own: its alarm ends a shutdown that hangs.
TEST(Unread_Small_Replies_End, ShutdownWithPausedConnectionsEnds) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              Flooded_Server f(4);
              QEL_CHILD_CHECK(f.server.opened() && f.paused);
              f.server.destroy_and_join();
              for (auto &client : f.clients)
                QEL_CHILD_CHECK(client->ended_by_peer());
              return 0;
            }));
}

} // namespace
