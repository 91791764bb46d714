/*
 * Acquires the adapter lock for a scope, waits for non-servant upcalls to finish, and releases the
 * lock when the scope ends. The destruction check follows the wait, so it also sees a cleanup
 * begun in the meantime.
 */
#include "zot/portable_server/POA_Guard.h"

#include "qel/Lock.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

POA_Guard::POA_Guard(ZOT_Root_POA &poa, bool check)
    : lock_(poa.lock()), result_(lock_.acquire()) {
  if (result_ == -1)
    throw CORBA::INTERNAL(ZOT::VMCID | ZOT::GUARD_FAILURE_LOCATION_CODE,
                          CORBA::COMPLETED_NO);
  try {
    poa.object_adapter().wait_for_non_servant_upcalls_to_complete();
    if (check && poa.cleanup_in_progress())
      throw CORBA::BAD_INV_ORDER(ZOT::VMCID |
                                     ZOT::POA_BEING_DESTROYED_LOCATION_CODE,
                                 CORBA::COMPLETED_NO);
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the lock is released here.
    lock_.release();
    throw;
  }
}

POA_Guard::~POA_Guard() {
  if (result_ != -1)
    lock_.release();
}

} // namespace Portable_Server
} // namespace ZOT
