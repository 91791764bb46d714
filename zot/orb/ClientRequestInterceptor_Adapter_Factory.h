#ifndef ZOT_CLIENTREQUESTINTERCEPTOR_ADAPTER_FACTORY_H
#define ZOT_CLIENTREQUESTINTERCEPTOR_ADAPTER_FACTORY_H

// Made available by the portable-interceptor library under
// "ClientRequestInterceptor_Adapter_Factory".

#include "qel/Service_Object.h"

namespace ZOT {
class ClientRequestInterceptor_Adapter;
}

class ZOT_ClientRequestInterceptor_Adapter_Factory : public QEL_Service_Object {
public:
  ~ZOT_ClientRequestInterceptor_Adapter_Factory() override = default;

  // A new adapter, owned by the ORB core.
  virtual ZOT::ClientRequestInterceptor_Adapter *create() = 0;
};

#endif // ZOT_CLIENTREQUESTINTERCEPTOR_ADAPTER_FACTORY_H
