#ifndef ZOT_PI_PI_ORBINITIALIZER_H
#define ZOT_PI_PI_ORBINITIALIZER_H

// This library's own ORB initializer: gives every ORB the factory of the
// processing-mode policy.

#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "zot/policies/LocalObject.h"
#include "zot/PI/ORBInitializer.h"
#include "zot/PI/PI_Policies.h"

class ZOT_PI_ORBInitializer
    : public virtual PortableInterceptor::ORBInitializer,
      public virtual CORBA::LocalObject {
public:
  void pre_init(PortableInterceptor::ORBInitInfo_ptr info) override;
  // Registers the policy factory (made on the first call, then shared by
  // every ORB) for the processing-mode policy type; a factory the ORB has
  // for that type already stays.
  void post_init(PortableInterceptor::ORBInitInfo_ptr info) override;

private:
  // The shared factory, made on the first call: ORBs started at once run
  // their initializers at once.
  PortableInterceptor::PolicyFactory_ptr policy_factory();

  QEL_Thread_Mutex lock_;
  PortableInterceptor::PolicyFactory_var policy_factory_ QEL_GUARDED_BY(lock_);
};

#endif // ZOT_PI_PI_ORBINITIALIZER_H
