#ifndef ZOT_PORTABLE_SERVER_DEFAULT_ACCEPTOR_FILTER_H
#define ZOT_PORTABLE_SERVER_DEFAULT_ACCEPTOR_FILTER_H

// The filter every POA uses unless a configuration replaces its factory:
// every acceptor it is given adds its profile.

#include "zot/transport/Acceptor_Filter.h"

class ZOT_Default_Acceptor_Filter : public ZOT_Acceptor_Filter {
public:
  int fill_profile(const ZOT::ObjectKey &key, ZOT_MProfile &mprofile,
                   ZOT_Acceptor **begin, ZOT_Acceptor **end,
                   CORBA::Short priority) override;
  int encode_endpoints(ZOT_MProfile &mprofile) override;
};

#endif // ZOT_PORTABLE_SERVER_DEFAULT_ACCEPTOR_FILTER_H
