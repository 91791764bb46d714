// A servant activator POA's first request for an object, which asks the
// activator to incarnate the servant (the adapter lock given up and taken
// back around the call) and binds it in the active object map, against
// later requests for an object already in the map. Both are the object
// adapter's dispatch, from the object key to the servant's _dispatch
// (which only counts). After the table, the first request's time over a
// later one's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "support/Counting_Servant.h"
#include "support/Own_ORB.h"
#include "support/Ratio_Report.h"
#include "support/Root_POA.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/LocalObject.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/ServantActivator.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/requests/ServerRequest.h"
#include "zot/standard/ObjectKey.h"

namespace {

const double min_time = 0.3;
namespace PS = PortableServer;

using qel_bench::Counting_Servant;

// Every id gets the one servant (the POA has MULTIPLE_ID).
class Activator : public virtual PS::ServantActivator,
                  public virtual CORBA::LocalObject {
public:
  explicit Activator(PS::Servant servant) : servant_(servant) {}
  PS::Servant incarnate(const PS::ObjectId &, PS::POA_ptr) override {
    ++incarnations;
    return servant_;
  }
  void etherealize(const PS::ObjectId &, PS::POA_ptr, PS::Servant,
                   CORBA::Boolean, CORBA::Boolean) override {}
  long incarnations = 0;

private:
  PS::Servant servant_;
};

// Ids are 8 octets: a counter, the last octets of the key.
constexpr CORBA::ULong id_size = 8;
// The object of the later requests, outside the counter's range.
constexpr uint64_t later_id = UINT64_MAX - 1;

struct Server {
  Server() {
    // Without the active hint the key ends with the user id itself.
    orb = zot_test::own_orb(
        "activator",
        {"-ORBGestalt", "LOCAL", "-ORBSvcConfDirective",
         "static Server_Strategy_Factory \"-ORBActiveHintInIds 0\""});
    const zot_test::Root_POA root(orb.in());
    CORBA::PolicyList policies(3);
    policies.length(3);
    policies[0] = root->create_id_assignment_policy(PS::USER_ID);
    policies[1] = root->create_id_uniqueness_policy(PS::MULTIPLE_ID);
    policies[2] =
        root->create_request_processing_policy(PS::USE_SERVANT_MANAGER);
    poa = root->create_POA("A", root.manager(), policies);
    activator = new Activator(&servant);
    poa->set_servant_manager(activator);
    adapter =
        dynamic_cast<ZOT_Object_Adapter *>(orb->orb_core()->poa_adapter());
    PS::ObjectId id;
    id.length(id_size);
    for (CORBA::ULong i = 0; i < id_size; ++i)
      id[i] = 0xFF; // never a counter value
    CORBA::Object_var reference =
        poa->create_reference_with_id(id, "IDL:Bench/Counting:1.0");
    const std::unique_ptr<ZOT::ObjectKey> made(
        reference->_stubobj()->object_key());
    key = *made;
  }

  void deactivate(uint64_t from, uint64_t to) {
    PS::ObjectId id;
    id.length(id_size);
    for (uint64_t n = from; n != to; ++n) {
      for (CORBA::ULong i = 0; i < id_size; ++i)
        id[i] = static_cast<CORBA::Octet>(n >> (8 * i));
      poa->deactivate_object(id);
    }
  }

  // Makes `key` name the object of id `n`.
  void name(uint64_t n) {
    CORBA::Octet *const id = key.get_buffer() + key.length() - id_size;
    for (CORBA::ULong i = 0; i < id_size; ++i)
      id[i] = static_cast<CORBA::Octet>(n >> (8 * i));
  }

  CORBA::ORB_var orb;
  PS::POA_var poa;
  Counting_Servant servant;
  Activator *activator = nullptr;
  ZOT_Object_Adapter *adapter = nullptr;
  ZOT::ObjectKey key;
  uint64_t next_id = 0;
};

Server &server() {
  static Server s;
  return s;
}

void dispatch(Server &s) {
  ZOT_OutputCDR output;
  int parse_error = 0;
  ZOT_ServerRequest request(nullptr, 1, true, false, s.key, "op", output,
                            nullptr, s.orb->orb_core(), parse_error);
  CORBA::Object_var forward;
  s.adapter->dispatch(s.key, request, forward.out());
}

// Each request names an object never asked for before. Every `batch`
// requests, the objects are deactivated with the clock stopped, so the map
// stays as small as the later requests' one.
void BM_activator_first_request(benchmark::State &state) {
  constexpr uint64_t batch = 256;
  Server &s = server();
  const long incarnations = s.activator->incarnations;
  uint64_t first = s.next_id;
  for (auto _ : state) {
    s.name(s.next_id++);
    dispatch(s);
    if (s.next_id - first == batch) {
      state.PauseTiming();
      s.deactivate(first, s.next_id);
      first = s.next_id;
      state.ResumeTiming();
    }
  }
  s.deactivate(first, s.next_id);
  if (s.activator->incarnations - incarnations !=
      static_cast<long>(state.iterations()))
    state.SkipWithError("not every request incarnated");
}

// Every request names the object incarnated before the loop.
void BM_activator_later_request(benchmark::State &state) {
  Server &s = server();
  s.name(later_id);
  dispatch(s);
  const long incarnations = s.activator->incarnations;
  const long calls = s.servant.calls;
  for (auto _ : state)
    dispatch(s);
  if (s.activator->incarnations != incarnations ||
      s.servant.calls - calls != static_cast<long>(state.iterations()))
    state.SkipWithError("a later request incarnated or missed the servant");
}

const qel_bench::Pair pairs[] = {
    {"BM_activator_first_request", "BM_activator_later_request"},
};

} // namespace

int main(int argc, char **argv) {
  benchmark::RegisterBenchmark("BM_activator_first_request",
                               BM_activator_first_request)
      ->MinTime(min_time);
  benchmark::RegisterBenchmark("BM_activator_later_request",
                               BM_activator_later_request)
      ->MinTime(min_time);
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "request served from the map");
}
