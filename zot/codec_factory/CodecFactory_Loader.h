#ifndef ZOT_CODEC_FACTORY_CODECFACTORY_LOADER_H
#define ZOT_CODEC_FACTORY_CODECFACTORY_LOADER_H

// The "CodecFactory_Loader" service: how the core (resolving
// "CodecFactory") and ORB initializers make a codec factory without
// linking this library. Registered, suspended, whenever a unit of this
// library (or of a library that uses it) is loaded.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Object_Loader.h"

class ZOT_CodecFactory_Loader : public ZOT_Object_Loader {
public:
  // A new factory for orb's core, owned by the caller; nil with errno
  // ENOMEM without memory. The arguments are not used.
  CORBA::Object_ptr create_object(CORBA::ORB_ptr orb, int argc,
                                  char *argv[]) override;

  // Registers the descriptor with the current configuration (a service of
  // the name already there stays); the configurator's result.
  static int Initializer();
};

QEL_STATIC_SVC_DECLARE(ZOT_CodecFactory_Loader)
QEL_FACTORY_DECLARE(ZOT_CodecFactory_Loader)

#endif // ZOT_CODEC_FACTORY_CODECFACTORY_LOADER_H
