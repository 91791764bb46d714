// One request that makes a server hold and write much more than its size,
// unless the server writes a TypeCode met again within one TypeCode as an
// indirection: echo_any of an Any holding a sequence<any> of 64 Anys, each
// a struct whose TypeCode is a chain of shared structs (support/
// TypeCode_Bytes.h, 12 levels: 1.2 KB that stand for 753 KB written out
// in full), to omniORB 4.2.5's Shapes server and to ours (the README's
// server, bench/ours/Our_Server.cpp), each in a process of its own. The
// request is a GIOP 1.0 message spelled out by hand, so that it is the
// same whatever our own writer makes of the Anys, and its reply comes
// whole.
// Counters per call: the request's and the reply's size, and how far the
// calls raised the server's peak resident memory (VmHWM) above what it had
// after one call of a small Any; the time is the call's. Skips what needs
// a peer that was not built.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "support/GIOP_Body.h"
#include "support/Peak_Memory.h"
#include "support/Peer_World.h"
#include "support/Ratio_Report.h"
#include "support/Shapes_Stub.h"
#include "support/TypeCode_Bytes.h"

namespace {

typedef qel_bench::Peer_World<Demo::Shapes> World;

World &world() {
  static char name[] = "any_echo_bench";
  static World w(QEL_OMNI_SHAPES_SERVER, QEL_OUR_BENCH_SERVER, "shapes", name);
  return w;
}

constexpr int anys = 64;
constexpr int levels = 12;

// The CDR form of the Any: sequence<any> of `count` structs of the chain,
// each value its levels + 1 empty sequences.
qel_test::Bytes request_any(int count) {
  const qel_test::Bytes chain = qel_test::doubling_chain(levels);
  qel_test::LE le;
  le.u32(19).u32(12).octet(1).u32(11).u32(0); // sequence<any>
  le.u32(static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    le.b.insert(le.b.end(), chain.begin(), chain.end());
    for (int m = 0; m <= levels; ++m)
      le.u32(0);
  }
  return le.b;
}

// A GIOP 1.0 request of echo_any with the Any `any` to object `key`.
qel_test::Bytes echo_any_request(uint32_t id, const std::string &key,
                                 const qel_test::Bytes &any) {
  qel_test::Giop_Body body;
  body.ulong(0).ulong(id).octet(1).octets(key).string("echo_any").ulong(0);
  body.align(4);
  for (unsigned char c : any)
    body.octet(c);
  return body.message(0, qel_test::giop_request);
}

// A connection to 127.0.0.1:`port` that waits as long as a server takes
// (one that writes its reply out in full may take many seconds).
class Patient_Client {
public:
  explicit Patient_Client(unsigned short port)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ != -1 &&
        ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Patient_Client() {
    if (fd_ != -1)
      ::close(fd_);
  }
  Patient_Client(const Patient_Client &) = delete;
  Patient_Client &operator=(const Patient_Client &) = delete;

  // Sends `request`, then reads one whole message (empty on failure).
  qel_test::Bytes call(const qel_test::Bytes &request) {
    if (fd_ == -1 ||
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
      return {};
    qel_test::Bytes reply(12);
    if (!read_all(reply.data(), 12))
      return {};
    const bool little = (reply[6] & 1) != 0;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size |= uint32_t{reply[8 + (little ? i : 3 - i)]} << (8 * i);
    reply.resize(12 + size_t{size});
    return read_all(reply.data() + 12, size) ? reply : qel_test::Bytes();
  }

private:
  bool read_all(unsigned char *to, size_t n) {
    while (n > 0) {
      const ssize_t got = ::recv(fd_, to, n, 0);
      if (got <= 0)
        return false;
      to += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }

  int fd_;
};

// Whether `reply` is a whole 1.0 Reply without exception.
bool no_exception(const qel_test::Bytes &reply) {
  if (reply.size() < 24 || reply[7] != qel_test::giop_reply)
    return false;
  const bool little = (reply[6] & 1) != 0;
  uint32_t status = 0;
  for (int i = 0; i < 4; ++i)
    status |= uint32_t{reply[20 + (little ? i : 3 - i)]} << (8 * i);
  return status == 0;
}

// Calls to `server`, whose object key is `key`.
void echo_anys(benchmark::State &state, const World::Server &server,
               const std::string &key) {
  if (World::skip(state, server))
    return;
  Patient_Client client(static_cast<unsigned short>(server.process->port()));
  const qel_test::Bytes small = echo_any_request(1, key, request_any(1));
  if (!no_exception(client.call(small))) {
    state.SkipWithError("the server did not answer a small Any");
    return;
  }
  const qel_test::Bytes big = echo_any_request(2, key, request_any(anys));
  const long before = qel_bench::peak_kib(server.pid());
  size_t reply_size = 0;
  for (auto _ : state) {
    const qel_test::Bytes reply = client.call(big);
    if (!no_exception(reply)) {
      state.SkipWithError("the Anys did not come back");
      return;
    }
    reply_size = reply.size();
  }
  const long after = qel_bench::peak_kib(server.pid());
  state.counters["request_KB"] = static_cast<double>(big.size()) / 1e3;
  state.counters["reply_KB"] = static_cast<double>(reply_size) / 1e3;
  state.counters["peak_up_MiB"] =
      before < 0 || after < 0 ? -1.0
                              : static_cast<double>(after - before) / 1024;
}

void BM_OmniORB_Server_Echo_Anys(benchmark::State &state) {
  echo_anys(state, world().omni, "Shapes");
}
void BM_Our_Server_Echo_Anys(benchmark::State &state) {
  echo_anys(state, world().ours, "shapes");
}
BENCHMARK(BM_OmniORB_Server_Echo_Anys)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Our_Server_Echo_Anys)->UseRealTime()->Iterations(5);

const qel_bench::Pair pairs[] = {
    {"BM_Our_Server_Echo_Anys", "BM_OmniORB_Server_Echo_Anys"},
};

} // namespace

int main(int argc, char **argv) {
  const int result = qel_bench::run_with_ratios(argc, argv, pairs, "call");
  world().finish();
  return result;
}
