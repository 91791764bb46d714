// What client request interceptors add to a call: add(long, long) with
// three interceptors that do nothing, beside the same call from an ORB
// with none registered (no adapter: the invocation does no interceptor
// work at all). Both over 127.0.0.1 to the tests' Echo server in this
// process (wall time: the server runs on its own thread), and straight to
// a collocated servant.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/Collocated_Servant.h"
#include "Echo_Stub.h"
#include "support/Echo_Test_Server.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Own_ORB.h"
#include "support/Ratio_Report.h"
#include "support/Test_Service.h"
#include "zot/PI/ClientRequestInterceptor_Adapter_Factory_Impl.h"
#include "zot/PI/Interceptor.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/LocalObject.h"

namespace {

// One server and two clients, alike except for registered interceptors, are built once on first
// use and shared by the benchmarks. Each benchmark picks a client by a flag, then times either add
// through the Echo stub or an invocation adapter it drives itself. ORB start-up, registration and
// reference creation all happen in the Client constructor, outside the timing loops.
const double min_time = 0.3;

class Idle_Interceptor : public PortableInterceptor::ClientRequestInterceptor,
                         public CORBA::LocalObject {
public:
  explicit Idle_Interceptor(const char *name) : name_(name) {}
  // The caller owns the returned string and frees it, so each call hands out a fresh copy.
  char *name() override { return CORBA::string_dup(name_); }
  void destroy() override {}
  void send_request(PortableInterceptor::ClientRequestInfo_ptr) override {}
  void send_poll(PortableInterceptor::ClientRequestInfo_ptr) override {}
  void receive_reply(PortableInterceptor::ClientRequestInfo_ptr) override {}
  void receive_exception(PortableInterceptor::ClientRequestInfo_ptr) override {}
  void receive_other(PortableInterceptor::ClientRequestInfo_ptr) override {}

private:
  // Only the pointer is kept, so the text must outlive the interceptor; the string literals passed
  // here do.
  const char *const name_;
};

// A client ORB calling the Echo object and a collocated servant.
struct Client {
  explicit Client(zot_test::Echo_Test_Server &server, bool interceptors) {
    orb = zot_test::own_orb(
        "client-interceptor-bench",
        {"-ORBGestalt", "LOCAL", "-ORBCollocationStrategy", "direct"});
    ZOT_ORB_Core &core = *orb->orb_core();
    if (interceptors) {
      // Returning here leaves echo null, so ready() fails and the benchmarks are skipped instead
      // of timing a client without its interceptors. The destructor still runs and destroys the
      // ORB.
      if (core.configuration()->process_directive(factory, false) != 0)
        return;
      for (const char *name : {"A", "B", "C"}) {
        PortableInterceptor::ClientRequestInterceptor_var i =
            new Idle_Interceptor(name);
        core.add_interceptor(i.in());
      }
    }
    CORBA::Object_var obj = orb->string_to_object(server.ior().c_str());
    // An unchecked narrow does not ask the server for the object's type, so a non-null echo does
    // not prove that the server answers.
    echo = Demo::Echo::_unchecked_narrow(obj.in());
    local = zot_test::collocated_reference(orb, servant);
  }
  // Both references go before the ORB is destroyed. As a member, local would otherwise be released
  // only after this body, when the ORB is already gone.
  ~Client() {
    CORBA::release(echo);
    local = CORBA::Object::_nil();
    if (orb != nullptr) {
      orb->destroy();
      CORBA::release(orb);
    }
  }

  QEL_Static_Svc_Descriptor factory = zot_test::service_descriptor<
      ZOT_ClientRequestInterceptor_Adapter_Factory_Impl>(
      "ClientRequestInterceptor_Adapter_Factory");
  zot_test::Servant_Double servant{zot_test::RETURN};
  CORBA::ORB_ptr orb = nullptr;
  Demo::Echo_ptr echo = nullptr;
  CORBA::Object_var local;
};

// The order of members matters: the server must exist before the clients read its ior(), and it is
// destroyed last, after both clients' ORBs.
struct World {
  zot_test::Echo_Test_Server server;
  Client plain{server, false};
  Client intercepted{server, true};
  bool ready() const {
    return plain.echo != nullptr && intercepted.echo != nullptr;
  }
};

World &world() {
  static World w;
  return w;
}

// On null the state already carries the error, and the caller must return without entering its
// loop.
Client *client(benchmark::State &state, bool interceptors) {
  World &w = world();
  if (!w.ready()) {
    state.SkipWithError("no server or client");
    return nullptr;
  }
  return interceptors ? &w.intercepted : &w.plain;
}

void loopback(benchmark::State &state, bool interceptors) {
  Client *const c = client(state, interceptors);
  if (c == nullptr)
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(c->echo->add(2, 3));
}

void collocated(benchmark::State &state, bool interceptors) {
  Client *const c = client(state, interceptors);
  if (c == nullptr)
    return;
  // The call's arguments and the adapter are built anew each round, so both sides of the pair
  // include that cost. It pulls the ratio towards 1: 50 ns of interceptor work on a 100 ns round
  // reads 1.5.
  for (auto _ : state) {
    zot_test::Add_Call call;
    ZOT::Invocation_Adapter adapter(c->local.in(), call.args, 3, "add", 3,
                                    ZOT::ZOT_CO_DIRECT_STRATEGY);
    adapter.invoke(zot_test::add_exceptions, 1);
    benchmark::DoNotOptimize(call.ret.value);
  }
}

void BM_loopback_3_interceptors(benchmark::State &state) {
  loopback(state, true);
}
BENCHMARK(BM_loopback_3_interceptors)->UseRealTime()->MinTime(min_time);

void BM_loopback_no_interceptors(benchmark::State &state) {
  loopback(state, false);
}
BENCHMARK(BM_loopback_no_interceptors)->UseRealTime()->MinTime(min_time);

void BM_collocated_3_interceptors(benchmark::State &state) {
  collocated(state, true);
}
BENCHMARK(BM_collocated_3_interceptors)->MinTime(min_time);

void BM_collocated_no_interceptors(benchmark::State &state) {
  collocated(state, false);
}
BENCHMARK(BM_collocated_no_interceptors)->MinTime(min_time);

// The intercepted run comes first and its baseline second. The names are plain text, so renaming a
// benchmark function means changing them here too.
const qel_bench::Pair pairs[] = {
    {"BM_loopback_3_interceptors", "BM_loopback_no_interceptors"},
    {"BM_collocated_3_interceptors", "BM_collocated_no_interceptors"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "call");
}
