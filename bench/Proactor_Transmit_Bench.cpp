// File transmission and datagrams on the AIOCB proactor against the bare
// system calls.
//
// 64 MiB from a page-cached file over TCP loopback, a drain thread reading
// and discarding at the other end:
// - transmit: QEL_Asynch_Transmit_File in 64 KiB chunks, the proactor's
//   event loop in the benchmark thread;
// - sendfile: a sendfile() loop (the baseline a kernel copy sets);
// - pread_write: a pread()/write() loop in 64 KiB chunks (the baseline of
//   the same copies done by hand).
// bytes/s is the throughput; the time per iteration one whole file.
//
// 64-byte datagram round trips on a connected UDP pair on 127.0.0.1, a
// thread echoing with blocking recv()/send(): the proactor's datagram
// write and read against blocking send()/recv() on the same pair.
//
// glibc's AIO runs every request on a helper thread: the proactor pays
// thread hand-offs per chunk and per datagram, so its ratios are
// recorded, not gated.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "qel/Asynch_IO.h"
#include "qel/INET_Addr.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/Proactor.h"
#include "support/Drained_Connection.h"
#include "support/Ratio_Report.h"

namespace {

constexpr size_t file_size = size_t(64) << 20;
constexpr size_t chunk = size_t(64) << 10;
constexpr size_t datagram = 64;

// A 64 MiB file, unlinked, read once so that it is in the page cache.
int cached_file() {
  char name[] = "/tmp/qel_transmit_bench_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd == -1)
    return -1;
  ::unlink(name);
  const std::string block(1 << 20, 't');
  for (size_t done = 0; done < file_size; done += block.size())
    if (::write(fd, block.data(), block.size()) !=
        static_cast<ssize_t>(block.size())) {
      ::close(fd);
      return -1;
    }
  return fd;
}

using qel_bench::Drained_Connection;

void BM_transmit_sendfile(benchmark::State &state) {
  const int fd = cached_file();
  Drained_Connection link;
  if (fd == -1 || !link.ok()) {
    state.SkipWithError("no file or connection");
    return;
  }
  for (auto _ : state) {
    off_t offset = 0;
    while (static_cast<size_t>(offset) < file_size)
      if (::sendfile(link.sender, fd, &offset, file_size) <= 0) {
        state.SkipWithError("sendfile failed");
        break;
      }
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_size));
}
BENCHMARK(BM_transmit_sendfile)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_transmit_pread_write(benchmark::State &state) {
  const int fd = cached_file();
  Drained_Connection link;
  if (fd == -1 || !link.ok()) {
    state.SkipWithError("no file or connection");
    return;
  }
  std::string buffer(chunk, '\0');
  for (auto _ : state) {
    for (size_t offset = 0; offset < file_size; offset += chunk) {
      const ssize_t n =
          ::pread(fd, &buffer[0], chunk, static_cast<off_t>(offset));
      if (n != static_cast<ssize_t>(chunk) ||
          ::write(link.sender, buffer.data(), chunk) != n) {
        state.SkipWithError("pread or write failed");
        break;
      }
    }
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_size));
}
BENCHMARK(BM_transmit_pread_write)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

class Transmit_Waiter : public QEL_Handler {
public:
  void
  handle_transmit_file(const QEL_Asynch_Transmit_File::Result &r) override {
    done = true;
    success = r.success();
  }
  bool done = false;
  int success = 0;
};

void BM_transmit_proactor(benchmark::State &state) {
  const int fd = cached_file();
  Drained_Connection link;
  auto *impl = new QEL_POSIX_AIOCB_Proactor(64);
  QEL_Proactor proactor(impl, true);
  Transmit_Waiter waiter;
  QEL_Asynch_Transmit_File transmit;
  if (fd == -1 || !link.ok() ||
      transmit.open(waiter, link.sender, nullptr, &proactor) != 0) {
    state.SkipWithError("could not open");
    return;
  }
  for (auto _ : state) {
    waiter.done = false;
    if (transmit.transmit_file(fd, nullptr, 0, 0, 0, chunk) != 0) {
      state.SkipWithError("transmit_file failed");
      break;
    }
    while (!waiter.done)
      impl->handle_events();
    if (waiter.success == 0) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_size));
}
BENCHMARK(BM_transmit_proactor)->UseRealTime()->Unit(benchmark::kMillisecond);

