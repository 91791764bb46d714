#ifndef ZOT_OBJECT_SLOTS_H
#define ZOT_OBJECT_SLOTS_H

// What an object reference asks of the ORB core it belongs to: the
// default core, a reference to the core's ORB, whether references are read
// lazily, whether the fault-tolerance callbacks call a reference nil, and the
// dynamic-invocation adapter. The core defines these above the objects,
// so that an object knows them only by name.

#include "zot/types/CORBA_Fwd.h"

class ZOT_Dynamic_Adapter;

namespace CORBA {
class ORB;
typedef ORB *ORB_ptr;
} // namespace CORBA

namespace ZOT {

// The default ORB's core; null when there is none.
ZOT_ORB_Core *default_orb_core();

// A new reference (the caller's) to the ORB `core` belongs to; nil for
// no core.
CORBA::ORB_ptr duplicate_orb_of(const ZOT_ORB_Core *core);

// Whether the core's resource factory asks for references to be read
// lazily, their profiles read on first use.
bool reads_references_lazily(ZOT_ORB_Core &core);

// Whether the core's fault-tolerance callbacks call `object` nil; false
// without them.
bool is_nil_by_callbacks(ZOT_ORB_Core &core, CORBA::Object *object);

// The dynamic-invocation adapter, under the name the core looks it up
// by; null when its library is not loaded.
ZOT_Dynamic_Adapter *dynamic_adapter();

} // namespace ZOT

#endif // ZOT_OBJECT_SLOTS_H
