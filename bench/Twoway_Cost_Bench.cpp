// The cost of a small twoway call between our client and our server:
// add(long, long) over 127.0.0.1, against two servers: the server as
// README.md writes it (ORB_init, the Root POA, orb->run(); a child process,
// bench/servers/Readme_Echo_Server.cpp) and the tests' Echo server, which
// runs its own loop on a select reactor in this process.
// - The timed benchmark: our client and each server beside omniORB's
//   client and server (two processes of the interoperability peers; the
//   median call of each batch is that batch's time), printed as a ratio.
// - After the run: the heap blocks the client thread takes per call
//   (every malloc, calloc and operator new; the server's thread is not
//   counted).
// - "--target key" (after any "--strategy") calls the same servant of the
//   tests' server behind the tests' key adapter instead of the Root POA.
// - "--calls N" makes N calls and nothing else: under callgrind with
//   --separate-threads=yes the first thread is the client, the others the
//   tests' server. "--ior IOR --calls N" makes them on the object IOR of
//   another process instead (the README's server, which the script runs
//   under callgrind on its own). bench/twoway_cost_callgrind.sh runs each
//   for two values of N and divides the difference, and does the same for
//   omniORB's peers.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/Batch_Median.h"
#include "support/Echo_Peer_Process.h"
#include "Echo_Stub.h"
#include "support/Echo_Test_Server.h"
#include "support/Program_Timing.h"
#include "support/Ratio_Report.h"
#include "zot/orb/ORB.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QEL_BENCH_COUNT_HEAP 0
#else
#define QEL_BENCH_COUNT_HEAP 1
#endif

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
} // namespace

#if QEL_BENCH_COUNT_HEAP
// Every heap block of the program passes here (libstdc++'s operator new
// takes its memory from malloc): counted on the thread that asks.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t size) {
  if (counting)
    ++allocations;
  return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
  if (counting)
    ++allocations;
  return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
  if (counting)
    ++allocations;
  return __libc_realloc(p, size);
}
}
#endif

namespace {

// The client's ORB options: the default strategies, or with "--strategy
// rw" a connection of the call's own whose reply the caller reads itself
// (exclusive multiplexing, the read-wait strategy), as omniORB's client
// does.
std::vector<std::string> client_options(const char *strategy) {
  std::vector<std::string> args = {"twoway_cost"};
  if (std::strcmp(strategy, "rw") == 0)
    args.insert(args.end(),
                {"-ORBGestalt", "LOCAL", "-ORBSvcConfDirective",
                 "static Client_Strategy_Factory \"-ORBTransportMuxStrategy "
                 "EXCLUSIVE -ORBClientConnectionHandler RW\""});
  return args;
}

const char *strategy = "default";
// "poa": the Echo object of the server's Root POA; "key": the same servant
// behind the tests' key adapter (its plain key "echo").
const char *target = "poa";
// The object of another process the client calls ("--ior"), else null.
const char *external_ior = nullptr;

// Our ORB's client, made once; it goes after the servers' worlds, which
// are made after it.
struct Client {
  CORBA::ORB_ptr orb = nullptr;
  Client() {
    std::vector<std::string> args = client_options(strategy);
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    orb = CORBA::ORB_init(argc, argv.data(), "twoway_cost");
  }
  ~Client() {
    if (orb != nullptr)
      orb->destroy();
  }
};

CORBA::ORB_ptr client_orb() {
  static Client client;
  return client.orb;
}

Demo::Echo_ptr echo_at(const std::string &ior) {
  CORBA::Object_var obj = client_orb()->string_to_object(ior.c_str());
  return Demo::Echo::_unchecked_narrow(obj.in());
}

// Our client and one of our servers, made once: the tests' server in this
// process, the README's server as a child, or the object of "--ior".
struct World {
  std::unique_ptr<zot_test::Echo_Test_Server> server;
  std::unique_ptr<zot_test::Echo_Peer_Process> readme;
  Demo::Echo_ptr echo = nullptr;

