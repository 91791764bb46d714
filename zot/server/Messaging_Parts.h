#ifndef ZOT_MESSAGING_PARTS_H
#define ZOT_MESSAGING_PARTS_H

// The parts of an ORB a connection's messaging object works with: the
// core's output allocators and settings, its fragmentation strategy,
// compression library, service-context registry and code-set manager, and
// the server side's step that hands a whole received request to the ORB's
// request dispatcher. The protocol's transport asks for them as it is made.

#include "zot/giop/GIOP_Parts.h"

class ZOT_ORB_Core;

namespace ZOT {

// The parts of `orb_core`, which outlives them; none without a core.
ZOT_GIOP_Parts messaging_parts_of(ZOT_ORB_Core *orb_core);

} // namespace ZOT

#endif // ZOT_MESSAGING_PARTS_H
