#ifndef ZOT_PORTABLE_SERVER_ORT_ADAPTER_FACTORY_H
#define ZOT_PORTABLE_SERVER_ORT_ADAPTER_FACTORY_H

// The service through which a POA gets its object-reference-template
// adapter, registered by an outside library under the name the POA static
// resources hold ("ORT_Adapter_Factory" unless changed). A POA looks it up
// when it is built and does without it when there is none.

#include "qel/Service_Object.h"

namespace ZOT {

class ORT_Adapter;

class ORT_Adapter_Factory : public QEL_Service_Object {
public:
  ~ORT_Adapter_Factory() override;

  // A new adapter, or null when none can be made.
  virtual ORT_Adapter *create() = 0;
  // Takes back an adapter `create` made.
  virtual void destroy(ORT_Adapter *adapter) = 0;
};

} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_ORT_ADAPTER_FACTORY_H
