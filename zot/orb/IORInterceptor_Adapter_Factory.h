#ifndef ZOT_IORINTERCEPTOR_ADAPTER_FACTORY_H
#define ZOT_IORINTERCEPTOR_ADAPTER_FACTORY_H

// An IOR-interceptor library's service ("IORInterceptor_Adapter_Factory").

#include "qel/Service_Object.h"

class ZOT_IORInterceptor_Adapter;

class ZOT_IORInterceptor_Adapter_Factory : public QEL_Service_Object {
public:
  ~ZOT_IORInterceptor_Adapter_Factory() override = default;

  // A new adapter, kept by the ORB core.
  virtual ZOT_IORInterceptor_Adapter *create() = 0;
};

#endif // ZOT_IORINTERCEPTOR_ADAPTER_FACTORY_H
