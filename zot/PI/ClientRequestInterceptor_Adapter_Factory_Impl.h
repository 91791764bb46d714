#ifndef ZOT_PI_CLIENTREQUESTINTERCEPTOR_ADAPTER_FACTORY_IMPL_H
#define ZOT_PI_CLIENTREQUESTINTERCEPTOR_ADAPTER_FACTORY_IMPL_H

// The service "ClientRequestInterceptor_Adapter_Factory": makes the client
// interceptor adapter an ORB core asks for when the first client
// interceptor is added.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/ClientRequestInterceptor_Adapter_Factory.h"

class ZOT_ClientRequestInterceptor_Adapter_Factory_Impl
    : public ZOT_ClientRequestInterceptor_Adapter_Factory {
public:
  // A new adapter with no interceptors, owned by the caller; null with
  // ENOMEM.
  ZOT::ClientRequestInterceptor_Adapter *create() override;
};

QEL_STATIC_SVC_DECLARE(ZOT_ClientRequestInterceptor_Adapter_Factory_Impl)
QEL_FACTORY_DECLARE(ZOT_ClientRequestInterceptor_Adapter_Factory_Impl)

#endif // ZOT_PI_CLIENTREQUESTINTERCEPTOR_ADAPTER_FACTORY_IMPL_H
