#ifndef ZOT_OBJECT_ADAPTER_FACTORY_H
#define ZOT_OBJECT_ADAPTER_FACTORY_H

// The service through which the ORB core, which never links this library,
// obtains its object adapter ("ZOT_Object_Adapter_Factory").

#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Adapter_Factory.h"

class ZOT_Object_Adapter_Factory : public ZOT_Adapter_Factory {
public:
  // A new adapter for `orb_core`, or null with errno ENOMEM when it or
  // its maps cannot be allocated.
  ZOT_Adapter *create(ZOT_ORB_Core *orb_core) override;
};

QEL_STATIC_SVC_DECLARE(ZOT_Object_Adapter_Factory)
QEL_FACTORY_DECLARE(ZOT_Object_Adapter_Factory)

#endif // ZOT_OBJECT_ADAPTER_FACTORY_H
