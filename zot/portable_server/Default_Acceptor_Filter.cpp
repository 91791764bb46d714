/*
 * Publishes an object key through acceptors: each one in the range adds its profile, and a later
 * call has each profile encode its alternate endpoints.
 */
#include "zot/portable_server/Default_Acceptor_Filter.h"

#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/transport/Acceptor.h"

int ZOT_Default_Acceptor_Filter::fill_profile(const ZOT::ObjectKey &key,
                                              ZOT_MProfile &mprofile,
                                              ZOT_Acceptor **begin,
                                              ZOT_Acceptor **end,
                                              CORBA::Short priority) {
  // The first failure ends the loop, and profiles added before it stay in `mprofile`. An empty
  // range succeeds.
  for (ZOT_Acceptor **a = begin; a != end; ++a)
    if ((*a)->create_profile(key, mprofile, priority) == -1)
      return -1;
  return 0;
}

int ZOT_Default_Acceptor_Filter::encode_endpoints(ZOT_MProfile &mprofile) {
  for (CORBA::ULong i = 0; i < mprofile.profile_count(); ++i)
    if (mprofile.get_profile(i)->encode_alternate_endpoints() == -1)
      return -1;
  return 0;
}
