// What bidirectional GIOP costs and saves, our ORBs on 127.0.0.1 (the
// tests' Echo stub and skeleton behind their key adapter):
// - a twoway call from a client ORB with the bidirectional context handler
//   bound but the policy off (every request asks the handler) beside one
//   from a client ORB without it;
// - a server's call back to its client over the connection the client
//   opened (both under the policy) beside the same call over a connection
//   of the server's own to the client's acceptor (the server without the
//   policy).
// Each connection is opened before any timing; both sides of a pair run
// in turns in one run. The handler's pair compares the calling thread's
// CPU time (what the handler adds is the client's own work; the round
// trip's wall time on a busy machine hides it), the callbacks' pair the
// wall time.

#include <benchmark/benchmark.h>

#include <memory>

#include "support/BiDir_Peer.h"
#include "support/Ratio_Report.h"

namespace {

using zot_test::BiDir_Peer;

// The ORBs and a reference for each measured path, each called once.
struct World {
  BiDir_Peer server{"bidir_bench_server"};
  BiDir_Peer plain_server{"bidir_bench_plain_server"};
  BiDir_Peer handled{"bidir_bench_handled"};
  BiDir_Peer bare{"bidir_bench_bare", false};
  BiDir_Peer client{"bidir_bench_client"};
  Demo::Echo_var handled_call, bare_call, over_client, over_own;
  bool ready = false;

  World() {
    for (BiDir_Peer *p : {&server, &plain_server, &handled, &bare, &client})
      if (!p->opened())
        return;
    server.validate_policy(1);
    client.validate_policy(1);
    handled_call = handled.echo_of(server);
    bare_call = bare.echo_of(server);
    // The client's connections to both servers carry its listen points;
    // only the server under the policy takes them.
    Demo::Echo_var to_server = client.echo_of(server);
    Demo::Echo_var to_plain = client.echo_of(plain_server);
    over_client = server.echo_of(client);
    over_own = plain_server.echo_of(client);
    try {
      for (Demo::Echo_ptr e :
           {handled_call.in(), bare_call.in(), to_server.in(), to_plain.in(),
            over_client.in(), over_own.in()})
        CORBA::String_var(e->echo_string("x"));
    } catch (const CORBA::Exception &) {
      return;
    }
    for (BiDir_Peer *p : {&server, &plain_server, &handled, &bare, &client})
      p->stop_recording();
    ready = true;
  }
};

World &world() {
  static World w;
  return w;
}

void call(benchmark::State &state, Demo::Echo_var World::*which) {
  World &w = world();
  if (!w.ready) {
    state.SkipWithError("the loopback ORBs did not come up");
    return;
  }
  Demo::Echo_ptr echo = (w.*which).in();
  for (auto _ : state) {
    CORBA::String_var text = echo->echo_string("x");
    benchmark::DoNotOptimize(text.in());
  }
}

void BM_Twoway_Handler_Bound_Policy_Off(benchmark::State &state) {
  call(state, &World::handled_call);
}
BENCHMARK(BM_Twoway_Handler_Bound_Policy_Off);

void BM_Twoway_No_Handler(benchmark::State &state) {
  call(state, &World::bare_call);
}
BENCHMARK(BM_Twoway_No_Handler);

void BM_Callback_Over_Clients_Connection(benchmark::State &state) {
  call(state, &World::over_client);
}
BENCHMARK(BM_Callback_Over_Clients_Connection)->UseRealTime();

void BM_Callback_Over_Own_Connection(benchmark::State &state) {
  call(state, &World::over_own);
}
BENCHMARK(BM_Callback_Over_Own_Connection)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_Twoway_Handler_Bound_Policy_Off", "BM_Twoway_No_Handler"},
    {"BM_Callback_Over_Clients_Connection", "BM_Callback_Over_Own_Connection"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "call");
}