// ----------------------------------------------------------- datagrams

int udp_socket(sockaddr_in &address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd == -1 ||
      ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    return -1;
  return fd;
}

// A connected UDP pair whose far end a thread echoes until it is shut
// down; `near` is the end under test.
class Echoed_Pair {
public:
  Echoed_Pair() {
    sockaddr_in a, b;
    near = udp_socket(a);
    far_ = udp_socket(b);
    if (near == -1 || far_ == -1 ||
        ::connect(near, reinterpret_cast<sockaddr *>(&b), sizeof b) != 0 ||
        ::connect(far_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
      return;
    echo_ = std::thread([fd = far_] {
      char buffer[2048];
      for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0 || ::send(fd, buffer, static_cast<size_t>(n), 0) != n)
          return;
      }
    });
  }
  ~Echoed_Pair() {
    if (echo_.joinable()) {
      ::shutdown(far_, SHUT_RDWR);
      echo_.join();
    }
    if (near != -1)
      ::close(near);
    if (far_ != -1)
      ::close(far_);
  }
  bool ok() const { return echo_.joinable(); }

  int near = -1;

private:
  int far_ = -1;
  std::thread echo_;
};

void BM_dgram_raw(benchmark::State &state) {
  Echoed_Pair pair;
  if (!pair.ok()) {
    state.SkipWithError("no UDP pair");
    return;
  }
  char out[datagram] = {}, in[datagram];
  for (auto _ : state) {
    if (::send(pair.near, out, datagram, 0) != datagram ||
        ::recv(pair.near, in, datagram, 0) != datagram) {
      state.SkipWithError("send or recv failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_dgram_raw)->UseRealTime();

class Dgram_Waiter : public QEL_Handler {
public:
  void handle_read_dgram(const QEL_Asynch_Read_Dgram::Result &r) override {
    received = r.success() ? r.bytes_transferred() : size_t(-1);
  }
  void handle_write_dgram(const QEL_Asynch_Write_Dgram::Result &r) override {
    sent = r.success() ? r.bytes_transferred() : size_t(-1);
  }
  size_t sent = 0;
  size_t received = 0;
};

void BM_dgram_proactor(benchmark::State &state) {
  Echoed_Pair pair;
  auto *impl = new QEL_POSIX_AIOCB_Proactor(64);
  QEL_Proactor proactor(impl, true);
  Dgram_Waiter waiter;
  QEL_Asynch_Write_Dgram send;
  QEL_Asynch_Read_Dgram recv;
  // glibc runs one request at a time per descriptor: the write goes on a
  // duplicate, so that the waiting read does not hold it back.
  const int write_fd = pair.ok() ? ::dup(pair.near) : -1;
  if (write_fd == -1 || send.open(waiter, write_fd, nullptr, &proactor) != 0 ||
      recv.open(waiter, pair.near, nullptr, &proactor) != 0) {
    state.SkipWithError("could not open");
    if (write_fd != -1)
      ::close(write_fd);
    return;
  }
  QEL_Message_Block out(datagram), in(datagram);
  const QEL_INET_Addr peer;
  size_t unused = 0;
  for (auto _ : state) {
    out.reset();
    out.wr_ptr(datagram);
    in.reset();
    waiter.sent = waiter.received = 0;
    if (recv.recv(&in, unused, 0) != 0 ||
        send.send(&out, unused, 0, peer) != 0) {
      state.SkipWithError("could not start");
      break;
    }
    while (waiter.sent == 0 || waiter.received == 0)
      impl->handle_events();
    if (waiter.sent != datagram || waiter.received != datagram) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  ::close(write_fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_dgram_proactor)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_transmit_proactor", "BM_transmit_sendfile"},
    {"BM_transmit_proactor", "BM_transmit_pread_write"},
    {"BM_dgram_proactor", "BM_dgram_raw"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "64 MiB transmit; 64-byte round trip");
}
