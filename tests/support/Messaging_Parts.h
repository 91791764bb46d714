#ifndef QEL_TEST_SUPPORT_MESSAGING_PARTS_H
#define QEL_TEST_SUPPORT_MESSAGING_PARTS_H

// A test transport with a core works with the core's parts in its
// messaging object, as a protocol transport does: its allocators and
// limits, and received requests go to the core's request dispatcher.

#include "zot/server/Messaging_Parts.h"
#include "zot/transport/Transport.h"

namespace qel_test {

inline ZOT_Transport::Parts with_messaging(ZOT_Transport::Parts parts,
                                           ZOT_ORB_Core *core) {
  parts.messaging = ZOT::messaging_parts_of(core);
  return parts;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_MESSAGING_PARTS_H
