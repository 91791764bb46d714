// A client that sends requests and reads none of the replies, against the
// server as README.md writes it (bench/servers/Readme_Echo_Server.cpp, 1
// and 4 threads in orb->run()) and omniORB 4.2.5's Echo server, each a
// process of its own started afresh for every iteration: how far the
// flood raises the server's peak resident memory (VmHWM) above what it had
// after one call of the same size.
// - one connection, 2,000 echo_string requests of 64 KiB;
// - 100 connections, 200 such requests each;
// - one connection, 200,000 add() requests (replies of 28 octets, which
//   hold far more of the server than their octets);
// - 8 connections, 100,000 such requests each.
// The client's sockets receive into 4 KiB (SO_RCVBUF; 64 KiB for the
// small replies, with which loopback TCP may stall on a smaller buffer)
// and never block:
// the client writes while any socket takes octets and counts the server
// as no longer reading once none has for 500 ms; the peak is read once it
// has stayed put for 500 ms. Then the client reads every reply (writing
// the requests still unsent meanwhile) and checks that each request was
// answered once (in any order: several threads answer as their servants
// end).
// Counters: peak_up_MiB; taken, the requests the client had written whole
// when the server stopped reading (all of them for a server that never
// stops); answered, the replies read. The time is the flood's. A summary
// after the run gives our peaks beside omniORB's. Skips what needs a peer
// that was not built.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Echo_Peer_Process.h"
#include "support/GIOP_Client.h"
#include "support/Peak_Memory.h"
#include "support/Ratio_Report.h"
#include "support/Raw_GIOP_Client.h"
#include "support/Readme_Server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t string_length = 64 * 1024;
constexpr int quiet_ms = 500;

// The peak once it has not moved for `quiet_ms`.
long settled_peak_kib(pid_t pid) {
  long peak = qel_bench::peak_kib(pid);
  for (int still = 0; still * 50 < quiet_ms;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long now = qel_bench::peak_kib(pid);
    still = now == peak ? still + 1 : 0;
    peak = now;
  }
  return peak;
}

// What a flood sends: echo_string of 64 KiB, or add(), on the server's
// key with the given request id.
struct Flood_Shape {
  const char *name;
  qel_test::Bytes (*request)(const std::string &key, uint32_t id);
  int receive_buffer; // the client's
};

qel_test::Bytes large_request(const std::string &key, uint32_t id) {
  return qel_bench::echo_string_request(string_length, 'e', key, id);
}
qel_test::Bytes small_request(const std::string &key, uint32_t id) {
  return qel_bench::add_request(key, id);
}

const Flood_Shape large_replies{"64 KiB", large_request, 4096};
const Flood_Shape small_replies{"28-octet", small_request, 65536};

// A server process, fresh for each iteration: its peak is its lifetime's.
struct Server {
  virtual ~Server() = default;
  virtual bool ready() const = 0;
  virtual pid_t pid() const = 0;
  virtual unsigned short port() const = 0;
  virtual std::string key() const = 0;
};

class Our_Server : public Server {
public:
  explicit Our_Server(unsigned threads) : server_(threads) {}
  bool ready() const override { return server_.opened(); }
  pid_t pid() const override { return server_.pid(); }
  unsigned short port() const override { return server_.port(); }
  std::string key() const override { return server_.key(); }

private:
  qel_bench::Readme_Server server_;
};

class Omni_Server : public Server {
public:
  Omni_Server() : peer_(QEL_OMNI_ECHO_SERVER) {}
  bool ready() const override { return !peer_.ior().empty(); }
  pid_t pid() const override { return peer_.pid(); }
  unsigned short port() const override { return peer_.port(); }
  std::string key() const override { return "Echo"; }

private:
  zot_test::Echo_Peer_Process peer_;
};

// One client connection, which receives into 4 KiB and never blocks: its
// requests, how much of them went out, and the replies that came back.
struct Connection {
  Connection(unsigned short port, int receive_buffer)
      : socket(port, receive_buffer), fd(socket.handle()) {}
  zot_test::Raw_Client socket;
  const int fd;
  std::vector<unsigned char> out; // every request, one after the other
  size_t sent = 0;
  std::vector<unsigned char> in = std::vector<unsigned char>(12); // a reply
  size_t got = 0;
  uint32_t answered = 0;
  std::vector<bool> seen; // by request id
  bool once = true;       // no id answered twice, none unknown
};

