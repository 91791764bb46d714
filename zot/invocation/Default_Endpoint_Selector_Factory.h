#ifndef ZOT_DEFAULT_ENDPOINT_SELECTOR_FACTORY_H
#define ZOT_DEFAULT_ENDPOINT_SELECTOR_FACTORY_H

// The built-in endpoint selector factory
// ("Default_Endpoint_Selector_Factory"): one shared default selector.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Endpoint_Selector_Factory.h"

class ZOT_Default_Endpoint_Selector;

class ZOT_Default_Endpoint_Selector_Factory
    : public ZOT_Endpoint_Selector_Factory {
public:
  ZOT_Default_Endpoint_Selector_Factory();
  ~ZOT_Default_Endpoint_Selector_Factory() override;

  // The one selector; no caller may delete it.
  ZOT_Invocation_Endpoint_Selector *get_selector() override;

private:
  ZOT_Default_Endpoint_Selector *default_selector_;
};

QEL_STATIC_SVC_DECLARE(ZOT_Default_Endpoint_Selector_Factory)
QEL_FACTORY_DECLARE(ZOT_Default_Endpoint_Selector_Factory)

#endif // ZOT_DEFAULT_ENDPOINT_SELECTOR_FACTORY_H
