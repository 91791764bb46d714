/*
 * Creates empty client interceptor adapters and publishes their factory as a statically described
 * service, so that it can be looked up by name.
 */
#include "zot/PI/ClientRequestInterceptor_Adapter_Factory_Impl.h"

#include <cerrno>
#include <new>

#include "zot/PI/ClientRequestInterceptor_Adapter_Impl.h"

ZOT::ClientRequestInterceptor_Adapter *
ZOT_ClientRequestInterceptor_Adapter_Factory_Impl::create() {
  // The nothrow form yields null instead of throwing std::bad_alloc, so callers must test the
  // result.
  ZOT::ClientRequestInterceptor_Adapter *const adapter =
      new (std::nothrow) ZOT::ClientRequestInterceptor_Adapter_Impl;
  if (adapter == nullptr)
    errno = ENOMEM;
  return adapter;
}

QEL_FACTORY_DEFINE(ZOT_ClientRequestInterceptor_Adapter_Factory_Impl)
QEL_STATIC_SVC_DEFINE(ZOT_ClientRequestInterceptor_Adapter_Factory_Impl,
                      "ClientRequestInterceptor_Adapter_Factory", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
