#ifndef ZOT_INVOCATION_ENDPOINT_SELECTOR_H
#define ZOT_INVOCATION_ENDPOINT_SELECTOR_H

// Picks the profile and endpoint an invocation tries, asking the
// connectors for a transport, until one connects. A selector is taken
// anew for every resolution from the ORB's endpoint selector factory.

class QEL_Time_Value;

namespace ZOT {
class Profile_Transport_Resolver;
}

class ZOT_Invocation_Endpoint_Selector {
public:
  virtual ~ZOT_Invocation_Endpoint_Selector() = default;

  // Leaves the chosen profile and transport in `resolver`, or no
  // transport when nothing connected; raises what the connectors raise.
  virtual void select_endpoint(ZOT::Profile_Transport_Resolver *resolver,
                               QEL_Time_Value *max_wait_time) = 0;
};

#endif // ZOT_INVOCATION_ENDPOINT_SELECTOR_H
