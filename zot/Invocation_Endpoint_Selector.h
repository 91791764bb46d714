#ifndef ZOT_INVOCATION_ENDPOINT_SELECTOR_H
#define ZOT_INVOCATION_ENDPOINT_SELECTOR_H

// Picks the profile and endpoint an invocation tries next. The operations
// arrive with the invocation path.

class ZOT_Invocation_Endpoint_Selector {
public:
  virtual ~ZOT_Invocation_Endpoint_Selector() = default;
};

#endif // ZOT_INVOCATION_ENDPOINT_SELECTOR_H
