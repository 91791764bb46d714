// The POSIX proactors against the reactors and the bare system calls.
//
// 64-byte echo ping-pong on one connection, over a socket pair and over
// TCP loopback: the benchmark thread sends 64 bytes and waits for their
// echo; the server runs in one thread of its own:
// - raw: a blocking recv()/send() loop (the baseline);
// - proactor, sig_proactor, cb_proactor: the AIOCB, signal and callback
//   proactors' event loop, a stream read on the connection and stream
//   writes on a dup()ed descriptor (main blocks the real-time signals, as
//   a signal proactor's user must);
// - epoll_reactor, select_reactor: a handler that reads and sends back, on
//   QEL_Dev_Poll_Reactor and QEL_Select_Reactor.
// The time per iteration is the round trip (wall time); items/s the
// messages answered per second.
//
// 4 KiB positioned file reads from the page cache: the proactor's file
// read and one handle_events() per read against plain pread().
//
// glibc's AIO runs every request on a helper thread, so the proactor pays
// two thread hand-offs per transfer: its ratios are recorded, not gated.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "qel/Asynch_IO.h"
#include "qel/Dev_Poll_Reactor.h"
#include "qel/Event_Handler.h"
#include "qel/Message_Block.h"
#include "qel/OS_NS_Thread.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/POSIX_CB_Proactor.h"
#include "qel/POSIX_SIG_Proactor.h"
#include "qel/Proactor.h"
#include "qel/Select_Reactor.h"
#include "support/Ratio_Report.h"
#include "support/Real_Time_Signals.h"

namespace {

constexpr size_t message = 64;

// ----------------------------------------------------------- transports

std::pair<int, int> socket_pair() {
  int s[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0)
    return {-1, -1};
  return {s[0], s[1]};
}

std::pair<int, int> tcp_loopback() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int client = -1, server = -1;
  if (listener != -1 &&
      ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
      ::listen(listener, 1) == 0 &&
      ::getsockname(listener, reinterpret_cast<sockaddr *>(&address),
                    &length) == 0) {
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr *>(&address), length) == 0)
      server = ::accept(listener, nullptr, nullptr);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ::close(listener);
  return {client, server};
}

typedef std::pair<int, int> (*Transport)();

// ------------------------------------------------------------- servers

// A server runs in its own thread on the server end until stop().
class Server {
public:
  virtual ~Server() = default;
  virtual bool start(int fd) = 0;
  virtual void stop() = 0;
};

class Raw_Server : public Server {
public:
  bool start(int fd) override {
    fd_ = fd;
    thread_ = std::thread([fd] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
          return;
        if (::send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
          return;
      }
    });
    return true;
  }
  void stop() override {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
  }

private:
  int fd_ = -1;
  std::thread thread_;
};

// Read, write it all back (on the dup()ed descriptor), read again.
class Echo_Handler : public QEL_Handler {
public:
  bool start(int fd, QEL_Proactor &proactor) {
    write_fd_ = ::dup(fd);
    return reader_.open(*this, fd, nullptr, &proactor) == 0 &&
           writer_.open(*this, write_fd_, nullptr, &proactor) == 0 &&
           reader_.read(block_, block_.space()) == 0;
  }
  ~Echo_Handler() override { ::close(write_fd_); }
  void handle_read_stream(const QEL_Asynch_Read_Stream::Result &r) override {
    if (r.success() != 0 && r.bytes_transferred() > 0)
      writer_.write(block_, block_.length());
  }
  void handle_write_stream(const QEL_Asynch_Write_Stream::Result &r) override {
    if (r.success() == 0)
      return;
    if (block_.length() > 0) {
      writer_.write(block_, block_.length());
      return;
    }
    block_.reset();
    reader_.read(block_, block_.space());
  }

private:
  int write_fd_ = -1;
  QEL_Asynch_Read_Stream reader_;
  QEL_Asynch_Write_Stream writer_;
  QEL_Message_Block block_{4096};
};

template <class IMPL> class Proactor_Server : public Server {
public:
  bool start(int fd) override {
    fd_ = fd;
    if (!handler_.start(fd, proactor_))
      return false;
    thread_ = std::thread([this] { proactor_.proactor_run_event_loop(); });
    return true;
  }
  void stop() override {
    ::shutdown(fd_, SHUT_RDWR); // ends the waiting read
    proactor_.proactor_end_event_loop();
    thread_.join();
    // The read ended by the shutdown is collected by the close.
    proactor_.close();
  }

private:
  int fd_ = -1;
  QEL_Proactor proactor_{new IMPL(64), true};
  Echo_Handler handler_;
  std::thread thread_;
};

class Reactor_Echo : public QEL_Event_Handler {
public:
  explicit Reactor_Echo(int fd) : fd_(fd) {}
  int get_handle() const override { return fd_; }
  int handle_input(int) override {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0)
      return -1;
    return ::send(fd_, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) == n ? 0
                                                                          : -1;
  }
  int handle_close(int, unsigned long) override { return 0; }

private:
  int fd_;
};

template <class REACTOR> class Reactor_Server : public Server {
public:
  bool start(int fd) override {
    handler_.reset(new Reactor_Echo(fd));
    if (reactor_.register_handler(handler_.get(),
                                  QEL_Event_Handler::READ_MASK) != 0)
      return false;
    thread_ = std::thread([this] {
      reactor_.owner(QEL_OS::thr_self());
      while (reactor_.handle_events() >= 0 && reactor_.deactivated() == 0) {
      }
    });
    return true;
  }
  void stop() override {
    reactor_.deactivate(1);
    thread_.join();
    reactor_.close();
  }

private:
  REACTOR reactor_;
  std::unique_ptr<Reactor_Echo> handler_;
  std::thread thread_;
};

