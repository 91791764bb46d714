// Connections made through the AIOCB proactor against the bare system
// calls, on 127.0.0.1.
//
// - proactor: one asynchronous accept and one asynchronous connect per
//   iteration, both completing through the proactor's event loop in the
//   benchmark thread (readiness is seen by the pseudo task's select
//   reactor in its own thread);
// - blocking: a blocking connect() and accept() on the same listener.
// Both sides close the pair they made (with a reset). items/s is connection
// pairs per second.
//
// Every outcome crosses two threads (the pseudo task and the event loop),
// so the ratio is recorded, not gated.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/Asynch_IO.h"
#include "qel/INET_Addr.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/Proactor.h"
#include "support/Loopback_Ports.h"
#include "support/Ratio_Report.h"

namespace {

using qel_test::listen_loopback;

// Closes a pair with a reset, so that no TIME_WAIT state is left to use
// up the ephemeral ports over many iterations.
void close_pair(int client, int server) {
  const linger reset = {1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(client);
  ::close(server);
}

void BM_connect_blocking(benchmark::State &state) {
  QEL_INET_Addr address;
  const int listener = listen_loopback(address, 128);
  if (listener == -1) {
    state.SkipWithError("no listener");
    return;
  }
  for (auto _ : state) {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client == -1 ||
        ::connect(client, static_cast<const sockaddr *>(address.get_addr()),
                  static_cast<socklen_t>(address.get_size())) != 0) {
      state.SkipWithError("connect failed");
      break;
    }
    const int server = ::accept(listener, nullptr, nullptr);
    if (server == -1) {
      state.SkipWithError("accept failed");
      break;
    }
    close_pair(client, server);
  }
  ::close(listener);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_connect_blocking)->UseRealTime();

class Pair_Waiter : public QEL_Handler {
public:
  void handle_accept(const QEL_Asynch_Accept::Result &r) override {
    accepted = r.success() ? r.accept_handle() : -2;
  }
  void handle_connect(const QEL_Asynch_Connect::Result &r) override {
    connected = r.success() ? r.connect_handle() : -2;
    if (!r.success() && r.connect_handle() != -1)
      ::close(r.connect_handle());
  }
  int accepted = -1;
  int connected = -1;
};

void BM_connect_proactor(benchmark::State &state) {
  auto *impl = new QEL_POSIX_AIOCB_Proactor(64);
  QEL_Proactor proactor(impl, true);
  Pair_Waiter waiter;
  QEL_INET_Addr address;
  const int listener = listen_loopback(address, 128);
  QEL_Asynch_Accept acceptor;
  QEL_Asynch_Connect connector;
  if (listener == -1 ||
      acceptor.open(waiter, listener, nullptr, &proactor) != 0 ||
      connector.open(waiter, -1, nullptr, &proactor) != 0) {
    state.SkipWithError("could not open");
    return;
  }
  QEL_Message_Block room(64);
  for (auto _ : state) {
    waiter.accepted = waiter.connected = -1;
    if (acceptor.accept(room, 0) != 0 ||
        connector.connect(-1, address, QEL_Addr::sap_any, 1) != 0) {
      state.SkipWithError("could not start");
      break;
    }
    while (waiter.accepted == -1 || waiter.connected == -1)
      impl->handle_events();
    if (waiter.accepted < 0 || waiter.connected < 0) {
      state.SkipWithError("a connection failed");
      break;
    }
    close_pair(waiter.connected, waiter.accepted);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_connect_proactor)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_connect_proactor", "BM_connect_blocking"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "accept + connect pairs on loopback");
}
