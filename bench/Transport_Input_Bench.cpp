// The transport's input path against copying the same bytes, in the same
// run:
//
// - framing from memory: a recv that copies the next message from a
//   prepared buffer, one whole message per read, into handle_input, for
//   64-octet and 4 KiB Requests, against memcpy of the same octets; heap
//   allocations per message are counted (0 expected on this path);
// - 64 KiB Requests streamed over loopback TCP into handle_input against a
//   raw reader of the same stream.
//
// After the usual table it prints, for each pair, our time per message
// over the baseline's.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Heap_Count.h"
#include "support/Ratio_Report.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/giop/Queued_Data.h"
#include "zot/transport/Resume_Handle.h"
#include "zot/transport/Transport.h"

namespace {

const double min_time = 0.2; // seconds per benchmark: the run stays short

// A 1.2 little-endian Request of `size` octets in all, id first.
std::vector<char> request(size_t size) {
  std::vector<char> m(size, 'x');
  const char header[12] = {'G', 'I', 'O', 'P', 1, 2, 1, 0};
  std::memcpy(m.data(), header, 12);
  const uint32_t body = static_cast<uint32_t>(size - 12);
  for (int i = 0; i < 4; ++i)
    m[8 + i] = static_cast<char>(body >> (8 * i));
  std::memset(m.data() + 12, 0, 4); // request id 0
  return m;
}

// Counts the requests it is handed; processes nothing.
class Counting_Messaging : public ZOT_GIOP_Message_Base {
public:
  Counting_Messaging()
      : ZOT_GIOP_Message_Base(nullptr, nullptr, 512, ZOT_GIOP_Parts()) {}
  int process_request_message(ZOT_Transport *, ZOT_Queued_Data *qd) override {
    ++requests;
    octets += qd->msg_block()->length();
    return 0;
  }
  long requests = 0;
  size_t octets = 0;
};

// A transport reading through `read_` (memory or a socket); nothing sent.
class Bench_Transport : public ZOT_Transport {
public:
  typedef ssize_t (*Reader)(void *source, char *buffer, size_t length);
  Bench_Transport(Reader read, void *source)
      : ZOT_Transport(0, nullptr, 512), read_(read), source_(source),
        messaging_(new Counting_Messaging) {
    replace_messaging_object(messaging_);
  }
  ssize_t recv(char *buffer, size_t length, const QEL_Time_Value *) override {
    return read_(source_, buffer, length);
  }
  ssize_t send(iovec *, int, size_t &, const QEL_Time_Value *) override {
    return -1;
  }
  int send_message(ZOT_OutputCDR &, ZOT_Stub *, ZOT_ServerRequest *,
                   ZOT_Message_Semantics, QEL_Time_Value *) override {
    return -1;
  }
  int close_connection() override { return 0; }
  QEL_Event_Handler *event_handler_i() override { return nullptr; }
  Counting_Messaging &messaging() { return *messaging_; }

private:
  Reader read_;
  void *source_;
  Counting_Messaging *messaging_;
};

// Serves one message per read, over and over.
struct Memory_Source {
  std::vector<char> message;
  size_t at = 0;
  static ssize_t read(void *self, char *buffer, size_t length) {
    Memory_Source &s = *static_cast<Memory_Source *>(self);
    size_t n = s.message.size() - s.at;
    if (n > length)
      n = length;
    std::memcpy(buffer, s.message.data() + s.at, n);
    s.at = (s.at + n) % s.message.size();
    return static_cast<ssize_t>(n);
  }
};

void framing(benchmark::State &state, size_t size) {
  Memory_Source source{request(size)};
  Bench_Transport t(&Memory_Source::read, &source);
  long allocations = 0;
  for (auto _ : state) {
    const long before = t.messaging().requests;
    qel_bench::allocations = 0;
    qel_bench::counting = true;
    while (t.messaging().requests == before) {
      ZOT_Resume_Handle rh;
      if (t.handle_input(rh) != 0) {
        qel_bench::counting = false;
        state.SkipWithError("the input path failed");
        return;
      }
    }
    qel_bench::counting = false;
    allocations += qel_bench::allocations;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["allocs/msg"] =
      benchmark::Counter(static_cast<double>(allocations) /
                         static_cast<double>(state.iterations()));
}

void copying(benchmark::State &state, size_t size) {
  const std::vector<char> message = request(size);
  std::vector<char> to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), message.data(), size);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void BM_Input_framing_64(benchmark::State &state) {
  framing(state, 64);
}
void BM_memcpy_64(benchmark::State &state) {
  copying(state, 64);
}
void BM_Input_framing_4K(benchmark::State &state) {
  framing(state, 4096);
}
void BM_memcpy_4K(benchmark::State &state) {
  copying(state, 4096);
}
BENCHMARK(BM_Input_framing_64)->MinTime(min_time);
BENCHMARK(BM_memcpy_64)->MinTime(min_time);
BENCHMARK(BM_Input_framing_4K)->MinTime(min_time);
BENCHMARK(BM_memcpy_4K)->MinTime(min_time);

// A loopback TCP connection with a thread writing 64 KiB Requests into it
// until told to stop.
class Streamed {
public:
  explicit Streamed(size_t size) : message_(request(size)) {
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
    writer_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(writer_fd_, reinterpret_cast<sockaddr *>(&addr),
                  sizeof addr) == 0)
      reader_fd_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    writer_ = std::thread([this] {
      while (!stop_) {
        const char *p = message_.data();
        size_t left = message_.size();
        while (left != 0) {
          const ssize_t n = ::send(writer_fd_, p, left, MSG_NOSIGNAL);
          if (n <= 0)
            return;
          p += n;
          left -= static_cast<size_t>(n);
        }
      }
    });
  }
  ~Streamed() {
    stop_ = true;
    ::shutdown(reader_fd_, SHUT_RDWR);
    ::shutdown(writer_fd_, SHUT_RDWR);
    writer_.join();
    ::close(reader_fd_);
    ::close(writer_fd_);
  }
  bool ok() const { return reader_fd_ >= 0; }
  int reader() const { return reader_fd_; }
  // Blocking: the transport waits for the writer like a reader thread.
  static ssize_t read(void *self, char *buffer, size_t length) {
    const ssize_t n =
        ::recv(static_cast<Streamed *>(self)->reader_fd_, buffer, length, 0);
    return n > 0 ? n : -1;
  }

private:
  std::vector<char> message_;
  int writer_fd_ = -1;
  int reader_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

const size_t streamed_size = 64 * 1024;

void BM_Input_loopback_64K(benchmark::State &state) {
  Streamed s(streamed_size);
  if (!s.ok()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  Bench_Transport t(&Streamed::read, &s);
  for (auto _ : state) {
    const long before = t.messaging().requests;
    while (t.messaging().requests == before) {
      ZOT_Resume_Handle rh;
      if (t.handle_input(rh) != 0) {
        state.SkipWithError("the input path failed");
        return;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(streamed_size));
}

void BM_raw_loopback_64K(benchmark::State &state) {
  Streamed s(streamed_size);
  if (!s.ok()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  std::vector<char> buffer(streamed_size);
  for (auto _ : state) {
    size_t got = 0;
    while (got < streamed_size) {
      const ssize_t n =
          ::recv(s.reader(), buffer.data() + got, streamed_size - got, 0);
      if (n <= 0) {
        state.SkipWithError("the raw read failed");
        return;
      }
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(streamed_size));
}
BENCHMARK(BM_Input_loopback_64K)->MinTime(min_time)->UseRealTime();
BENCHMARK(BM_raw_loopback_64K)->MinTime(min_time)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_Input_framing_64", "BM_memcpy_64"},
    {"BM_Input_framing_4K", "BM_memcpy_4K"},
    {"BM_Input_loopback_64K", "BM_raw_loopback_64K"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "message");
}
