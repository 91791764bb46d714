// The echo server examples (examples/qel_echo_server.cpp on each reactor,
// examples/qel_proactor_echo_server.cpp) run as a user runs them, in a
// child process found through the port it prints. Clients echo through
// it: one sends far more than the socket buffers hold before it reads, one
// never reads while another is served, and gets everything back once it
// does read. Then SIGINT ends the server, with a client that never read
// still connected, and it exits with 0. The proactor's server also goes on
// accepting after running out of descriptors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "support/Example_Server.h"
#include "support/Loopback_Ports.h"
#include "support/Proactor_Harness.h"
#include "support/Sanitizers.h"

namespace {

typedef qel_test::Example_Server Echo_Server;

// Generous: a wait that long means the server stopped serving.
constexpr int kPatienceMs = Echo_Server::patience_ms;

// A non-blocking connection to the server, with the buffer sizes given (0:
// the system's), set before connecting so that they hold.
class Client {
public:
  explicit Client(unsigned short port, int receive_buffer = 0,
                  int send_buffer = 0)
      : fd_(qel_test::connect_loopback(QEL_INET_Addr(port, "127.0.0.1"),
                                       receive_buffer, send_buffer)) {
    connected_ = fd_ != -1 && ::fcntl(fd_, F_SETFL, O_NONBLOCK) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  bool connected() const { return connected_; }

  // Sends from `data` at `sent` until the socket takes no more.
  void send_while_it_takes(const std::string &data, size_t &sent) {
    ssize_t n;
    while (sent < data.size() &&
           (n = ::send(fd_, data.data() + sent, data.size() - sent,
                       MSG_NOSIGNAL)) > 0)
      sent += static_cast<size_t>(n);
  }

  // Sends what is left of `data` from `sent` and reads until `expected`
  // bytes came back, both ways at once; what came back (shorter when the
  // server closed, failed or stopped answering, never longer).
  std::string exchange(const std::string &data, size_t sent, size_t expected) {
    std::string back;
    char buffer[65536];
    while (back.size() < expected) {
      pollfd p = {
          fd_, static_cast<short>(POLLIN | (sent < data.size() ? POLLOUT : 0)),
          0};
      if (::poll(&p, 1, kPatienceMs) != 1)
        break;
      if ((p.revents & POLLOUT) != 0)
        send_while_it_takes(data, sent);
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const size_t room = std::min(sizeof buffer, expected - back.size());
        const ssize_t n = ::recv(fd_, buffer, room, 0);
        if (n <= 0 && !(n == -1 && errno == EAGAIN))
          break;
        if (n > 0)
          back.append(buffer, static_cast<size_t>(n));
      }
    }
    return back;
  }

  // `data` echoed: sent while reading, the echo read as it comes.
  std::string echo(const std::string &data) {
    return exchange(data, 0, data.size());
  }

private:
  int fd_;
  bool connected_ = false;
};

// Bytes whose order shows: a piece lost, doubled or out of place breaks it.
// The bytes repeat every 251; whole periods are copied, which is quick
// also in an unoptimised, sanitized test.
std::string pattern(size_t size, int seed) {
  std::string period(251, '\0');
  for (size_t i = 0; i < period.size(); ++i)
    period[i] = static_cast<char>((i + seed) % 251);
  std::string data;
  data.reserve(size + period.size());
  while (data.size() < size)
    data += period;
  data.resize(size);
  return data;
}

// The clients of both servers, then SIGINT.
void serve_and_stop(Echo_Server &server) {
  // More than every buffer between a client and the server holds.
  static const std::string stalled_data = pattern(64 << 20, 1);
  static const std::string some = pattern(1 << 20, 2);
  static const std::string lots = pattern(4 << 20, 3);
  ASSERT_NE(0, server.port());

  Client first(server.port());
  ASSERT_TRUE(first.connected());
  EXPECT_EQ("hello", first.echo("hello"));

  // Fills the way to the server and back, never reading: more than the
  // server's socket takes towards it (a few MiB), so that a server that
  // waits for a peer in its upcalls would wait here.
  size_t stalled_sent = 0;
  Client stalled(server.port(), 4096);
  ASSERT_TRUE(stalled.connected());
  stalled.send_while_it_takes(stalled_data, stalled_sent);
  EXPECT_GT(stalled_sent, 0u);
  EXPECT_LT(stalled_sent, stalled_data.size());

  // Served meanwhile, also when sending much more than the socket buffers
  // hold before reading anything.
  Client prompt(server.port());
  ASSERT_TRUE(prompt.connected());
  EXPECT_TRUE(prompt.echo(some) == some);
  Client late(server.port());
  ASSERT_TRUE(late.connected());
  size_t late_sent = 0;
  late.send_while_it_takes(lots, late_sent);
  EXPECT_TRUE(late.exchange(lots, late_sent, lots.size()) == lots);

  // Nothing was lost while the server held the stalled client back.
  const std::string stalled_part = stalled_data.substr(0, stalled_sent);
  EXPECT_TRUE(stalled.exchange(stalled_part, stalled_sent, stalled_sent) ==
              stalled_part);

  // Stops with a client still connected whose echo waits in the server.
  Client never_reads(server.port(), 4096, 65536); // full after ~200 KiB
  ASSERT_TRUE(never_reads.connected());
  size_t unread = 0;
  never_reads.send_while_it_takes(stalled_data, unread);
  EXPECT_EQ(0, server.interrupt());
}

TEST(Echo_Server_Example, EchoesOnEveryReactorAndStopsOnSigint) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
  } cases[] = {
      {"select", {"-r", "select"}},
      {"thread pool, 4 threads", {"-r", "tp", "-t", "4"}},
      {"epoll, 1 thread", {"-r", "epoll"}},
      {"epoll, 3 threads", {"-r", "epoll", "-t", "3"}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    Echo_Server server(QEL_ECHO_SERVER, c.args);
    serve_and_stop(server);
  }
}

TEST(Echo_Server_Example, EchoesOnTheProactorAndStopsOnSigint) {
  QEL_SKIP_REAL_AIO_UNDER_TSAN();
  for (const char *threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    Echo_Server server(QEL_PROACTOR_ECHO_SERVER, {"-t", threads});
    serve_and_stop(server);
  }
}

// With descriptors for fewer connections than are waiting, those beyond
// wait in the listen queue and are served as others leave: a failed
// accept does not end accepting.
TEST(Echo_Server_Example, TheProactorAcceptsAgainOnceDescriptorsAreBack) {
  QEL_SKIP_REAL_AIO_UNDER_TSAN();
#if QEL_TEST_ASAN
  // A sanitized example's checks need descriptors too: without one,
  // UndefinedBehaviorSanitizer's vptr check (which probes memory through a
  // pipe) reports every virtual call as made on an invalid object.
  GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
  Echo_Server server(QEL_PROACTOR_ECHO_SERVER, {}, 32);
  ASSERT_NE(0, server.port());
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 48; ++i) {
    clients.push_back(std::make_unique<Client>(server.port()));
    ASSERT_TRUE(clients.back()->connected());
  }
  // The library logs each failed accept.
  ASSERT_TRUE(server.wait_for_error("Too many open files"));
  int served = 0;
  for (std::unique_ptr<Client> &client : clients) {
    if (client->echo("?") != "?")
      break;
    ++served;
    client.reset();
  }
  EXPECT_EQ(48, served);
  EXPECT_EQ(0, server.interrupt());
}

} // namespace
