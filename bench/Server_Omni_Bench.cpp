// omniORB 4.2.5's Echo client calling add() on our servers' POA servant
// (the Echo object of the Root POA), against the same client calling the
// omniORB Echo server: the median latency of 2000 calls over one
// pre-connected connection, as the client measures it (one client run per
// iteration, its median as the iteration's time). Our servers: the server
// as README.md writes it (orb->run() in one thread; a child process,
// bench/servers/Readme_Echo_Server.cpp) and the tests' server, which runs
// its own loop on a thread of this process; the latter also through the
// tests' key adapter (its plain key "echo"). All serve on 127.0.0.1.
// Skipped when the omniORB peers were not built.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "support/Child_Process.h"
#include "Echo_Stub.h"
#include "support/Echo_Test_Server.h"
#include "support/Program_Timing.h"
#include "support/Ratio_Report.h"
#include "support/Readme_Server.h"

namespace {

const char *const calls = "2000";

bool have(const char *program) {
  return *program != '\0' && ::access(program, X_OK) == 0;
}

// Iterations of the omniORB client's "bench-add" against `reference`,
// each timed by the median call of its batch.
void client_runs(benchmark::State &state, const std::string &reference) {
  qel_bench::time_by_program(state,
                             std::string(QEL_OMNI_ECHO_CLIENT) + " '" +
                                 reference + "' bench-add " + calls,
                             "add %lld");
}

// The omniORB client against our Echo server, at the reference `pick`
// gives for it.
template <class PICK>
void against_our_server(benchmark::State &state, PICK pick) {
  if (!have(QEL_OMNI_ECHO_CLIENT)) {
    state.SkipWithError("omniORB's Echo client was not built");
    return;
  }
  zot_test::Echo_Test_Server server;
  if (!server.opened()) {
    state.SkipWithError("no server");
    return;
  }
  client_runs(state, pick(server));
}

void BM_omni_client_readme_server(benchmark::State &state) {
  if (!have(QEL_OMNI_ECHO_CLIENT)) {
    state.SkipWithError("omniORB's Echo client was not built");
    return;
  }
  qel_bench::Readme_Server server;
  if (!server.opened()) {
    state.SkipWithError("the README's server did not start");
    return;
  }
  client_runs(state, server.ior());
}
BENCHMARK(BM_omni_client_readme_server)->UseManualTime()->Iterations(5);

void BM_omni_client_our_server(benchmark::State &state) {
  against_our_server(state, [](zot_test::Echo_Test_Server &server) {
    return server.corbaloc();
  });
}
BENCHMARK(BM_omni_client_our_server)->UseManualTime()->Iterations(5);

void BM_omni_client_our_key_adapter(benchmark::State &state) {
  against_our_server(state, [](zot_test::Echo_Test_Server &server) {
    return "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(server.port()) +
           "/echo";
  });
}
BENCHMARK(BM_omni_client_our_key_adapter)->UseManualTime()->Iterations(5);

// A free port on 127.0.0.1 at the moment of asking.
unsigned short free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), len);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

void BM_omni_client_omni_server(benchmark::State &state) {
  if (!have(QEL_OMNI_ECHO_CLIENT) || !have(QEL_OMNI_ECHO_SERVER)) {
    state.SkipWithError("omniORB's Echo peers were not built");
    return;
  }
  const std::string port = std::to_string(free_port());
  int out[2];
  if (::pipe(out) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  const pid_t server = qel_test::spawn([&] {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::string name = QEL_OMNI_ECHO_SERVER;
    std::string p = port;
    char *argv[] = {&name[0], &p[0], nullptr};
    ::execv(argv[0], argv);
    return 127;
  });
  ::close(out[1]);
  // Its first line is its reference; the server is serving then.
  std::string ior;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n')
    ior += c;
  if (ior.compare(0, 4, "IOR:") != 0) {
    state.SkipWithError("the omniORB server did not start");
  } else {
    client_runs(state, ior);
    int status = 0;
    qel_test::run_program(QEL_OMNI_ECHO_CLIENT, {ior, "shutdown"}, status);
  }
  ::close(out[0]);
  if (server != -1)
    qel_test::wait_child(server);
}
BENCHMARK(BM_omni_client_omni_server)->UseManualTime()->Iterations(5);

const qel_bench::Pair pairs[] = {
    {"BM_omni_client_readme_server", "BM_omni_client_omni_server"},
    {"BM_omni_client_our_server", "BM_omni_client_omni_server"},
    {"BM_omni_client_our_server", "BM_omni_client_our_key_adapter"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "add() median latency");
}
