#ifndef ZOT_DEFAULT_ENDPOINT_SELECTOR_H
#define ZOT_DEFAULT_ENDPOINT_SELECTOR_H

// Tries the profiles of a reference in order, and within a profile its
// endpoints in order (or all at once, when the ORB connects in parallel
// and the protocol can). Holds no per-call state.

#include "zot/invocation/Invocation_Endpoint_Selector.h"

class ZOT_Profile;

class ZOT_Default_Endpoint_Selector : public ZOT_Invocation_Endpoint_Selector {
public:
  ZOT_Default_Endpoint_Selector() = default;

  void select_endpoint(ZOT::Profile_Transport_Resolver *resolver,
                       QEL_Time_Value *max_wait_time) override;

private:
  // Whether a transport for one of the profile's endpoints was had.
  static bool try_profile(ZOT::Profile_Transport_Resolver &resolver,
                          ZOT_Profile &profile, QEL_Time_Value *max_wait_time);
};

#endif // ZOT_DEFAULT_ENDPOINT_SELECTOR_H
