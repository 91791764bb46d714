/*
 * Connects the bidirectional context to the ORB: bind registers a handler, which then serves both
 * directions of traffic. Incoming contexts go to the transport, which reads the listen points.
 * Outgoing requests pass a series of checks, and the one that wins the connection's direction flag
 * gets the listen points and a new request id.
 */
#include "zot/bidir_giop/BiDIR_Service_Context_Handler.h"

#include <cerrno>
#include <new>

#include "zot/cdr/InputCDR.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Service_Context_Registry.h"
#include "zot/requests/Operation_Details.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Mux_Strategy.h"

int ZOT_BiDIR_Service_Context_Handler::bind(ZOT_ORB_Core &orb_core) {
  ZOT_BiDIR_Service_Context_Handler *const handler =
      new (std::nothrow) ZOT_BiDIR_Service_Context_Handler;
  if (handler == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  const int bound =
      orb_core.service_context_registry().bind(context_id, handler);
  // A refused handler stays ours.
  if (bound != 0)
    delete handler;
  return bound;
}

int ZOT_BiDIR_Service_Context_Handler::process_service_context(
    ZOT_Transport &transport, const IOP::ServiceContext &context,
    ZOT_ServerRequest *) {
  // The sequence's own heap buffer: aligned for reading in place.
  ZOT_InputCDR cdr(
      reinterpret_cast<const char *>(context.context_data.get_buffer()),
      context.context_data.length());
  return transport.tear_listen_point_list(cdr);
}

int ZOT_BiDIR_Service_Context_Handler::generate_service_context(
    ZOT_Stub *, ZOT_Transport &transport, ZOT_Operation_Details &details,
    ZOT_Target_Specification &, ZOT_OutputCDR &cdr) {
  ZOT_ORB_Core *const orb_core = transport.orb_core();
  ZOT_GIOP_Message_Base *const messaging = transport.messaging_object();
  // A flag of 0 or more means the direction is settled, so later requests on the connection leave
  // here unchanged.
  if (orb_core == nullptr || !orb_core->bidir_giop_policy() ||
      messaging == nullptr || !messaging->is_ready_for_bidirectional(cdr) ||
      transport.bidirectional_flag() >= 0)
    return 0;
  // The claim and the listen points go together: a list received
  // meanwhile leaves the connection the peer's.
  if (!transport.switch_bidirectional_flag(-1, 1))
    return 0;
  transport.set_bidir_context_info(details);
  // Drawn only after the flag has switched, since the new id must suit the direction just claimed.
  details.request_id(transport.tms()->request_id());
  return 0;
}
