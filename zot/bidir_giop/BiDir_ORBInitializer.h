#ifndef ZOT_BIDIR_GIOP_BIDIR_ORBINITIALIZER_H
#define ZOT_BIDIR_GIOP_BIDIR_ORBINITIALIZER_H

// Gives every ORB made after the library's loader started the
// bidirectional context handler and the factory of the BiDir policy.

#include "zot/policies/LocalObject.h"
#include "zot/PI/ORBInitializer.h"

class ZOT_BiDir_ORBInitializer
    : public virtual PortableInterceptor::ORBInitializer,
      public virtual CORBA::LocalObject {
public:
  // Binds the context handler under id 5 in the ORB's registry (a handler
  // bound there already stays; without memory errno is ENOMEM and the ORB
  // goes on without one). An information not of this broker: INTERNAL.
  void pre_init(PortableInterceptor::ORBInitInfo_ptr info) override;
  // Registers the factory of policy type 37; what the registration raises
  // passes out, NO_MEMORY without memory.
  void post_init(PortableInterceptor::ORBInitInfo_ptr info) override;

private:
  void register_policy_factories(PortableInterceptor::ORBInitInfo_ptr info);
};

#endif // ZOT_BIDIR_GIOP_BIDIR_ORBINITIALIZER_H
