#ifndef ZOT_MESSAGING_PARTS_H
#define ZOT_MESSAGING_PARTS_H

// The parts of an ORB a connection's messaging object works with: the
// core's output allocators and settings, its fragmentation strategy,
// compression library and service-context registry, and the server side's
// request processor (Request_Processor.h), which makes a whole received
// request into a server request, hands it to the ORB's request dispatcher
// and answers it. The protocol's transport asks for them as it is made.

#include "zot/giop/GIOP_Parts.h"

class ZOT_ORB_Core;

namespace ZOT {

// The parts of `orb_core`, which outlives them; without a core, only the
// request processor, for which every request then finds no object.
ZOT_GIOP_Parts messaging_parts_of(ZOT_ORB_Core *orb_core);

} // namespace ZOT

#endif // ZOT_MESSAGING_PARTS_H
