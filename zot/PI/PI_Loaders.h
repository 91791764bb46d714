#ifndef ZOT_PI_PI_LOADERS_H
#define ZOT_PI_PI_LOADERS_H

// The services through which the core makes this library's objects
// without linking it: "PICurrent_Loader" and "PolicyFactory_Loader".

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Object_Loader.h"
#include "zot/policies/PolicyFactory_Registry_Adapter.h"

class ZOT_PICurrent_Loader : public ZOT_Object_Loader {
public:
  // A new PICurrent of orb's core, owned by the caller; nil with errno
  // ENOMEM without memory, EINVAL without an ORB. The arguments are not
  // used.
  CORBA::Object_ptr create_object(CORBA::ORB_ptr orb, int argc,
                                  char *argv[]) override;
};

class ZOT_PolicyFactory_Loader : public ZOT_PolicyFactory_Registry_Factory {
public:
  // A new empty registry owned by the caller; null with errno ENOMEM.
  ZOT::PolicyFactory_Registry_Adapter *create() override;

  // Registers the descriptor with the current configuration (a service of
  // the name already there stays); the configurator's result.
  static int Initializer();
};

QEL_STATIC_SVC_DECLARE(ZOT_PICurrent_Loader)
QEL_FACTORY_DECLARE(ZOT_PICurrent_Loader)
QEL_STATIC_SVC_DECLARE(ZOT_PolicyFactory_Loader)
QEL_FACTORY_DECLARE(ZOT_PolicyFactory_Loader)

#endif // ZOT_PI_PI_LOADERS_H
