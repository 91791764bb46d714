// Replies of 1 MiB and 16 MiB sent from the mapped output allocator over
// TCP loopback, a thread reading and discarding at the other end:
// - sendfile: ZOT::sendfile_vector from the allocator's file, a partial
//   result moving the vector on (as a transport drains its queue);
// - sendmsg: the same pool buffers written with sendmsg (the ordinary
//   write path of a transport);
// - raw: one heap buffer of the same size written with send() in a loop.
// The payload is 4 buffers; the time per iteration is one whole reply.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Loopback_Ports.h"
#include "support/Ratio_Report.h"
#include "zot/MMAP_Allocator.h"
#include "zot/Sendfile_Writer.h"

namespace {

constexpr int parts = 4;

// A loopback connection whose far end a thread drains until it closes.
class Drained_Connection {
public:
  Drained_Connection() {
    QEL_INET_Addr address;
    const int listener = qel_test::listen_loopback(address);
    if (listener == -1)
      return;
    sender = qel_test::connect_loopback(address);
    const int server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (server == -1)
      return;
    drain_ = std::thread([server] {
      static char sink[1 << 16];
      while (::read(server, sink, sizeof sink) > 0) {
      }
      ::close(server);
    });
  }
  ~Drained_Connection() {
    if (sender != -1)
      ::close(sender);
    if (drain_.joinable())
      drain_.join();
  }
  bool ok() const { return sender != -1 && drain_.joinable(); }

  int sender = -1;

private:
  std::thread drain_;
};

// `size` bytes in `parts` pool buffers.
struct Reply {
  Reply(ZOT_MMAP_Allocator &a, size_t size) : pool(a) {
    for (int i = 0; i < parts; ++i) {
      char *p = static_cast<char *>(a.malloc(size / parts));
      if (p == nullptr)
        return;
      for (size_t k = 0; k < size / parts; ++k)
        p[k] = static_cast<char>(k);
      iov.push_back({p, size / parts});
    }
  }
  ~Reply() {
    for (const iovec &v : iov)
      pool.free(v.iov_base);
  }
  ZOT_MMAP_Allocator &pool;
  std::vector<iovec> iov;
};

// Sends all of `iov` with `write_some` (bytes sent, or <= 0 on failure).
template <class W> bool send_all(std::vector<iovec> iov, W write_some) {
  size_t next = 0;
  while (next < iov.size()) {
    const ssize_t n = write_some(iov.data() + next, int(iov.size() - next));
    if (n <= 0)
      return false;
    size_t sent = static_cast<size_t>(n);
    while (sent > 0) {
      iovec &v = iov[next];
      const size_t step = sent < v.iov_len ? sent : v.iov_len;
      v.iov_base = static_cast<char *>(v.iov_base) + step;
      v.iov_len -= step;
      sent -= step;
      if (v.iov_len == 0)
        ++next;
    }
  }
  return true;
}

template <size_t size> void BM_sendfile(benchmark::State &state) {
  ZOT_MMAP_Allocator pool;
  Reply reply(pool, size);
  Drained_Connection link;
  if (!link.ok() || reply.iov.size() != parts) {
    state.SkipWithError("no pool or connection");
    return;
  }
  for (auto _ : state)
    if (!send_all(reply.iov, [&](const iovec *v, int n) {
          size_t sent = 0;
          return ZOT::sendfile_vector(link.sender, pool, v, n, sent, nullptr);
        })) {
      state.SkipWithError("sendfile failed");
      break;
    }
  state.SetBytesProcessed(state.iterations() * int64_t(size));
}

template <size_t size> void BM_sendmsg(benchmark::State &state) {
  ZOT_MMAP_Allocator pool;
  Reply reply(pool, size);
  Drained_Connection link;
  if (!link.ok() || reply.iov.size() != parts) {
    state.SkipWithError("no pool or connection");
    return;
  }
  for (auto _ : state)
    if (!send_all(reply.iov, [&](const iovec *v, int n) {
          msghdr message{};
          message.msg_iov = const_cast<iovec *>(v);
          message.msg_iovlen = size_t(n);
          return ::sendmsg(link.sender, &message, MSG_NOSIGNAL);
        })) {
      state.SkipWithError("sendmsg failed");
      break;
    }
  state.SetBytesProcessed(state.iterations() * int64_t(size));
}

template <size_t size> void BM_raw(benchmark::State &state) {
  std::vector<char> bytes(size, 'r');
  Drained_Connection link;
  if (!link.ok()) {
    state.SkipWithError("no connection");
    return;
  }
  for (auto _ : state)
    for (size_t done = 0; done < size;) {
      const ssize_t n =
          ::send(link.sender, bytes.data() + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) {
        state.SkipWithError("send failed");
        break;
      }
      done += size_t(n);
    }
  state.SetBytesProcessed(state.iterations() * int64_t(size));
}

constexpr size_t MiB = size_t(1) << 20;

void BM_sendfile_1MiB(benchmark::State &s) {
  BM_sendfile<MiB>(s);
}
void BM_sendmsg_1MiB(benchmark::State &s) {
  BM_sendmsg<MiB>(s);
}
void BM_raw_1MiB(benchmark::State &s) {
  BM_raw<MiB>(s);
}
void BM_sendfile_16MiB(benchmark::State &s) {
  BM_sendfile<16 * MiB>(s);
}
void BM_sendmsg_16MiB(benchmark::State &s) {
  BM_sendmsg<16 * MiB>(s);
}
void BM_raw_16MiB(benchmark::State &s) {
  BM_raw<16 * MiB>(s);
}

BENCHMARK(BM_sendfile_1MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sendmsg_1MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_raw_1MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sendfile_16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sendmsg_16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raw_16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

const qel_bench::Pair pairs[] = {
    {"BM_sendfile_1MiB", "BM_raw_1MiB"},
    {"BM_sendfile_1MiB", "BM_sendmsg_1MiB"},
    {"BM_sendfile_16MiB", "BM_raw_16MiB"},
    {"BM_sendfile_16MiB", "BM_sendmsg_16MiB"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "1 MiB and 16 MiB replies over loopback");
}
