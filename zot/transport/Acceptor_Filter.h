#ifndef ZOT_ACCEPTOR_FILTER_H
#define ZOT_ACCEPTOR_FILTER_H

// How the object adapter chooses which acceptors' endpoints go into a new
// object reference; the object adapter library supplies the default one.

#include "zot/types/CORBA_Fwd.h"

class ZOT_Acceptor;
class ZOT_MProfile;

namespace ZOT {
class ObjectKey;
}

class ZOT_Acceptor_Filter {
public:
  virtual ~ZOT_Acceptor_Filter() = default;

  // Adds profiles for `key` from the acceptors in [begin, end) at
  // `priority`; 0, or -1 when one of them fails.
  virtual int fill_profile(const ZOT::ObjectKey &key, ZOT_MProfile &mprofile,
                           ZOT_Acceptor **begin, ZOT_Acceptor **end,
                           CORBA::Short priority) = 0;
  // Finishes the profiles (their alternate endpoints); 0 or -1.
  virtual int encode_endpoints(ZOT_MProfile &mprofile) = 0;
};

#endif // ZOT_ACCEPTOR_FILTER_H
