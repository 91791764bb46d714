#ifndef ZOT_VALUETYPE_ADAPTER_FACTORY_H
#define ZOT_VALUETYPE_ADAPTER_FACTORY_H

// A value-type library's service ("Valuetype_Adapter_Factory").

#include "qel/Service_Object.h"

class ZOT_Valuetype_Adapter;

class ZOT_Valuetype_Adapter_Factory : public QEL_Service_Object {
public:
  ~ZOT_Valuetype_Adapter_Factory() override = default;

  // A new adapter, owned by the ORB core until its shutdown.
  virtual ZOT_Valuetype_Adapter *create() = 0;
};

#endif // ZOT_VALUETYPE_ADAPTER_FACTORY_H
