#ifndef ZOT_ENDPOINT_SELECTOR_FACTORY_H
#define ZOT_ENDPOINT_SELECTOR_FACTORY_H

// Hands out the strategy that picks a profile and endpoint for an
// invocation (found under the ORB parameters' selector factory name).

#include "qel/Service_Object.h"

class ZOT_Invocation_Endpoint_Selector;

class ZOT_Endpoint_Selector_Factory : public QEL_Service_Object {
public:
  ~ZOT_Endpoint_Selector_Factory() override = default;

  // The selector, kept by the factory; callers share it.
  virtual ZOT_Invocation_Endpoint_Selector *get_selector() = 0;
};

#endif // ZOT_ENDPOINT_SELECTOR_FACTORY_H
