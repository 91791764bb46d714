// Our server answering over 127.0.0.1, against a raw TCP server doing
// nothing but moving the same octets: add() round trips (56 octets in, 28
// out) and 1 MiB and 16 MiB echo_string round trips, with the page faults
// per call of this process. The client is the same raw socket loop for
// all, pre-connected. Our servers: the server as README.md writes it (the
// servant in the Root POA, orb->run() in one thread; a child process,
// bench/servers/Readme_Echo_Server.cpp) and the tests' server, which runs
// its own loop on a select reactor in a thread of this process, with the
// Echo skeleton behind the key adapter. The raw server reads with blocking
// reads on a thread of its own.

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
#include "support/Page_Faults.h"
#include "support/Ratio_Report.h"
#include "support/Readme_Server.h"

namespace {

using qel_test::Bytes;

const double min_time = 0.5;

using qel_bench::connected;
using qel_bench::echo_string_request;
using qel_bench::recv_message;
using qel_bench::send_all;

// Round trips of `message` on the connection `fd` (closed at the end);
// the reply of `reply_size`.
void round_trips(benchmark::State &state, int fd, const Bytes &message,
                 size_t reply_size) {
  if (fd == -1) {
    state.SkipWithError("no server");
    return;
  }
  std::vector<unsigned char> reply;
  const qel_bench::Fault_Counter faults(state);
  for (auto _ : state) {
    size_t got = 0;
    if (!send_all(fd, message.data(), message.size()) ||
        (got = recv_message(fd, reply)) != reply_size) {
      state.SkipWithError(("round trip failed " + std::to_string(got)).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(message.size() + reply_size));
  ::close(fd);
}

// Round trips of what `request(key)` makes against the README's server.
template <class REQUEST>
void readme(benchmark::State &state, REQUEST request, size_t reply_size) {
  qel_bench::Readme_Server server;
  round_trips(state, server.opened() ? connected(server.port()) : -1,
              request(server.key()), reply_size);
}

// The same against the tests' server (its own loop), key "echo".
template <class REQUEST>
void loop(benchmark::State &state, REQUEST request, size_t reply_size) {
  zot_test::Echo_Test_Server server;
  round_trips(state, server.opened() ? connected(server.port()) : -1,
              request("echo"), reply_size);
}

// The same with a raw server that reads each message and writes
// `reply_size` octets back.
void raw(benchmark::State &state, const Bytes &message, size_t reply_size) {
  QEL_INET_Addr address;
  const int listener = qel_test::listen_loopback(address);
  const int fd = connected(address.get_port_number());
  const int peer = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  if (fd == -1 || peer == -1) {
    state.SkipWithError("no TCP connection");
    return;
  }
  const int one = 1;
  ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread server([&] {
    std::vector<unsigned char> in;
    std::vector<unsigned char> out(reply_size, 'r');
    out[7] = 1;
    const uint32_t size = static_cast<uint32_t>(reply_size - 12);
    std::memcpy(out.data() + 8, &size, 4);
    while (recv_message(peer, in) != 0)
      if (!send_all(peer, out.data(), out.size()))
        return;
  });
  std::vector<unsigned char> reply;
  const qel_bench::Fault_Counter faults(state);
  for (auto _ : state)
    if (!send_all(fd, message.data(), message.size()) ||
        recv_message(fd, reply) != reply_size) {
      state.SkipWithError("round trip failed");
      break;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(message.size() + reply_size));
  ::shutdown(fd, SHUT_WR);
  server.join();
  ::close(fd);
  ::close(peer);
}

const size_t add_reply = qel_bench::add_reply_size;
const size_t one_mib = 1 << 20;
const size_t echo_reply = qel_bench::echo_string_reply_size(one_mib);
const size_t sixteen_mib = 16 << 20;
const size_t echo_reply_16 = qel_bench::echo_string_reply_size(sixteen_mib);

auto add = [](const std::string &key) { return qel_bench::add_request(key); };
auto echo_1MiB = [](const std::string &key) {
  return echo_string_request(one_mib, 'e', key);
};
auto echo_16MiB = [](const std::string &key) {
  return echo_string_request(sixteen_mib, 'e', key);
};

void BM_readme_add(benchmark::State &state) {
  readme(state, add, add_reply);
}
BENCHMARK(BM_readme_add)->MinTime(min_time)->UseRealTime();

void BM_server_add(benchmark::State &state) {
  loop(state, add, add_reply);
}
BENCHMARK(BM_server_add)->MinTime(min_time)->UseRealTime();

void BM_raw_add(benchmark::State &state) {
  raw(state, qel_bench::add_request(), add_reply);
}
BENCHMARK(BM_raw_add)->MinTime(min_time)->UseRealTime();

void BM_readme_echo_1MiB(benchmark::State &state) {
  readme(state, echo_1MiB, echo_reply);
}
BENCHMARK(BM_readme_echo_1MiB)->MinTime(min_time)->UseRealTime();

void BM_server_echo_1MiB(benchmark::State &state) {
  loop(state, echo_1MiB, echo_reply);
}
BENCHMARK(BM_server_echo_1MiB)->MinTime(min_time)->UseRealTime();

void BM_raw_echo_1MiB(benchmark::State &state) {
  raw(state, echo_string_request(one_mib), echo_reply);
}
BENCHMARK(BM_raw_echo_1MiB)->MinTime(min_time)->UseRealTime();

void BM_readme_echo_16MiB(benchmark::State &state) {
  readme(state, echo_16MiB, echo_reply_16);
}
BENCHMARK(BM_readme_echo_16MiB)->MinTime(min_time)->UseRealTime();

void BM_server_echo_16MiB(benchmark::State &state) {
  loop(state, echo_16MiB, echo_reply_16);
}
BENCHMARK(BM_server_echo_16MiB)->MinTime(min_time)->UseRealTime();

void BM_raw_echo_16MiB(benchmark::State &state) {
  raw(state, echo_string_request(sixteen_mib), echo_reply_16);
}
BENCHMARK(BM_raw_echo_16MiB)->MinTime(min_time)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_readme_add", "BM_raw_add"},
    {"BM_server_add", "BM_raw_add"},
    {"BM_readme_echo_1MiB", "BM_raw_echo_1MiB"},
    {"BM_server_echo_1MiB", "BM_raw_echo_1MiB"},
    {"BM_readme_echo_16MiB", "BM_raw_echo_16MiB"},
    {"BM_server_echo_16MiB", "BM_raw_echo_16MiB"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "round trip");
}
