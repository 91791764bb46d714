// What asking whether an object is there costs on a connection already
// open: `_validate_connection` (a GIOP LocateRequest and its LocateReply)
// beside a twoway `_non_existent` (a Request and its Reply) on the same
// reference, against our own server on 127.0.0.1 (the Echo skeleton
// behind the tests' key adapter, served by a thread of its own) and
// against omniORB 4.2.5's Echo server, a separate process. Both sides of a
// pair run in turns in one run; the omniORB pair skips when the peer was
// not built.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "support/Echo_Peer_Process.h"
#include "support/Echo_Test_Server.h"
#include "support/Ratio_Report.h"
#include "zot/orb/ORB.h"
#include "zot/policies/Policy.h"

namespace {

// The client ORB, the two servers and a reference to each, made once;
// each reference's connection is opened (and cached) before any timing.
struct World {
  CORBA::ORB_ptr orb = nullptr;
  zot_test::Echo_Test_Server ours;
  std::unique_ptr<zot_test::Echo_Peer_Process> omni;
  CORBA::Object_var ours_ref;
  CORBA::Object_var omni_ref;

  World() {
    int argc = 1;
    static char name[] = "validate_bench";
    static char *argv[] = {name, nullptr};
    orb = CORBA::ORB_init(argc, argv, "validate_bench");
    if (ours.opened())
      ours_ref = connected(ours.corbaloc("1.2"));
    if (!std::string(QEL_OMNI_ECHO_SERVER).empty()) {
      omni.reset(new zot_test::Echo_Peer_Process(QEL_OMNI_ECHO_SERVER));
      if (!omni->ior().empty())
        omni_ref = connected(omni->corbaloc("1.2"));
    }
  }
  CORBA::Object_ptr connected(const std::string &address) {
    CORBA::Object_var obj = orb->string_to_object(address.c_str());
    CORBA::PolicyList_var inconsistent;
    try {
      if (!obj->_validate_connection(inconsistent.out()))
        return nullptr;
    } catch (const CORBA::Exception &) {
      return nullptr;
    }
    return obj._retn();
  }
};

World &world() {
  static World w;
  return w;
}

CORBA::Object_ptr ours(benchmark::State &state) {
  CORBA::Object_ptr obj = world().ours_ref.in();
  if (obj == nullptr)
    state.SkipWithError("our Echo server did not start");
  return obj;
}

CORBA::Object_ptr omni(benchmark::State &state) {
  CORBA::Object_ptr obj = world().omni_ref.in();
  if (obj == nullptr)
    state.SkipWithError("the omniORB Echo server is not available");
  return obj;
}

void validate(benchmark::State &state, CORBA::Object_ptr obj) {
  if (obj == nullptr)
    return;
  for (auto _ : state) {
    CORBA::PolicyList_var inconsistent;
    if (!obj->_validate_connection(inconsistent.out())) {
      state.SkipWithError("inconsistent policies");
      return;
    }
  }
}

void non_existent(benchmark::State &state, CORBA::Object_ptr obj) {
  if (obj == nullptr)
    return;
  for (auto _ : state)
    if (obj->_non_existent()) {
      state.SkipWithError("the object is gone");
      return;
    }
}

void BM_Validate_Connection_Ours(benchmark::State &state) {
  validate(state, ours(state));
}
BENCHMARK(BM_Validate_Connection_Ours)->UseRealTime();

void BM_Non_Existent_Ours(benchmark::State &state) {
  non_existent(state, ours(state));
}
BENCHMARK(BM_Non_Existent_Ours)->UseRealTime();

void BM_Validate_Connection_Omni(benchmark::State &state) {
  validate(state, omni(state));
}
BENCHMARK(BM_Validate_Connection_Omni)->UseRealTime();

void BM_Non_Existent_Omni(benchmark::State &state) {
  non_existent(state, omni(state));
}
BENCHMARK(BM_Non_Existent_Omni)->UseRealTime();

const qel_bench::Pair pairs[] = {
    {"BM_Validate_Connection_Ours", "BM_Non_Existent_Ours"},
    {"BM_Validate_Connection_Omni", "BM_Non_Existent_Omni"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "call");
}