  explicit World(bool readme_server) {
    std::string ior;
    if (external_ior != nullptr) {
      ior = external_ior;
    } else if (readme_server) {
      readme.reset(new zot_test::Echo_Peer_Process(QEL_README_ECHO_SERVER));
      ior = readme->ior();
    } else {
      server.reset(new zot_test::Echo_Test_Server);
      if (server->opened())
        ior = std::strcmp(target, "key") == 0
                  ? server->ior("echo", "IDL:Demo/Echo:1.0")
                  : server->ior();
    }
    if (!ior.empty())
      echo = echo_at(ior);
  }
  ~World() {
    if (readme && echo != nullptr)
      try {
        echo->shutdown();
        readme->wait_exit();
      } catch (const CORBA::Exception &) {
      }
    CORBA::release(echo);
    if (server)
      server->stop();
  }
  bool ready() const { return echo != nullptr; }
};

World &world() {
  static World w(false);
  return w;
}

World &readme_world() {
  static World w(true);
  return w;
}

const int batch = 2000;

// A batch of calls per iteration; the batch's median call time is the
// iteration's time, as omniORB's client reports its own.
void twoway_batches(benchmark::State &state, World &w) {
  if (!w.ready()) {
    state.SkipWithError("our Echo server did not start");
    return;
  }
  std::vector<long long> times(batch);
  CORBA::Long n = 0;
  for (auto _ : state)
    state.SetIterationTime(qel_bench::batch_median_seconds(
        times, [&n, &w] { benchmark::DoNotOptimize(w.echo->add(++n, 1)); }));
}

// Against the README's server.
void BM_Ours_Twoway_Add(benchmark::State &state) {
  twoway_batches(state, readme_world());
}
BENCHMARK(BM_Ours_Twoway_Add)->UseManualTime()->Iterations(5);

// Against the tests' server, its own loop on a select reactor.
void BM_Ours_Loop_Server_Twoway_Add(benchmark::State &state) {
  twoway_batches(state, world());
}
BENCHMARK(BM_Ours_Loop_Server_Twoway_Add)->UseManualTime()->Iterations(5);

// omniORB's client against omniORB's server, a batch per iteration.
void BM_OmniORB_Twoway_Add(benchmark::State &state) {
  if (std::string(QEL_OMNI_ECHO_SERVER).empty()) {
    state.SkipWithError("omniORB's peers were not built");
    return;
  }
  zot_test::Echo_Peer_Process peer(QEL_OMNI_ECHO_SERVER);
  const std::string command = std::string(QEL_OMNI_ECHO_CLIENT) + " " +
                              peer.ior() + " bench-add " +
                              std::to_string(batch);
  const std::string shutdown =
      std::string(QEL_OMNI_ECHO_CLIENT) + " " + peer.ior() + " shutdown";
  if (peer.ior().empty()) {
    state.SkipWithError("the omniORB server did not start");
    return;
  }
  qel_bench::time_by_program(state, command, "add %lld");
  if (std::system(shutdown.c_str()) == 0)
    peer.wait_exit();
}
BENCHMARK(BM_OmniORB_Twoway_Add)->UseManualTime()->Iterations(5);

const qel_bench::Pair pairs[] = {
    {"BM_Ours_Twoway_Add", "BM_OmniORB_Twoway_Add"},
    {"BM_Ours_Loop_Server_Twoway_Add", "BM_OmniORB_Twoway_Add"},
};

// `n` calls on the client thread; false when one failed.
bool calls(long n) {
  try {
    for (long i = 0; i < n; ++i)
      if (world().echo->add(static_cast<CORBA::Long>(i), 1) != i + 1)
        return false;
  } catch (const CORBA::Exception &ex) {
    std::fprintf(stderr, "twoway call failed: %s\n", ex._name());
    return false;
  }
  return true;
}

void print_allocations() {
  if (!QEL_BENCH_COUNT_HEAP) {
    std::printf("heap allocations per call: not counted in this build\n");
    return;
  }
  const long n = 20000;
  calls(100);
  allocations = 0;
  counting = true;
  const bool good = calls(n);
  counting = false;
  if (good)
    std::printf("\nclient heap allocations per twoway add(): %.2f\n",
                static_cast<double>(allocations) / n);
}

} // namespace

int main(int argc, char **argv) {
  // "--strategy rw" first chooses the client's strategies.
  if (argc >= 3 && std::strcmp(argv[1], "--strategy") == 0) {
    strategy = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  // "--target key" then chooses the servant's adapter.
  if (argc >= 3 && std::strcmp(argv[1], "--target") == 0) {
    target = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  // "--ior IOR" calls another process's object.
  if (argc >= 3 && std::strcmp(argv[1], "--ior") == 0) {
    external_ior = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc == 3 && std::strcmp(argv[1], "--calls") == 0) {
    if (!world().ready())
      return 1;
    return calls(std::atol(argv[2])) ? 0 : 1;
  }
  const int result = qel_bench::run_with_ratios(argc, argv, pairs, "call");
  if (result == 0 && world().ready())
    print_allocations();
  return result;
}
