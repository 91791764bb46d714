#ifndef ZOT_PI_ORBINITIALIZER_REGISTRY_H
#define ZOT_PI_ORBINITIALIZER_REGISTRY_H

// The ORB initializers of one service configuration, run for every ORB
// ORB_init makes in it (the service "ORBInitializer_Registry"). The lock
// guards the list only: initializers are called without it, from a copy,
// since they load services (a policy factory, the codec factory) while a
// service being loaded on another thread may register an initializer.
// ORBs started at once therefore run their initializers at once.

#include <vector>

#include "qel/Array_Base.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Static_Svc_Descriptor.h"
#include "qel/Thread_Annotations.h"
#include "zot/orb/ORBInitializer_Registry_Adapter.h"
#include "zot/PI/ORBInitializer.h"

namespace ZOT {

class ORBInitializer_Registry : public ORBInitializer_Registry_Adapter {
public:
  ORBInitializer_Registry();
  ~ORBInitializer_Registry() override;

  ORBInitializer_Registry(const ORBInitializer_Registry &) = delete;
  ORBInitializer_Registry &operator=(const ORBInitializer_Registry &) = delete;

  // Registers the client interceptor adapter factory, the PICurrent loader
  // and this library's own initializer; -1 (the configurator then removes
  // the registry) when the initializer cannot be registered.
  int init(int argc, char *argv[]) override;
  // Releases the initializers; -1 when the lock cannot be taken.
  int fini() override;

  // Keeps its own reference. Nil: INV_OBJREF.
  void register_orb_initializer(
      PortableInterceptor::ORBInitializer_ptr initializer) override;
  // Initializers registered while these run are not called for this ORB.
  // An initializer's exception passes out.
  size_t pre_init(ZOT_ORB_Core *orb_core, int argc, char *argv[],
                  CORBA::ULong &slot_id) override;
  void post_init(size_t pre_init_count, ZOT_ORB_Core *orb_core, int argc,
                 char *argv[], CORBA::ULong slot_id) override;

private:
  typedef std::vector<PortableInterceptor::ORBInitializer_var> Initializers;
  // The first `count` initializers (all with SIZE_MAX), each duplicated:
  // false when the lock cannot be taken.
  bool copy(size_t count, Initializers &out);

  QEL_Recursive_Thread_Mutex lock_;
  QEL_Array_Base<PortableInterceptor::ORBInitializer_var>
      initializers_ QEL_GUARDED_BY(lock_);
};

} // namespace ZOT

QEL_STATIC_SVC_DECLARE(ORBInitializer_Registry)
QEL_FACTORY_DECLARE(ORBInitializer_Registry)

#endif // ZOT_PI_ORBINITIALIZER_REGISTRY_H
