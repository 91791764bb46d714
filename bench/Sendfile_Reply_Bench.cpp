// Replies of 1 MiB and 16 MiB from our server over 127.0.0.1, built in the
// memory-mapped output allocator and sent with sendfile
// ("-ORBOutputCDRAllocator" "mmap"), beside the plain write path of the
// same server and beside a raw TCP server that writes the same octets with
// send(). Each iteration is one echo_string round trip from a raw,
// pre-connected client: the request carries the string, so half of the
// octets moved are the request's, read the same way by all three.

#include <benchmark/benchmark.h>

#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Echo_Stub.h"
#include "support/Echo_Test_Server.h"
#include "support/GIOP_Client.h"
#include "support/Loopback_Ports.h"
#include "support/Ratio_Report.h"

namespace {

using qel_test::Bytes;

const size_t MiB = size_t(1) << 20;

using qel_bench::echo_string_reply_size;
using qel_bench::echo_string_request;

// Round trips of `request` on `fd`, each reply of `reply_size` octets.
void round_trips(benchmark::State &state, int fd, const Bytes &request,
                 size_t reply_size) {
  std::vector<unsigned char> reply;
  for (auto _ : state)
    if (!qel_bench::send_all(fd, request.data(), request.size()) ||
        qel_bench::recv_message(fd, reply) != reply_size) {
      state.SkipWithError("round trip failed");
      break;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(reply_size));
}

// Our server, with the resource factory options given.
void ours(benchmark::State &state, size_t length,
          std::vector<std::string> resource_options) {
  zot_test::Echo_Test_Server server(0, std::move(resource_options));
  const int fd = server.opened() ? qel_bench::connected(server.port()) : -1;
  if (fd == -1) {
    state.SkipWithError("no server");
    return;
  }
  round_trips(state, fd, echo_string_request(length),
              echo_string_reply_size(length));
  ::close(fd);
}

// A raw server that reads each request whole and writes a reply of the
// same size with send().
void raw(benchmark::State &state, size_t length) {
  QEL_INET_Addr address;
  const int listener = qel_test::listen_loopback(address);
  const int fd = qel_bench::connected(address.get_port_number());
  const int peer = listener == -1 ? -1 : ::accept(listener, nullptr, nullptr);
  if (listener != -1)
    ::close(listener);
  if (fd == -1 || peer == -1) {
    state.SkipWithError("no TCP connection");
    return;
  }
  const size_t reply_size = echo_string_reply_size(length);
  std::thread server([peer, reply_size] {
    std::vector<unsigned char> in;
    std::vector<unsigned char> out(reply_size, 'r');
    out[7] = 1;
    const uint32_t size = static_cast<uint32_t>(reply_size - 12);
    std::memcpy(out.data() + 8, &size, 4);
    while (qel_bench::recv_message(peer, in) != 0)
      if (!qel_bench::send_all(peer, out.data(), out.size()))
        return;
  });
  round_trips(state, fd, echo_string_request(length), reply_size);
  ::shutdown(fd, SHUT_WR);
  server.join();
  ::close(fd);
  ::close(peer);
}

const std::vector<std::string> mmap_options = {"-ORBOutputCDRAllocator",
                                               "mmap"};

void BM_mmap_1MiB(benchmark::State &s) {
  ours(s, MiB, mmap_options);
}
void BM_write_1MiB(benchmark::State &s) {
  ours(s, MiB, {});
}
void BM_raw_1MiB(benchmark::State &s) {
  raw(s, MiB);
}
void BM_mmap_16MiB(benchmark::State &s) {
  ours(s, 16 * MiB, mmap_options);
}
void BM_write_16MiB(benchmark::State &s) {
  ours(s, 16 * MiB, {});
}
void BM_raw_16MiB(benchmark::State &s) {
  raw(s, 16 * MiB);
}

BENCHMARK(BM_mmap_1MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_write_1MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_raw_1MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mmap_16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raw_16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

const qel_bench::Pair pairs[] = {
    {"BM_mmap_1MiB", "BM_raw_1MiB"},     {"BM_mmap_1MiB", "BM_write_1MiB"},
    {"BM_write_1MiB", "BM_raw_1MiB"},    {"BM_mmap_16MiB", "BM_raw_16MiB"},
    {"BM_mmap_16MiB", "BM_write_16MiB"}, {"BM_write_16MiB", "BM_raw_16MiB"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "echo_string round trip time");
}
