// The POA's share of a request: the object adapter's dispatch, from the
// object key to the servant's _dispatch (which only counts), for objects
// of a USER_ID POA whose ids have 4, 512 and 513 octets (no active hint in
// the ids: the system id in the key is the user id), against the
// tests' key adapter handing the same servant a request for a key of the
// same length (a map lookup under a mutex). The counter "allocs" is the
// heap allocations per dispatch: none up to 512 octets, where the upcall's
// inline id buffer ends. After the table, our time over the baseline's.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "support/Counting_Servant.h"
#include "support/Heap_Count.h"
#include "support/Key_Adapter.h"
#include "support/Own_ORB.h"
#include "support/Ratio_Report.h"
#include "support/Root_POA.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/requests/ServerRequest.h"
#include "zot/standard/ObjectKey.h"

namespace {

const double min_time = 0.3;
namespace PS = PortableServer;

using qel_bench::Counting_Servant;

struct Server {
  Server() {
    // Without the active hint the system id is the user id itself.
    orb = zot_test::own_orb(
        "dispatch",
        {"-ORBGestalt", "LOCAL", "-ORBSvcConfDirective",
         "static Server_Strategy_Factory \"-ORBActiveHintInIds 0\""});
    const zot_test::Root_POA root(orb.in());
    CORBA::PolicyList policies(2);
    policies.length(2);
    policies[0] = root->create_id_assignment_policy(PS::USER_ID);
    // One servant under every id.
    policies[1] = root->create_id_uniqueness_policy(PS::MULTIPLE_ID);
    users = root->create_POA("U", root.manager(), policies);
    adapter =
        dynamic_cast<ZOT_Object_Adapter *>(orb->orb_core()->poa_adapter());
  }

  // The key of the object whose id has `size` octets, activated on first
  // use.
  ZOT::ObjectKey &poa_key(size_t size) {
    auto known = keys.find(size);
    if (known != keys.end())
      return known->second;
    PS::ObjectId id;
    id.length(static_cast<CORBA::ULong>(size));
    for (CORBA::ULong i = 0; i < id.length(); ++i)
      id[i] = static_cast<CORBA::Octet>('a' + i % 26);
    users->activate_object_with_id(id, &servant);
    CORBA::Object_var reference = users->id_to_reference(id);
    const std::unique_ptr<ZOT::ObjectKey> key(
        reference->_stubobj()->object_key());
    return keys.emplace(size, *key).first->second;
  }

  CORBA::ORB_var orb;
  PS::POA_var users;
  ZOT_Object_Adapter *adapter = nullptr;
  Counting_Servant servant;
  std::map<size_t, ZOT::ObjectKey> keys;
};

Server &server() {
  static Server s;
  return s;
}

// Dispatches of `key` through `adapter`, each on a request of its own.
void run(benchmark::State &state, ZOT_Adapter &adapter, ZOT::ObjectKey &key) {
  Server &s = server();
  long allocations = 0;
  const long calls = s.servant.calls;
  for (auto _ : state) {
    ZOT_OutputCDR output;
    int parse_error = 0;
    ZOT_ServerRequest request(nullptr, 1, true, false, key, "op", output,
                              nullptr, s.orb->orb_core(), parse_error);
    CORBA::Object_var forward;
    qel_bench::allocations = 0;
    qel_bench::counting = true;
    adapter.dispatch(key, request, forward.out());
    qel_bench::counting = false;
    allocations += qel_bench::allocations;
  }
  if (s.servant.calls - calls != static_cast<long>(state.iterations()))
    state.SkipWithError("the servant missed calls");
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void poa(benchmark::State &state, size_t id_size) {
  ZOT::ObjectKey &key = server().poa_key(id_size);
  if (server().adapter == nullptr) {
    state.SkipWithError("no object adapter");
    return;
  }
  run(state, *server().adapter, key);
}

void key_adapter(benchmark::State &state, size_t id_size) {
  // A key as long as the POA's for the same id.
  const CORBA::ULong length = server().poa_key(id_size).length();
  ZOT::ObjectKey key;
  key.length(length);
  std::string name(length, 'k');
  for (CORBA::ULong i = 0; i < length; ++i)
    key[i] = static_cast<CORBA::Octet>(name[i]);
  static qel_test::Key_Adapter *const adapter = new qel_test::Key_Adapter;
  adapter->add(name, &server().servant);
  run(state, *adapter, key);
}

struct Row {
  size_t id_size;
  const char *poa, *key_adapter;
};

const Row rows[] = {
    {4, "BM_poa_dispatch_id4", "BM_key_adapter_dispatch_id4"},
    {512, "BM_poa_dispatch_id512", "BM_key_adapter_dispatch_id512"},
    {513, "BM_poa_dispatch_id513", "BM_key_adapter_dispatch_id513"},
};

const qel_bench::Pair pairs[] = {
    {"BM_poa_dispatch_id4", "BM_key_adapter_dispatch_id4"},
    {"BM_poa_dispatch_id512", "BM_key_adapter_dispatch_id512"},
    {"BM_poa_dispatch_id513", "BM_key_adapter_dispatch_id513"},
};

} // namespace

int main(int argc, char **argv) {
  for (const Row &r : rows) {
    benchmark::RegisterBenchmark(r.poa, poa, r.id_size)->MinTime(min_time);
    benchmark::RegisterBenchmark(r.key_adapter, key_adapter, r.id_size)
        ->MinTime(min_time);
  }
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "dispatch to the servant");
}
