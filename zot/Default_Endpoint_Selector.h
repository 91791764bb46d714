#ifndef ZOT_DEFAULT_ENDPOINT_SELECTOR_H
#define ZOT_DEFAULT_ENDPOINT_SELECTOR_H

// Tries the profiles of a reference in order, and within a profile its
// endpoints in order. Holds no per-call state. Built so far: the kind; the
// selection arrives with the invocation path.

#include "zot/Invocation_Endpoint_Selector.h"

class ZOT_Default_Endpoint_Selector : public ZOT_Invocation_Endpoint_Selector {
public:
  ZOT_Default_Endpoint_Selector() = default;
};

#endif // ZOT_DEFAULT_ENDPOINT_SELECTOR_H
