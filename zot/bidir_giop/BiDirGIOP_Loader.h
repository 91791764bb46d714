#ifndef ZOT_BIDIR_GIOP_BIDIRGIOP_LOADER_H
#define ZOT_BIDIR_GIOP_BIDIRGIOP_LOADER_H

// The service "BiDirGIOP_Loader" through which the ORB core reaches the
// bidirectional GIOP library: it supplies the policy's validator and says
// whether an ORB takes the listen points clients send. Registered (not
// active) when the library is loaded.

#include <atomic>

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/BiDir_Adapter.h"

class ZOT_BiDirGIOP_Loader : public ZOT_BiDir_Adapter {
public:
  // Once per process (later calls: 0): registers the library's ORB
  // initializer, so every ORB made after it has the context handler and
  // the policy factory; -1 when it cannot be registered. A loader that is
  // not the one registered as "BiDirGIOP_Loader" in the calling thread's
  // gestalt hands the call to that one and returns its result.
  int init(int argc, char *argv[]) override;

  // Adds the bidirectional policy's validator to the chain headed by
  // `validator` unless the chain takes that policy already: a chain made
  // once and validated for every POA keeps one. NO_MEMORY without memory.
  void load_policy_validators(ZOT_Policy_Validator &validator) override;

  // Only an ORB under the BiDir policy BOTH takes listen points: any
  // client can claim any address.
  bool honours_listen_points(ZOT_ORB_Core *orb_core) override;

  // Registers the static descriptor in the calling thread's gestalt
  // (the first call inserts it): that result.
  static int Initializer();

private:
  std::atomic<bool> initialized_{false};
};

QEL_STATIC_SVC_DECLARE(ZOT_BiDirGIOP_Loader)
extern "C" void *_make_ZOT_BiDirGIOP_Loader(gobbler *out);
extern "C" void _gobble_ZOT_BiDirGIOP_Loader(void *object);

#endif // ZOT_BIDIR_GIOP_BIDIRGIOP_LOADER_H
