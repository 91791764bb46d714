// The cost of the framework's stream socket wrappers against the raw system
// calls underneath, over loopback TCP only (127.0.0.1): connection set-up
// through the connector and acceptor, and a 64 KiB echo through the
// exact-length transfers. Each benchmark runs in one thread: a loopback
// connect completes in the listener's backlog before accept, and socket
// buffers larger than the message let one side write it whole before the
// other reads, so the timed thread's CPU time covers both ends. After the
// usual table it prints, for each pair, our time per round over the
// baseline's.

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "qel/INET_Addr.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Connector.h"
#include "qel/SOCK_Stream.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.2; // seconds per benchmark: the run stays short

const size_t echo_size = 64 * 1024;
// Room for a whole message in flight, so one thread can play both ends.
const int buffer_size = 4 * echo_size;
const int backlog = 128;

// A close that resets instead of lingering in TIME_WAIT, so that thousands
// of short connections do not use up the loopback ports.
void abort_on_close(int handle) {
  linger lg = {1, 0};
  ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

// Large buffers, no Nagle delay, and a send/receive time-out as a safety
// net: a transfer that cannot finish fails instead of hanging the run.
void tune(int handle) {
  int size = buffer_size;
  ::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  int one = 1;
  ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv = {5, 0};
  ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// A listener on 127.0.0.1 with a port the system chose, through the
// wrapper; `address` receives where to connect.
bool open_listener(QEL_SOCK_Acceptor &acceptor, QEL_INET_Addr &address) {
  const QEL_INET_Addr local(uint16_t{0}, INADDR_LOOPBACK);
  if (acceptor.open(local, 1, PF_INET, backlog) != 0)
    return false;
  if (acceptor.get_local_addr(address) != 0) {
    acceptor.close();
    return false;
  }
  return true;
}

// The same with the raw calls; -1 on failure.
int raw_listener(sockaddr_in &address) {
  const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
  if (handle < 0)
    return -1;
  int one = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  address = sockaddr_in();
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof address;
  if (::bind(handle, reinterpret_cast<sockaddr *>(&address), len) != 0 ||
      ::listen(handle, backlog) != 0 ||
      ::getsockname(handle, reinterpret_cast<sockaddr *>(&address), &len) !=
          0) {
    ::close(handle);
    return -1;
  }
  return handle;
}

int raw_connect(const sockaddr_in &address) {
  const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
  if (handle < 0)
    return -1;
  if (::connect(handle, reinterpret_cast<const sockaddr *>(&address),
                sizeof address) != 0) {
    ::close(handle);
    return -1;
  }
  return handle;
}

void BM_QEL_SOCK_connect_accept(benchmark::State &state) {
  QEL_SOCK_Acceptor acceptor;
  QEL_INET_Addr address;
  if (!open_listener(acceptor, address)) {
    state.SkipWithError("listener failed");
    return;
  }
  const QEL_SOCK_Connector connector;
  for (auto _ : state) {
    QEL_SOCK_Stream client, server;
    if (connector.connect(client, address) != 0) {
      state.SkipWithError("connect failed");
      break;
    }
    if (acceptor.accept(server) != 0) {
      client.close();
      state.SkipWithError("accept failed");
      break;
    }
    abort_on_close(client.get_handle());
    client.close();
    server.close();
  }
  acceptor.close();
}
BENCHMARK(BM_QEL_SOCK_connect_accept)->MinTime(min_time);

void BM_raw_connect_accept(benchmark::State &state) {
  sockaddr_in address;
  const int listener = raw_listener(address);
  if (listener < 0) {
    state.SkipWithError("listener failed");
    return;
  }
  for (auto _ : state) {
    const int client = raw_connect(address);
    if (client < 0) {
      state.SkipWithError("connect failed");
      break;
    }
    const int server = ::accept(listener, nullptr, nullptr);
    if (server < 0) {
      ::close(client);
      state.SkipWithError("accept failed");
      break;
    }
    abort_on_close(client);
    ::close(client);
    ::close(server);
  }
  ::close(listener);
}
BENCHMARK(BM_raw_connect_accept)->MinTime(min_time);

// One connected loopback pair through the wrappers, closed on scope exit.
class QEL_Pair {
public:
  QEL_Pair() {
    QEL_SOCK_Acceptor acceptor;
    QEL_INET_Addr address;
    if (!open_listener(acceptor, address))
      return;
    if (QEL_SOCK_Connector().connect(client_, address) == 0 &&
        acceptor.accept(server_) != 0)
      client_.close();
    acceptor.close();
    if (ok()) {
      tune(client_.get_handle());
      tune(server_.get_handle());
    }
  }
  ~QEL_Pair() {
    abort_on_close(client_.get_handle());
    client_.close();
    server_.close();
  }
  QEL_Pair(const QEL_Pair &) = delete;
  QEL_Pair &operator=(const QEL_Pair &) = delete;
  bool ok() const {
    return client_.get_handle() >= 0 && server_.get_handle() >= 0;
  }
  const QEL_SOCK_Stream &client() const { return client_; }
  const QEL_SOCK_Stream &server() const { return server_; }

private:
  QEL_SOCK_Stream client_, server_;
};

// The same with the raw calls.
class Raw_Pair {
public:
  Raw_Pair() {
    sockaddr_in address;
    const int listener = raw_listener(address);
    if (listener < 0)
      return;
    client_ = raw_connect(address);
    if (client_ >= 0)
      server_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (ok()) {
      tune(client_);
      tune(server_);
    }
  }
  ~Raw_Pair() {
    if (client_ >= 0) {
      abort_on_close(client_);
      ::close(client_);
    }
    if (server_ >= 0)
      ::close(server_);
  }
  Raw_Pair(const Raw_Pair &) = delete;
  Raw_Pair &operator=(const Raw_Pair &) = delete;
  bool ok() const { return client_ >= 0 && server_ >= 0; }
  int client() const { return client_; }
  int server() const { return server_; }

private:
  int client_ = -1;
  int server_ = -1;
};

// The hand-written loops of the baseline.
bool raw_write(int handle, const char *buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(handle, buffer + done, length - done);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool raw_read(int handle, char *buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(handle, buffer + done, length - done);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Each round: the client sends the message, the server reads it and sends
// it back, the client reads the echo.
void BM_QEL_SOCK_Stream_echo_64K(benchmark::State &state) {
  QEL_Pair pair;
  if (!pair.ok()) {
    state.SkipWithError("connection failed");
    return;
  }
  std::vector<char> out(echo_size, 'x'), relay(echo_size), in(echo_size);
  const ssize_t whole = static_cast<ssize_t>(echo_size);
  for (auto _ : state) {
    if (pair.client().send_n(out.data(), out.size()) != whole ||
        pair.server().recv_n(relay.data(), relay.size()) != whole ||
        pair.server().send_n(relay.data(), relay.size()) != whole ||
        pair.client().recv_n(in.data(), in.size()) != whole) {
      state.SkipWithError("transfer failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 *
                          static_cast<int64_t>(echo_size));
}
BENCHMARK(BM_QEL_SOCK_Stream_echo_64K)->MinTime(min_time);

void BM_raw_write_read_echo_64K(benchmark::State &state) {
  Raw_Pair pair;
  if (!pair.ok()) {
    state.SkipWithError("connection failed");
    return;
  }
  std::vector<char> out(echo_size, 'x'), relay(echo_size), in(echo_size);
  for (auto _ : state) {
    if (!raw_write(pair.client(), out.data(), out.size()) ||
        !raw_read(pair.server(), relay.data(), relay.size()) ||
        !raw_write(pair.server(), relay.data(), relay.size()) ||
        !raw_read(pair.client(), in.data(), in.size())) {
      state.SkipWithError("transfer failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 *
                          static_cast<int64_t>(echo_size));
}
BENCHMARK(BM_raw_write_read_echo_64K)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_SOCK_connect_accept", "BM_raw_connect_accept"},
    {"BM_QEL_SOCK_Stream_echo_64K", "BM_raw_write_read_echo_64K"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "round");
}
