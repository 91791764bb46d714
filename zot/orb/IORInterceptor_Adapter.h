#ifndef ZOT_IORINTERCEPTOR_ADAPTER_H
#define ZOT_IORINTERCEPTOR_ADAPTER_H

// How the ORB core and the object adapter run the IOR interceptors of an
// optional library.

#include "zot/types/Basic_Types.h"

namespace PortableInterceptor {
class IORInterceptor;
class IORInfo;
class ObjectReferenceTemplate;
class ObjectReferenceTemplateSeq;
typedef CORBA::Short AdapterState;
} // namespace PortableInterceptor

class ZOT_Root_POA;

class ZOT_IORInterceptor_Adapter {
public:
  virtual ~ZOT_IORInterceptor_Adapter() = default;

  virtual void add_interceptor(PortableInterceptor::IORInterceptor *i) = 0;
  // The core forgets the adapter afterwards without deleting it.
  virtual void destroy_interceptors() = 0;
  virtual void establish_components(ZOT_Root_POA *poa) = 0;
  virtual void components_established(PortableInterceptor::IORInfo *info) = 0;
  virtual void adapter_state_changed(
      const PortableInterceptor::ObjectReferenceTemplateSeq &templates,
      PortableInterceptor::AdapterState state) = 0;
  virtual void
  adapter_manager_state_changed(const char *manager_id,
                                PortableInterceptor::AdapterState state) = 0;
};

#endif // ZOT_IORINTERCEPTOR_ADAPTER_H
