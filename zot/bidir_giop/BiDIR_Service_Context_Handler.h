#ifndef ZOT_BIDIR_GIOP_BIDIR_SERVICE_CONTEXT_HANDLER_H
#define ZOT_BIDIR_GIOP_BIDIR_SERVICE_CONTEXT_HANDLER_H

// The bidirectional IIOP context (id 5): the first GIOP 1.2 request a
// client under the BiDir policy sends on a connection carries its listen
// points, and a server reads the ones it receives, so that it can call the
// client back over the client's own connection.

#include "zot/orb/Service_Context_Handler.h"

class ZOT_ORB_Core;

class ZOT_BiDIR_Service_Context_Handler : public ZOT_Service_Context_Handler {
public:
  // The standard bidirectional IIOP context.
  static constexpr IOP::ServiceId context_id = 5;

  // Binds a new handler under id 5 in `orb_core`'s registry: 0 bound, 1
  // when another handler holds the id already (the new one is deleted),
  // -1 with errno ENOMEM when none can be made.
  static int bind(ZOT_ORB_Core &orb_core);

  // The transport's reading of the listen points (`request` is unused):
  // -1 for a body that cannot be read or a transport without them.
  int process_service_context(ZOT_Transport &transport,
                              const IOP::ServiceContext &context,
                              ZOT_ServerRequest *request) override;
  // With the ORB under the BiDir policy, a GIOP 1.2 request and a
  // connection whose direction is still open: the request carries the
  // listen points, the connection becomes this side's (even request ids)
  // and the request takes a new even id. Always 0.
  int generate_service_context(ZOT_Stub *stub, ZOT_Transport &transport,
                               ZOT_Operation_Details &details,
                               ZOT_Target_Specification &spec,
                               ZOT_OutputCDR &cdr) override;
};

#endif // ZOT_BIDIR_GIOP_BIDIR_SERVICE_CONTEXT_HANDLER_H
