// How fast a server makes and destroys child POAs: create_POA followed by
// destroy, with the parent's manager shared and with a new manager each
// time, beside the bare bookkeeping of a named child in a hash map.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "support/Ratio_Report.h"
#include "zot/orb/ORB.h"
#include "zot/portable_server/POA.h"

namespace {

namespace PS = PortableServer;

// One ORB for the whole program, with its Root POA.
struct Server {
  Server() {
    int argc = 1;
    char name[] = "poa_create_bench";
    char *argv[] = {name, nullptr};
    orb = CORBA::ORB_init(argc, argv);
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    root = PS::POA::_narrow(obj.in());
    manager = root->the_POAManager();
  }
  ~Server() {
    manager = PS::POAManager::_nil();
    root = PS::POA::_nil();
    orb->destroy();
  }
  CORBA::ORB_var orb;
  PS::POA_var root;
  PS::POAManager_var manager;
};

Server &server() {
  static Server s;
  return s;
}

void BM_CreateDestroySharedManager(benchmark::State &state) {
  Server &s = server();
  for (auto _ : state) {
    PS::POA_var child =
        s.root->create_POA("Child", s.manager.in(), CORBA::PolicyList());
    child->destroy(false, false);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateDestroySharedManager);

// A nil manager: each child comes with a manager of its own, which leaves
// the factory with it.
void BM_CreateDestroyOwnManager(benchmark::State &state) {
  Server &s = server();
  for (auto _ : state) {
    PS::POA_var child = s.root->create_POA("Child", PS::POAManager::_nil(),
                                           CORBA::PolicyList());
    child->destroy(false, false);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateDestroyOwnManager);

// The baseline: a named child object entered in and removed from its
// parent's hash map.
struct Node {
  explicit Node(std::string n) : name(std::move(n)) {}
  std::string name;
  std::unordered_map<std::string, std::unique_ptr<Node>> children;
};

void BM_HashMapChild(benchmark::State &state) {
  Node root("RootPOA");
  for (auto _ : state) {
    auto made = std::make_unique<Node>("Child");
    Node *const raw = made.get();
    root.children.emplace(raw->name, std::move(made));
    benchmark::DoNotOptimize(raw);
    root.children.erase("Child");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashMapChild);

const qel_bench::Pair pairs[] = {
    {"BM_CreateDestroySharedManager", "BM_HashMapChild"},
    {"BM_CreateDestroyOwnManager", "BM_HashMapChild"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "child POA made and destroyed");
}
