#ifndef ZOT_BIDIR_ADAPTER_H
#define ZOT_BIDIR_ADAPTER_H

// How the core reaches the bidirectional GIOP library ("BiDirGIOP_Loader").

#include "qel/Service_Object.h"

class ZOT_ORB_Core;
class ZOT_Policy_Validator;

class ZOT_BiDir_Adapter : public QEL_Service_Object {
public:
  ~ZOT_BiDir_Adapter() override = default;

  // Adds the bidirectional policy's validator to the chain.
  virtual void load_policy_validators(ZOT_Policy_Validator &validator) = 0;

  // Whether connections of `orb_core` may be re-cached under the listen
  // points a client sends: any client can claim any address, so only the
  // BiDir policy BOTH allows it, which the library decides. Refused unless
  // a library says otherwise.
  virtual bool honours_listen_points(ZOT_ORB_Core *orb_core) {
    (void)orb_core;
    return false;
  }
};

#endif // ZOT_BIDIR_ADAPTER_H