// One call of the flood's kind on a connection of its own, so that the
// peak before the flood counts what a single call takes.
bool warm_up(const Server &server, const Flood_Shape &shape) {
  const int fd = qel_bench::connected(server.port());
  if (fd == -1)
    return false;
  const qel_test::Bytes request = shape.request(server.key(), 1);
  std::vector<unsigned char> reply;
  const bool ok = qel_bench::send_all(fd, request.data(), request.size()) &&
                  qel_bench::recv_message(fd, reply) > 12 &&
                  reply[7] == qel_test::giop_reply;
  ::close(fd);
  return ok;
}

// The 1.2 request ids sit right after the 12-octet header (ours are
// little-endian, as are omniORB's replies here).
uint32_t request_id_of(const unsigned char *message) {
  uint32_t id = 0;
  std::memcpy(&id, message + 12, 4);
  return id;
}

std::vector<std::unique_ptr<Connection>> connect_all(const Server &server,
                                                     const Flood_Shape &shape,
                                                     int connections,
                                                     int requests) {
  std::vector<std::unique_ptr<Connection>> all;
  for (int c = 0; c < connections; ++c) {
    std::unique_ptr<Connection> conn(
        new Connection(server.port(), shape.receive_buffer));
    if (!conn->socket.connected() ||
        ::fcntl(conn->fd, F_SETFL, O_NONBLOCK) != 0)
      return {};
    conn->seen.assign(static_cast<size_t>(requests) + 1, false);
    conn->seen[0] = true; // no request has id 0
    for (int r = 1; r <= requests; ++r) {
      const qel_test::Bytes request =
          shape.request(server.key(), static_cast<uint32_t>(r));
      conn->out.insert(conn->out.end(), request.begin(), request.end());
    }
    all.push_back(std::move(conn));
  }
  return all;
}

// Writes what the socket takes; false on a failure other than a full one.
bool write_some(Connection &c) {
  while (c.sent < c.out.size()) {
    const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent,
                             MSG_NOSIGNAL);
    if (n > 0) {
      c.sent += static_cast<size_t>(n);
      continue;
    }
    return n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// Reads what came, checking each whole reply's id; false on a failure or
// an early end.
bool read_some(Connection &c) {
  for (;;) {
    const size_t want = c.got < 12 ? 12 : c.in.size();
    if (c.got < want) {
      const ssize_t n = ::recv(c.fd, c.in.data() + c.got, want - c.got, 0);
      if (n == 0)
        return false;
      if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;
      c.got += static_cast<size_t>(n);
    }
    if (c.got == 12 && c.in.size() == 12) {
      uint32_t size = 0;
      std::memcpy(&size, c.in.data() + 8, 4);
      c.in.resize(12 + size_t{size});
    }
    if (c.got < c.in.size())
      continue;
    // A Reply counts; a Fragment carries more of one (omniORB sends long
    // replies in pieces).
    if (c.in[7] == qel_test::giop_reply) {
      ++c.answered;
      const uint32_t id = request_id_of(c.in.data());
      c.once = c.once && id < c.seen.size() && !c.seen[id];
      if (id < c.seen.size())
        c.seen[id] = true;
    }
    c.got = 0;
    c.in.resize(12);
  }
}

// Writes until no connection has taken anything for `quiet_ms` or all
// went out; the requests written whole, or -1 on a failure.
long flood(std::vector<std::unique_ptr<Connection>> &all, size_t request_size) {
  std::vector<pollfd> wanted;
  for (;;) {
    wanted.clear();
    for (auto &c : all) {
      if (!write_some(*c))
        return -1;
      if (c->sent < c->out.size())
        wanted.push_back({c->fd, POLLOUT, 0});
    }
    if (wanted.empty() || ::poll(wanted.data(), wanted.size(), quiet_ms) <= 0)
      break;
  }
  long taken = 0;
  for (auto &c : all)
    taken += static_cast<long>(c->sent / request_size);
  return taken;
}

// Reads every reply, writing the rest of the requests meanwhile; false on
// a failure or when a generous time passed.
bool read_all(std::vector<std::unique_ptr<Connection>> &all, int requests) {
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(120);
  std::vector<pollfd> wanted;
  for (;;) {
    wanted.clear();
    for (auto &c : all) {
      if (!write_some(*c) || !read_some(*c))
        return false;
      if (c->answered < static_cast<uint32_t>(requests))
        wanted.push_back({c->fd,
                          static_cast<short>(
                              POLLIN | (c->sent < c->out.size() ? POLLOUT : 0)),
                          0});
    }
    if (wanted.empty())
      return true;
    if (Clock::now() > limit || ::poll(wanted.data(), wanted.size(), 1000) < 0)
      return false;
  }
}

// A server of the flood, fresh for each iteration; null when its program
// was not built.
struct Server_Kind {
  const char *name;
  Server *(*make)();
};

Server *ours_1() {
  return new Our_Server(1);
}
Server *ours_4() {
  return new Our_Server(4);
}
Server *omni() {
  return *QEL_OMNI_ECHO_SERVER == '\0' ? nullptr : new Omni_Server;
}

const Server_Kind ours_1_thread{"ours, 1 thread", ours_1};
const Server_Kind ours_4_threads{"ours, 4 threads", ours_4};
const Server_Kind omniorb{"omniORB", omni};

// A flood: its replies and its connections.
typedef std::pair<std::string, int> Flood;

// The mean peak each server reached, by flood, for the summary.
std::map<Flood, std::map<std::string, double>> &peaks() {
  static std::map<Flood, std::map<std::string, double>> kept;
  return kept;
}

void unread_replies(benchmark::State &state, const Server_Kind &kind,
                    const Flood_Shape &shape, int connections, int requests) {
  double peak_sum = 0, taken_sum = 0, answered_sum = 0;
  int runs = 0;
  for (auto _ : state) {
    std::unique_ptr<Server> server(kind.make());
    if (server == nullptr || !server->ready() || !warm_up(*server, shape)) {
      state.SkipWithError("the server is not available");
      return;
    }
    const size_t request_size = shape.request(server->key(), 1).size();
    std::vector<std::unique_ptr<Connection>> all =
        connect_all(*server, shape, connections, requests);
    if (all.empty()) {
      state.SkipWithError("no connection");
      return;
    }
    const long before = qel_bench::peak_kib(server->pid());
    const Clock::time_point start = Clock::now();
    const long taken = flood(all, request_size);
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::now() - start).count());
    const long after = settled_peak_kib(server->pid());
    if (taken < 0 || before < 0 || after < 0 || !read_all(all, requests)) {
      state.SkipWithError("the flood failed");
      return;
    }
    long answered = 0;
    for (auto &c : all) {
      if (!c->once) {
        state.SkipWithError("a request was answered twice, or a reply for "
                            "none came");
        return;
      }
      answered += c->answered;
    }
    peak_sum += static_cast<double>(after - before) / 1024;
    taken_sum += static_cast<double>(taken);
    answered_sum += static_cast<double>(answered);
    ++runs;
  }
  if (runs == 0)
    return;
  state.counters["peak_up_MiB"] = peak_sum / runs;
  state.counters["taken"] = taken_sum / runs;
  state.counters["answered"] = answered_sum / runs;
  peaks()[Flood(shape.name, connections)][kind.name] = peak_sum / runs;
}

