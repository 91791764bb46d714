// How the object adapter finds a request's POA from its object key
// (parse_key, which copies the system id into storage made ready, then
// locate_poa, under the adapter lock as requests hold it), at 1 and 1,000 POAs
// under the Root POA: transient POAs (active demultiplexing of their key names:
// one slot check whatever the count), persistent POAs with the active hint in
// their names, and persistent POAs found by folded name in the hash map.
// Against a std::unordered_map from the same key names doing the same
// work: the name taken out of the key into a std::string, the system id
// copied into storage made ready, then the hash lookup. After the table,
// our time over the baseline's.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel/Guard_T.h"
#include "support/Arg_Vector.h"
#include "support/Ratio_Report.h"
#include "support/Root_POA.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/standard/ObjectKey.h"

namespace {

const double min_time = 0.3;
namespace PS = PortableServer;

struct Server {
  explicit Server(const char *id, const char *hint) {
    qel_test::Arg_Vector argv({"POA_Lookup_Bench", "-ORBid", id, "-ORBGestalt",
                               "LOCAL", "-ORBSvcConfDirective",
                               std::string("static Server_Strategy_Factory "
                                           "\"-ORBActiveHintInPOANames ") +
                                   hint + "\""});
    int argc = argv.argc();
    orb = CORBA::ORB_init(argc, argv.argv());
    root = zot_test::Root_POA(orb.in(), zot_test::Root_POA::holding);
    adapter =
        dynamic_cast<ZOT_Object_Adapter *>(orb->orb_core()->poa_adapter());
  }

  CORBA::ORB_var orb;
  zot_test::Root_POA root;
  ZOT_Object_Adapter *adapter = nullptr;
};

Server &hinted() {
  static Server s("hinted", "1");
  return s;
}
Server &plain() {
  static Server s("plain", "0");
  return s;
}

// N POAs of one lifespan, a key of each, and the same names in a
// std::unordered_map.
struct Population {
  Population(Server &server, PS::LifespanPolicyValue lifespan, int n,
             const char *tag)
      : server(server) {
    CORBA::OctetSeq id;
    id.length(
        static_cast<CORBA::ULong>(ZOT_Active_Object_Map::system_id_size()));
    for (CORBA::ULong i = 0; i < id.length(); ++i)
      id[i] = static_cast<CORBA::Octet>(i);
    for (int i = 0; i < n; ++i) {
      const std::string name = std::string(tag) + std::to_string(i);
      CORBA::PolicyList policies(1);
      policies.length(1);
      policies[0] = server.root->create_lifespan_policy(lifespan);
      PS::POA_var poa = server.root->create_POA(
          name.c_str(), server.root.manager(), policies);
      ZOT_Root_POA *impl = dynamic_cast<ZOT_Root_POA *>(poa.in());
      keys.emplace_back(impl->create_object_key(id));
      const CORBA::OctetSeq &key_name = impl->system_name();
      name_at.push_back(keys.back()->length() - id.length() -
                        key_name.length());
      name_size.push_back(key_name.length());
      by_name.emplace(
          std::string(reinterpret_cast<const char *>(key_name.get_buffer()),
                      key_name.length()),
          impl);
    }
  }

  Server &server;
  std::vector<std::unique_ptr<ZOT::ObjectKey>> keys;
  // Where each key's POA name lies in it.
  std::vector<CORBA::ULong> name_at, name_size;
  std::unordered_map<std::string, ZOT_Root_POA *> by_name;
};

template <int N> Population &transient() {
  static Population p(hinted(), PS::TRANSIENT, N, N == 1 ? "t" : "T");
  return p;
}
template <int N> Population &persistent_hinted() {
  static Population p(hinted(), PS::PERSISTENT, N, N == 1 ? "p" : "P");
  return p;
}
template <int N> Population &persistent_plain() {
  static Population p(plain(), PS::PERSISTENT, N, N == 1 ? "p" : "P");
  return p;
}

void locate(benchmark::State &state, Population &p) {
  ZOT_Object_Adapter &adapter = *p.server.adapter;
  QEL_Guard<QEL_Lock> guard(adapter.lock());
  // The system id goes into storage the caller has ready, as a request's
  // upcall record holds it.
  CORBA::OctetSeq system_id(512);
  size_t i = 0;
  for (auto _ : state) {
    ZOT_Root_POA *poa = nullptr;
    adapter.locate_poa(*p.keys[i], system_id, poa);
    benchmark::DoNotOptimize(poa);
    i = i + 1 == p.keys.size() ? 0 : i + 1;
  }
}

void find_name(benchmark::State &state, Population &p) {
  std::string system_id;
  system_id.reserve(512);
  size_t i = 0;
  for (auto _ : state) {
    const ZOT::ObjectKey &key = *p.keys[i];
    const char *const bytes = reinterpret_cast<const char *>(key.get_buffer());
    const CORBA::ULong id_at = p.name_at[i] + p.name_size[i];
    const std::string name(bytes + p.name_at[i], p.name_size[i]);
    system_id.assign(bytes + id_at, key.length() - id_at);
    benchmark::DoNotOptimize(p.by_name.find(name));
    i = i + 1 == p.keys.size() ? 0 : i + 1;
  }
}

template <int N> void BM_POA_locate_transient(benchmark::State &state) {
  locate(state, transient<N>());
}
template <int N> void BM_POA_locate_persistent_hint(benchmark::State &state) {
  locate(state, persistent_hinted<N>());
}
template <int N>
void BM_POA_locate_persistent_no_hint(benchmark::State &state) {
  locate(state, persistent_plain<N>());
}
template <int N> void BM_std_find_transient(benchmark::State &state) {
  find_name(state, transient<N>());
}
template <int N> void BM_std_find_persistent_hint(benchmark::State &state) {
  find_name(state, persistent_hinted<N>());
}
template <int N> void BM_std_find_persistent_no_hint(benchmark::State &state) {
  find_name(state, persistent_plain<N>());
}

#define SIZES(NAME)                                                            \
  BENCHMARK_TEMPLATE(NAME, 1)->MinTime(min_time);                              \
  BENCHMARK_TEMPLATE(NAME, 1000)->MinTime(min_time)

SIZES(BM_POA_locate_transient);
SIZES(BM_POA_locate_persistent_hint);
SIZES(BM_POA_locate_persistent_no_hint);
SIZES(BM_std_find_transient);
SIZES(BM_std_find_persistent_hint);
SIZES(BM_std_find_persistent_no_hint);

#define PAIR(KIND, N)                                                          \
  { "BM_POA_locate_" #KIND "<" #N ">", "BM_std_find_" #KIND "<" #N ">" }
#define PAIRS(KIND) PAIR(KIND, 1), PAIR(KIND, 1000)

const qel_bench::Pair pairs[] = {
    PAIRS(transient),
    PAIRS(persistent_hint),
    PAIRS(persistent_no_hint),
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "lookup");
}
