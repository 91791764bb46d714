#ifndef ZOT_TEST_SUPPORT_LOOPBACK_IIOP_H
#define ZOT_TEST_SUPPORT_LOOPBACK_IIOP_H

// An ORB of a test listening on 127.0.0.1 at a port the system picks, in
// the ORB's own acceptor registry and reactor.
//
//   const unsigned short port = zot_test::listen_on_loopback(*orb->orb_core());

#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/transport/Acceptor_Registry.h"

namespace zot_test {

// The port the ORB's IIOP acceptor listens on, 0 when it could not open.
inline unsigned short listen_on_loopback(ZOT_ORB_Core &core) {
  ZOT_Acceptor_Registry *const registry =
      core.lane_resources()->acceptor_registry();
  ZOT_Acceptor_Registry::Endpoint_Set endpoints;
  endpoints.enqueue_tail(QEL_String_Base<char>("iiop://127.0.0.1:0"));
  if (registry->open(&core, core.reactor(), endpoints, false) != 0)
    return 0;
  auto *const acceptor = dynamic_cast<ZOT_IIOP_Acceptor *>(
      registry->get_acceptor(IOP::TAG_INTERNET_IOP));
  return acceptor != nullptr ? acceptor->default_address().get_port_number()
                             : 0;
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_LOOPBACK_IIOP_H