#define FLOOD(NAME, SHAPE, CONNECTIONS, REQUESTS)                              \
  BENCHMARK_CAPTURE(unread_replies, Ours_1_Thread_##NAME, ours_1_thread,       \
                    SHAPE, CONNECTIONS, REQUESTS)                              \
      ->UseManualTime()                                                        \
      ->Iterations(3);                                                         \
  BENCHMARK_CAPTURE(unread_replies, Ours_4_Threads_##NAME, ours_4_threads,     \
                    SHAPE, CONNECTIONS, REQUESTS)                              \
      ->UseManualTime()                                                        \
      ->Iterations(3);                                                         \
  BENCHMARK_CAPTURE(unread_replies, OmniORB_##NAME, omniorb, SHAPE,            \
                    CONNECTIONS, REQUESTS)                                     \
      ->UseManualTime()                                                        \
      ->Iterations(3)

FLOOD(One_Connection, large_replies, 1, 2000);
FLOOD(100_Connections, large_replies, 100, 200);
FLOOD(Small_Replies_One_Connection, small_replies, 1, 200000);
FLOOD(Small_Replies_8_Connections, small_replies, 8, 100000);

// Our peaks beside omniORB's, for each flood that ran.
void print_summary() {
  std::printf("\nPeak memory added by the flood (MiB), ours beside "
              "omniORB's:\n");
  for (const auto &flood : peaks()) {
    const auto omni_row = flood.second.find(omniorb.name);
    for (const Server_Kind *ours : {&ours_1_thread, &ours_4_threads}) {
      const auto row = flood.second.find(ours->name);
      if (row == flood.second.end())
        continue;
      std::printf("  %-8s replies, %3d connection(s), %-16s %8.1f",
                  flood.first.first.c_str(), flood.first.second, ours->name,
                  row->second);
      if (omni_row != flood.second.end() && omni_row->second > 0)
        std::printf("   omniORB %8.1f   ratio %.2f", omni_row->second,
                    row->second / omni_row->second);
      std::printf("\n");
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  const int result =
      qel_bench::run_with_ratios(argc, argv, nullptr, 0, "flood");
  if (result == 0)
    print_summary();
  return result;
}
