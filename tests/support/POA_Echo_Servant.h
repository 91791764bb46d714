#ifndef ZOT_TEST_SUPPORT_POA_ECHO_SERVANT_H
#define ZOT_TEST_SUPPORT_POA_ECHO_SERVANT_H

// An Echo servant for POAs: the Echo skeleton's operations behind a servant
// of the object adapter's servant base, until the skeleton derives from it
// itself. add wraps around like omniORB's server.

#include <cstdint>

#include "support/Echo_Skeleton.h"
#include "support/Map_Servant.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/Exception.h"

namespace zot_test {

class POA_Echo_Impl : public POA_Demo::Echo {
public:
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    return static_cast<CORBA::Long>(static_cast<uint32_t>(a) +
                                    static_cast<uint32_t>(b));
  }
  void ping() override {}
  void shutdown() override {}
};

// A POA servant answering the Echo interface through the Echo skeleton,
// sending the reply as a servant base's dispatch does.
class POA_Echo_Servant : public zot_test::Map_Servant {
public:
  POA_Echo_Servant() : Map_Servant("IDL:Demo/Echo:1.0") {}
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override {
    const bool reply = !request.sync_with_server() &&
                       request.response_expected() && !request.deferred_reply();
    try {
      impl_._dispatch(request, servant_upcall);
      if (reply)
        request.zot_send_reply();
    } catch (const CORBA::Exception &ex) {
      if (reply)
        request.zot_send_reply_exception(ex);
    }
  }

private:
  POA_Echo_Impl impl_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_POA_ECHO_SERVANT_H
