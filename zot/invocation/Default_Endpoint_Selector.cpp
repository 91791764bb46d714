/*
 * Finds a connection for a call by walking the stub's profiles, starting with the one in use,
 * until the resolver reports a transport. The outcome stays in the resolver, as select_endpoint()
 * returns nothing either way.
 */
#include "zot/invocation/Default_Endpoint_Selector.h"

#include <cerrno>

#include "zot/transport/Base_Transport_Property.h"
#include "zot/transport/Endpoint.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/invocation/Stub.h"

void ZOT_Default_Endpoint_Selector::select_endpoint(
    ZOT::Profile_Transport_Resolver *resolver, QEL_Time_Value *max_wait_time) {
  ZOT_Stub *const stub = resolver->stub();
  do {
    ZOT_Profile *const profile = stub->profile_in_use();
    if (profile == nullptr)
      return;
    resolver->profile(profile);
    // A oneway that must not block cannot wait for a GIOP 1.0 server.
    if ((resolver->blocked_connect() ||
         profile->supports_non_blocking_oneways()) &&
        try_profile(*resolver, *profile, max_wait_time))
      return;
  } while (stub->next_profile_retry());
}

bool ZOT_Default_Endpoint_Selector::try_profile(
    ZOT::Profile_Transport_Resolver &resolver, ZOT_Profile &profile,
    QEL_Time_Value *max_wait_time) {
  // A single endpoint has nothing to race, so it goes straight to the loop below. Only EOPNOTSUPP
  // falls through from here to trying the endpoints one by one; errno is read right after the
  // failed attempt, before another call can change it.
  if (profile.endpoint_count() > 1 && resolver.use_parallel_connect()) {
    ZOT_Base_Transport_Property desc(profile.endpoint());
    if (resolver.try_parallel_connect(&desc, max_wait_time))
      return true;
    // Another failure than a protocol that cannot race its endpoints
    // gives the profile up.
    if (errno != EOPNOTSUPP)
      return false;
  }
  for (ZOT_Endpoint *ep = profile.first_filtered_endpoint(); ep != nullptr;
       ep = profile.next_filtered_endpoint(ep)) {
    ZOT_Base_Transport_Property desc(ep);
    if (resolver.try_connect(&desc, max_wait_time))
      return true;
  }
  return false;
}