// ------------------------------------------------------------- the echo

template <class SERVER> void BM_echo(benchmark::State &state, Transport make) {
  const std::pair<int, int> ends = make();
  SERVER server;
  if (ends.first == -1 || ends.second == -1 || !server.start(ends.second)) {
    state.SkipWithError("server could not start");
    return;
  }
  char out[message] = {1, 2, 3};
  char in[message];
  for (auto _ : state) {
    if (::send(ends.first, out, message, MSG_NOSIGNAL) !=
        static_cast<ssize_t>(message)) {
      state.SkipWithError("send failed");
      break;
    }
    size_t got = 0;
    while (got < message) {
      const ssize_t n = ::recv(ends.first, in + got, message - got, 0);
      if (n <= 0)
        break;
      got += static_cast<size_t>(n);
    }
    if (got != message) {
      state.SkipWithError("echo incomplete");
      break;
    }
  }
  server.stop();
  ::close(ends.first);
  ::close(ends.second);
  state.SetItemsProcessed(state.iterations());
}

template <class SERVER> bool register_echo(const std::string &name) {
  benchmark::RegisterBenchmark(("BM_echo_" + name + "/socketpair").c_str(),
                               BM_echo<SERVER>, socket_pair)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_echo_" + name + "/tcp").c_str(),
                               BM_echo<SERVER>, tcp_loopback)
      ->UseRealTime();
  return true;
}

const bool registered =
    register_echo<Raw_Server>("raw") &&
    register_echo<Proactor_Server<QEL_POSIX_AIOCB_Proactor>>("proactor") &&
    register_echo<Proactor_Server<QEL_POSIX_SIG_Proactor>>("sig_proactor") &&
    register_echo<Proactor_Server<QEL_POSIX_CB_Proactor>>("cb_proactor") &&
    register_echo<Reactor_Server<QEL_Dev_Poll_Reactor>>("epoll_reactor") &&
    register_echo<Reactor_Server<QEL_Select_Reactor>>("select_reactor");

// ----------------------------------------------------------- file reads

constexpr size_t file_size = 16 << 20;
constexpr size_t page = 4096;

// A 16 MiB file in the page cache; -1 when it cannot be made.
int cached_file() {
  char name[] = "/tmp/qel-bench-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd == -1)
    return -1;
  ::unlink(name);
  const std::string chunk(1 << 20, 'f');
  for (size_t done = 0; done < file_size; done += chunk.size())
    if (::write(fd, chunk.data(), chunk.size()) !=
        static_cast<ssize_t>(chunk.size()))
      return -1;
  return fd;
}

void BM_file_pread(benchmark::State &state) {
  const int fd = cached_file();
  char buffer[page];
  size_t offset = 0;
  for (auto _ : state) {
    if (::pread(fd, buffer, page, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(page)) {
      state.SkipWithError("pread failed");
      break;
    }
    offset = (offset + page) % file_size;
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page));
}
BENCHMARK(BM_file_pread)->UseRealTime();

class File_Reader : public QEL_Handler {
public:
  void handle_read_file(const QEL_Asynch_Read_File::Result &r) override {
    done = r.bytes_transferred();
  }
  size_t done = 0;
};

void BM_file_proactor_read(benchmark::State &state) {
  const int fd = cached_file();
  auto *impl = new QEL_POSIX_AIOCB_Proactor(64);
  QEL_Proactor proactor(impl, true);
  File_Reader reader;
  QEL_Asynch_Read_File read;
  if (fd == -1 || read.open(reader, fd, nullptr, &proactor) != 0) {
    state.SkipWithError("could not open");
    return;
  }
  QEL_Message_Block block(page);
  size_t offset = 0;
  for (auto _ : state) {
    block.reset();
    reader.done = 0;
    if (read.read(block, page, offset) != 0) {
      state.SkipWithError("read failed");
      break;
    }
    while (reader.done == 0)
      impl->handle_events();
    offset = (offset + page) % file_size;
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page));
}
BENCHMARK(BM_file_proactor_read)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_echo_proactor/socketpair", "BM_echo_raw/socketpair"},
    {"BM_echo_epoll_reactor/socketpair", "BM_echo_raw/socketpair"},
    {"BM_echo_select_reactor/socketpair", "BM_echo_raw/socketpair"},
    {"BM_echo_proactor/tcp", "BM_echo_raw/tcp"},
    {"BM_echo_proactor/tcp", "BM_echo_epoll_reactor/tcp"},
    {"BM_echo_sig_proactor/tcp", "BM_echo_epoll_reactor/tcp"},
    {"BM_echo_cb_proactor/tcp", "BM_echo_epoll_reactor/tcp"},
    {"BM_echo_epoll_reactor/tcp", "BM_echo_raw/tcp"},
    {"BM_echo_select_reactor/tcp", "BM_echo_raw/tcp"},
    {"BM_file_proactor_read", "BM_file_pread"},
};

} // namespace

int main(int argc, char **argv) {
  qel_bench::block_real_time_signals();
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "round trip (file: 4 KiB read)");
}
