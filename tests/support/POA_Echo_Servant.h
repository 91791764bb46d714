#ifndef ZOT_TEST_SUPPORT_POA_ECHO_SERVANT_H
#define ZOT_TEST_SUPPORT_POA_ECHO_SERVANT_H

// An Echo servant for POAs: the Echo skeleton with plain operations. add
// wraps around like omniORB's server.

#include <cstdint>

#include "Echo_Skeleton.h"
#include "zot/types/CORBA_String.h"

namespace zot_test {

class POA_Echo_Servant : public POA_Demo::Echo {
public:
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    return static_cast<CORBA::Long>(static_cast<uint32_t>(a) +
                                    static_cast<uint32_t>(b));
  }
  void ping() override {}
  void shutdown() override {}
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_POA_ECHO_SERVANT_H
