// The transport's send path over loopback TCP (127.0.0.1) against the raw
// system calls, in the same run:
//
// - a 64-byte twoway through send_message_shared, a reader thread echoing
//   one byte per message, against the same round with a raw send; the
//   transport's sends are also counted for heap allocations (0 expected);
// - back-to-back 1 KiB and 64 KiB oneways to a reader that drains the
//   connection, against a raw sender of the same messages; the gather
//   writes per message are reported.
//
// After the usual table it prints, for each pair, our time per iteration
// over the baseline's.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

#include "qel/Message_Block.h"
#include "support/Heap_Count.h"
#include "support/Ratio_Report.h"
#include "zot/transport/Flushing_Strategy.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Wait_Strategy.h"

using qel_bench::allocations;
using qel_bench::counting;

namespace {

const double min_time = 0.2; // seconds per benchmark: the run stays short

// A connected loopback pair: client (the sending end) and server.
struct Loopback {
  Loopback() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = sockaddr_in();
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) ||
        ::listen(listener, 1) ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len))
      return;
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client >= 0 && ::connect(client, reinterpret_cast<sockaddr *>(&addr),
                                 sizeof addr) == 0)
      server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Loopback() {
    if (client >= 0)
      ::close(client);
    if (server >= 0)
      ::close(server);
  }
  bool ok() const { return client >= 0 && server >= 0; }
  void non_blocking() const {
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
  }
  int client = -1;
  int server = -1;
};

