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
#include <unistd.h>
#include <vector>

#include "support/Drained_Connection.h"
#include "support/Iovec_Progress.h"
#include "support/Ratio_Report.h"
#include "zot/transport/MMAP_Allocator.h"
#include "zot/transport/Sendfile_Writer.h"

namespace {

constexpr int parts = 4;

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
    qel_test::advance(iov, next, static_cast<size_t>(n));
  }
  return true;
}

// From the pool's file.
struct Sendfile {
  ssize_t operator()(int socket, ZOT_MMAP_Allocator &pool, const iovec *v,
                     int n) const {
    size_t sent = 0;
    return ZOT::sendfile_vector(socket, pool, v, n, sent, nullptr);
  }
};

// From the pool's memory.
struct Sendmsg {
  ssize_t operator()(int socket, ZOT_MMAP_Allocator &, const iovec *v,
                     int n) const {
    msghdr message{};
    message.msg_iov = const_cast<iovec *>(v);
    message.msg_iovlen = size_t(n);
    return ::sendmsg(socket, &message, MSG_NOSIGNAL);
  }
};

template <size_t size, class Write> void BM_pool(benchmark::State &state) {
  ZOT_MMAP_Allocator pool;
  Reply reply(pool, size);
  qel_bench::Drained_Connection link;
  if (!link.ok() || reply.iov.size() != parts) {
    state.SkipWithError("no pool or connection");
    return;
  }
  for (auto _ : state)
    if (!send_all(reply.iov, [&](const iovec *v, int n) {
          return Write()(link.sender, pool, v, n);
        })) {
      state.SkipWithError("write failed");
      break;
    }
  state.SetBytesProcessed(state.iterations() * int64_t(size));
}

template <size_t size> void BM_raw(benchmark::State &state) {
  std::vector<char> bytes(size, 'r');
  qel_bench::Drained_Connection link;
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
  BM_pool<MiB, Sendfile>(s);
}
void BM_sendmsg_1MiB(benchmark::State &s) {
  BM_pool<MiB, Sendmsg>(s);
}
void BM_raw_1MiB(benchmark::State &s) {
  BM_raw<MiB>(s);
}
void BM_sendfile_16MiB(benchmark::State &s) {
  BM_pool<16 * MiB, Sendfile>(s);
}
void BM_sendmsg_16MiB(benchmark::State &s) {
  BM_pool<16 * MiB, Sendmsg>(s);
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
