#ifndef QEL_BENCH_OMNI_PEER_WORLD_H
#define QEL_BENCH_OMNI_PEER_WORLD_H

// What a benchmark against an omniORB server makes once: our ORB, the
// server's process (taking messages of up to 64 MiB, above the largest
// call) and a reference to its object. Not ready when the server was not
// built (an empty path) or did not start; every benchmark then skips.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "support/Echo_Peer_Process.h"
#include "zot/orb/ORB.h"

namespace qel_bench {

// The omniORB peers' message limit.
constexpr char omni_max_message[] = "67108864";

template <class Interface> struct Omni_Peer_World {
  CORBA::ORB_ptr orb = nullptr;
  std::unique_ptr<zot_test::Echo_Peer_Process> peer;
  Interface *object = nullptr;

  // `name` (the program's name and the ORB's id) outlives the world.
  Omni_Peer_World(const std::string &server, char *name) : argv_{name} {
    if (server.empty())
      return;
    int argc = 1;
    orb = CORBA::ORB_init(argc, argv_, name);
    peer.reset(new zot_test::Echo_Peer_Process(
        server, {"-ORBgiopMaxMsgSize", omni_max_message}));
    if (!peer->ior().empty())
      object = reference();
  }
  Omni_Peer_World(const Omni_Peer_World &) = delete;
  Omni_Peer_World &operator=(const Omni_Peer_World &) = delete;

  // A new reference to the server's object, the caller's to release.
  Interface *reference() const {
    CORBA::Object_var obj = orb->string_to_object(peer->ior().c_str());
    return Interface::_unchecked_narrow(obj.in());
  }
  bool ready() const { return object != nullptr; }

  // True (the benchmark marked skipped) when there is no server.
  bool skip(benchmark::State &state) const {
    if (ready())
      return false;
    state.SkipWithError("the omniORB server is not available");
    return true;
  }

  // The server shut down by its own operation, then our ORB.
  void finish() {
    if (!ready())
      return;
    try {
      object->shutdown();
    } catch (const CORBA::Exception &) {
      // The peer is ended with its holder anyway.
    }
    CORBA::release(object);
    object = nullptr;
    peer->wait_exit();
    orb->destroy();
  }

private:
  char *argv_[2]; // the command line ORB_init was given
};

} // namespace qel_bench

#endif // QEL_BENCH_OMNI_PEER_WORLD_H
