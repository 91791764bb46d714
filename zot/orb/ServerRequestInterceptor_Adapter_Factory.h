#ifndef ZOT_SERVERREQUESTINTERCEPTOR_ADAPTER_FACTORY_H
#define ZOT_SERVERREQUESTINTERCEPTOR_ADAPTER_FACTORY_H

// Made available by an interceptor library under
// "ServerRequestInterceptor_Adapter_Factory"; none of this ORB does.

#include "qel/Service_Object.h"

namespace ZOT {
class ServerRequestInterceptor_Adapter;
}

class ZOT_ServerRequestInterceptor_Adapter_Factory : public QEL_Service_Object {
public:
  ~ZOT_ServerRequestInterceptor_Adapter_Factory() override = default;
  // A new adapter, owned by the ORB core.
  virtual ZOT::ServerRequestInterceptor_Adapter *create() = 0;
};

#endif // ZOT_SERVERREQUESTINTERCEPTOR_ADAPTER_FACTORY_H
