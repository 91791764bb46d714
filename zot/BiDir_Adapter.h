#ifndef ZOT_BIDIR_ADAPTER_H
#define ZOT_BIDIR_ADAPTER_H

// How the core reaches the bidirectional GIOP library ("BiDirGIOP_Loader").

#include "qel/Service_Object.h"

class ZOT_Policy_Validator;

class ZOT_BiDir_Adapter : public QEL_Service_Object {
public:
  ~ZOT_BiDir_Adapter() override = default;

  // Adds the bidirectional policy's validator to the chain.
  virtual void load_policy_validators(ZOT_Policy_Validator &validator) = 0;
};

#endif // ZOT_BIDIR_ADAPTER_H
