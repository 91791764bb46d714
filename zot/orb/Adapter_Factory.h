#ifndef ZOT_ADAPTER_FACTORY_H
#define ZOT_ADAPTER_FACTORY_H

// The service that makes an object adapter for an ORB core (the object
// adapter library registers one as "ZOT_Object_Adapter_Factory").

#include "qel/Service_Object.h"

class ZOT_Adapter;
class ZOT_ORB_Core;

class ZOT_Adapter_Factory : public QEL_Service_Object {
public:
  ~ZOT_Adapter_Factory() override = default;

  // A new adapter, owned by the caller.
  virtual ZOT_Adapter *create(ZOT_ORB_Core *orb_core) = 0;
};

#endif // ZOT_ADAPTER_FACTORY_H