bool read_exactly(int h, char *buf, size_t n) {
  for (size_t got = 0; got < n;) {
    const ssize_t r = ::recv(h, buf + got, n - got, 0);
    if (r <= 0)
      return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A transport over the client end: one sendmsg per gather write, waiting
// with poll when given a time-out.
class Bench_Transport : public ZOT_Transport {
public:
  Bench_Transport(int handle, const Parts &parts)
      : ZOT_Transport(0, nullptr, 512, parts), handle_(handle) {}
  ssize_t send(iovec *iov, int iovcnt, size_t &bytes_transferred,
               const QEL_Time_Value *timeout) override {
    const ssize_t n = write(iov, iovcnt);
    if (n < 0)
      return wait_and_send(iov, iovcnt, bytes_transferred, timeout);
    ++gather_writes;
    bytes_transferred = static_cast<size_t>(n);
    return n;
  }
  ssize_t recv(char *, size_t, const QEL_Time_Value *) override { return -1; }
  int send_message(ZOT_OutputCDR &, ZOT_Stub *, ZOT_ServerRequest *,
                   ZOT_Message_Semantics, QEL_Time_Value *) override {
    return -1;
  }
  int close_connection() override { return 0; }
  QEL_Event_Handler *event_handler_i() override { return &handler_; }
  int handle() const { return handle_; }
  long gather_writes = 0;

private:
  [[gnu::noinline]] ssize_t wait_and_send(iovec *iov, int iovcnt,
                                          size_t &bytes_transferred,
                                          const QEL_Time_Value *timeout) {
    for (;;) {
      if (errno != EAGAIN || timeout == nullptr)
        return -1;
      pollfd p{handle_, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(timeout->msec())) == 0) {
        errno = ETIME;
        return -1;
      }
      const ssize_t n = write(iov, iovcnt);
      if (n >= 0) {
        ++gather_writes;
        bytes_transferred = static_cast<size_t>(n);
        return n;
      }
    }
  }
  // One buffer goes out with send, as a raw sender would; more with
  // sendmsg.
  ssize_t write(iovec *iov, int iovcnt) {
    if (iovcnt == 1)
      return ::send(handle_, iov[0].iov_base, iov[0].iov_len, MSG_NOSIGNAL);
    msghdr msg = msghdr();
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(iovcnt);
    return ::sendmsg(handle_, &msg, MSG_NOSIGNAL);
  }

  int handle_;
  QEL_Event_Handler handler_;
};

// Drains in the sending thread, waiting for the socket with poll.
class Blocking_Flush : public ZOT_Flushing_Strategy {
public:
  int schedule_output(ZOT_Transport *) override { return FLUSH_NOW; }
  int cancel_output(ZOT_Transport *) override { return 0; }
  int flush_transport(ZOT_Transport *t, QEL_Time_Value *) override {
    while (!t->queue_is_empty()) {
      const ZOT::Transport::Drain_Result r =
          t->handle_output(ZOT::Transport::Drain_Constraints(nullptr, true));
      if (r == ZOT::Transport::Drain_Result::DRAIN_FAILED)
        return -1;
      if (r == ZOT::Transport::Drain_Result::DRAIN_BLOCKED) {
        pollfd p{static_cast<Bench_Transport *>(t)->handle(), POLLOUT, 0};
        ::poll(&p, 1, -1);
      }
    }
    return 0;
  }
};

ZOT_Transport::Parts parts(ZOT_Flushing_Strategy *flushing) {
  ZOT_Transport::Parts p;
  p.flushing_strategy = flushing;
  p.make_wait_strategy = [](ZOT_Transport *) { return new ZOT_Wait_Strategy; };
  return p;
}

const size_t twoway_size = 64;

// Reads 64-byte messages and answers each with one byte until EOF.
std::thread echo(int h) {
  return std::thread([h] {
    char buf[twoway_size];
    const char ack = 'a';
    while (read_exactly(h, buf, sizeof buf))
      if (::send(h, &ack, 1, MSG_NOSIGNAL) != 1)
        break;
  });
}

// A transport over the client end of a loopback pair (non-blocking) and
// one message block of `size` bytes to send again and again.
struct Rig {
  explicit Rig(size_t size)
      : transport(pair.client, parts(&flushing)), mb(size) {
    pair.non_blocking();
    std::memset(mb.base(), 'm', size);
  }
  // The whole block unread again.
  const QEL_Message_Block *message() {
    mb.rd_ptr(mb.base());
    mb.wr_ptr(mb.base() + mb.size());
    return &mb;
  }
  Loopback pair;
  Blocking_Flush flushing;
  Bench_Transport transport;
  QEL_Message_Block mb;
};

void BM_Transport_twoway_64(benchmark::State &state) {
  Rig rig(twoway_size);
  if (!rig.pair.ok()) {
    state.SkipWithError("connection failed");
    return;
  }
  Loopback &pair = rig.pair;
  Bench_Transport &transport = rig.transport;
  std::thread reader = echo(pair.server);
  const ZOT_Message_Semantics twoway(ZOT_Message_Semantics::SEND_TWOWAY);
  long sends = 0;
  long allocated = 0;
  for (auto _ : state) {
    const QEL_Message_Block *const mb = rig.message();
    allocations = 0;
    counting = true;
    const int result =
        transport.send_message_shared(nullptr, twoway, mb, nullptr);
    counting = false;
    allocated += allocations;
    ++sends;
    char ack;
    if (result != 1 || !read_exactly(pair.client, &ack, 1)) {
      // A non-blocking read can find the answer not there yet.
      pollfd p{pair.client, POLLIN, 0};
      if (result != 1 || ::poll(&p, 1, 5000) != 1 ||
          !read_exactly(pair.client, &ack, 1)) {
        state.SkipWithError("round failed");
        break;
      }
    }
  }
  ::shutdown(pair.client, SHUT_WR);
  reader.join();
  state.counters["allocs_per_send"] =
      sends != 0 ? static_cast<double>(allocated) / sends : 0.0;
}
BENCHMARK(BM_Transport_twoway_64)->MinTime(min_time)->UseRealTime();

void BM_raw_send_64(benchmark::State &state) {
  Loopback pair;
  if (!pair.ok()) {
    state.SkipWithError("connection failed");
    return;
  }
  pair.non_blocking();
  char out[twoway_size];
  std::memset(out, 'r', sizeof out);
  std::thread reader = echo(pair.server);
  for (auto _ : state) {
    char ack;
    if (::send(pair.client, out, sizeof out, MSG_NOSIGNAL) !=
        static_cast<ssize_t>(sizeof out)) {
      state.SkipWithError("send failed");
      break;
    }
    if (!read_exactly(pair.client, &ack, 1)) {
      pollfd p{pair.client, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1 || !read_exactly(pair.client, &ack, 1)) {
        state.SkipWithError("round failed");
        break;
      }
    }
  }
  ::shutdown(pair.client, SHUT_WR);
  reader.join();
}
BENCHMARK(BM_raw_send_64)->MinTime(min_time)->UseRealTime();

// Reads and drops everything until EOF.
std::thread drain(int h) {
  return std::thread([h] {
    static thread_local char buf[256 * 1024];
    while (::recv(h, buf, sizeof buf, 0) > 0) {
    }
  });
}

void oneways(benchmark::State &state, size_t size) {
  Rig rig(size);
  if (!rig.pair.ok()) {
    state.SkipWithError("connection failed");
    return;
  }
  Bench_Transport &transport = rig.transport;
  std::thread reader = drain(rig.pair.server);
  const ZOT_Message_Semantics oneway(ZOT_Message_Semantics::SEND_ONEWAY);
  for (auto _ : state) {
    if (transport.send_message_shared(nullptr, oneway, rig.message(),
                                      nullptr) != 0) {
      state.SkipWithError("send failed");
      break;
    }
  }
  rig.flushing.flush_transport(&transport, nullptr);
  ::shutdown(rig.pair.client, SHUT_WR);
  reader.join();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["writes_per_msg"] =
      state.iterations() != 0
          ? static_cast<double>(transport.gather_writes) / state.iterations()
          : 0.0;
}

void raw_oneways(benchmark::State &state, size_t size) {
  Loopback pair;
  if (!pair.ok()) {
    state.SkipWithError("connection failed");
    return;
  }
  std::vector<char> out(size, 'o');
  std::thread reader = drain(pair.server);
  for (auto _ : state) {
    for (size_t sent = 0; sent < size;) {
      const ssize_t n =
          ::send(pair.client, out.data() + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        state.SkipWithError("send failed");
        break;
      }
      sent += static_cast<size_t>(n);
    }
  }
  ::shutdown(pair.client, SHUT_WR);
  reader.join();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void BM_Transport_oneway_1K(benchmark::State &state) {
  oneways(state, 1024);
}
void BM_raw_oneway_1K(benchmark::State &state) {
  raw_oneways(state, 1024);
}
void BM_Transport_oneway_64K(benchmark::State &state) {
  oneways(state, 64 * 1024);
}
void BM_raw_oneway_64K(benchmark::State &state) {
  raw_oneways(state, 64 * 1024);
}
BENCHMARK(BM_Transport_oneway_1K)->MinTime(min_time)->UseRealTime();
BENCHMARK(BM_raw_oneway_1K)->MinTime(min_time)->UseRealTime();
BENCHMARK(BM_Transport_oneway_64K)->MinTime(min_time)->UseRealTime();
BENCHMARK(BM_raw_oneway_64K)->MinTime(min_time)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_Transport_twoway_64", "BM_raw_send_64"},
    {"BM_Transport_oneway_1K", "BM_raw_oneway_1K"},
    {"BM_Transport_oneway_64K", "BM_raw_oneway_64K"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "message");
}
