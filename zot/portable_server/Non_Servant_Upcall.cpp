#include "zot/portable_server/Non_Servant_Upcall.h"

#include <cstdlib>

#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/Debug.h"
#include "zot/types/Exception.h"

namespace ZOT {
namespace Portable_Server {

namespace {
// The calling thread's innermost non-servant upcall.
thread_local Non_Servant_Upcall *thread_innermost = nullptr;
} // namespace

Non_Servant_Upcall::Non_Servant_Upcall(ZOT_Root_POA &poa)
    : object_adapter_(poa.object_adapter()), poa_(poa) {
  ZOT_Object_Adapter &adapter = object_adapter_;
  // A thread back from a condition wait holds the lock without having
  // looked: another thread's non-servant upcall may be running, and
  // starting one now would overwrite its record.
  adapter.wait_for_non_servant_upcalls_to_complete();
  // A nested call of the same thread: remember the outer one.
  if (adapter.non_servant_upcall_nesting_level() != 0)
    previous_ = adapter.non_servant_upcall_in_progress();
  adapter.non_servant_upcall_thread() = QEL_OS::thr_self();
  adapter.non_servant_upcall_in_progress(this);
  ++adapter.non_servant_upcall_nesting_level();
  thread_previous_ = thread_innermost;
  thread_innermost = this;
  adapter.lock().release();
}

bool Non_Servant_Upcall::in_this_thread(const ZOT_ORB_Core &orb_core) {
  for (const Non_Servant_Upcall *upcall = thread_innermost; upcall != nullptr;
       upcall = upcall->thread_previous_)
    if (&upcall->object_adapter_.orb_core() == &orb_core)
      return true;
  return false;
}

Non_Servant_Upcall::~Non_Servant_Upcall() {
  thread_innermost = thread_previous_;
  ZOT_Object_Adapter &adapter = object_adapter_;
  if (adapter.lock().acquire() == -1) {
    // Going on unlocked would change counts and maps under other threads.
    ZOTLIB_LOG(LM_ERROR, "Non_Servant_Upcall: the object adapter lock cannot "
                         "be taken back; stopping\n");
    std::abort();
  }
  --adapter.non_servant_upcall_nesting_level();
  adapter.non_servant_upcall_in_progress(previous_);
  if (adapter.non_servant_upcall_nesting_level() != 0)
    return;
  adapter.non_servant_upcall_thread() = QEL_thread_t{};
  if (poa_.waiting_destruction() && poa_.outstanding_requests() == 0) {
    try {
      poa_.complete_destruction_i();
    } catch (const CORBA::Exception &ex) {
      ex._zot_print_exception("ZOT_POA::complete_destruction_i");
    }
  }
  adapter.non_servant_upcall_condition().broadcast();
}

} // namespace Portable_Server
} // namespace ZOT
