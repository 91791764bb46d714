#ifndef ZOT_SERVERREQUEST_SLOTS_H
#define ZOT_SERVERREQUEST_SLOTS_H

// What a server request asks of the ORB core it serves and of its target's
// stub: the core's ORB, the current the core's server interceptors give a
// request, whether a forward is permanent, the key a collocated request
// refers to. The core and the stub define these above the request records,
// so that a request knows them only by name.

class ZOT_ORB_Core;
class ZOT_Service_Context;

namespace CORBA {
class Object;
class ORB;
} // namespace CORBA

namespace ZOT {

class ObjectKey;
class PICurrent_Impl;

// The ORB the core belongs to.
CORBA::ORB *orb_of(const ZOT_ORB_Core &core);

// A request's current from the core's server interceptor adapter; null
// when the core has none.
PICurrent_Impl *allocate_request_current(ZOT_ORB_Core &core);

// Gives `current`, made by `allocate_request_current`, back to the core's
// server interceptor adapter (if it still has one).
void deallocate_request_current(ZOT_ORB_Core &core, PICurrent_Impl *current);

// Whether the core's fault-tolerance callbacks call a forward to `forward`
// (not nil) with the request's `contexts` permanent; false without them.
bool is_permanent_forward(ZOT_ORB_Core &core, CORBA::Object *forward,
                          const ZOT_Service_Context &contexts);

// The key of the profile `target`'s stub uses, else of its first; null for
// a target without a stub or key. The stub defines it.
const ObjectKey *stub_object_key(CORBA::Object *target);

} // namespace ZOT

#endif // ZOT_SERVERREQUEST_SLOTS_H
