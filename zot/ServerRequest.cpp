/*
 * Ties a request to streams, a transport and a core that it only points to, so they must outlive
 * it.
 */
#include "zot/ServerRequest.h"

ZOT_ServerRequest::ZOT_ServerRequest(ZOT_GIOP_Message_Base *messaging,
                                     ZOT_InputCDR &input, ZOT_OutputCDR &output,
                                     ZOT_Transport *transport,
                                     ZOT_ORB_Core *orb_core)
    : messaging_(messaging), incoming_(&input), outgoing_(&output),
      orb_core_(orb_core), profile_(orb_core), transport_(transport) {}

// The request keeps its own copy. The new one is made before reset frees the old.
void ZOT_ServerRequest::requesting_principal(const CORBA::OctetSeq &principal) {
  requesting_principal_.reset(new CORBA::OctetSeq(principal));
}
