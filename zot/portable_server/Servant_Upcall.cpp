/*
 * Takes one request from its object key to a located servant, and afterwards gives back whatever
 * was taken on the way. Preparation locks the object adapter, finds the POA, sets up the current
 * context, locates the servant, releases the adapter lock and enters the POA's own serialization.
 * state_ records how far this got, and upcall_cleanup undoes just those stages in reverse, whether
 * the upcall finished, failed or has to start again. The destructor runs that cleanup, so an early
 * return or an exception needs none of its own.
 */
#include "zot/portable_server/Servant_Upcall.h"

#include <cstdlib>
#include <exception>

#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Active_Object_Map_Entry.h"
#include "zot/portable_server/ForwardRequest.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

namespace {
[[noreturn]] void obj_adapter() {
  throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
}
} // namespace

// A null core, or an adapter of another class, leaves object_adapter_ null, which lookup_POA later
// reports as OBJ_ADAPTER. The id sequence starts empty on the inline buffer and does not own it.
Servant_Upcall::Servant_Upcall(ZOT_ORB_Core *orb_core)
    : object_adapter_(orb_core == nullptr ? nullptr
                                          : dynamic_cast<ZOT_Object_Adapter *>(
                                                orb_core->poa_adapter())),
      system_id_(POA_Current_Impl::inline_id_size, 0, object_id_buf_, false) {}

Servant_Upcall::Servant_Upcall(ZOT_Object_Adapter &adapter)
    : object_adapter_(&adapter),
      system_id_(POA_Current_Impl::inline_id_size, 0, object_id_buf_, false) {}

Servant_Upcall::~Servant_Upcall() noexcept {
  try {
    // The destructor is noexcept, so an exception escaping from here would terminate the process;
    // it is logged instead.
    upcall_cleanup();
  } catch (const CORBA::Exception &ex) {
    ex._zot_print_exception("Servant_Upcall::~Servant_Upcall");
  } catch (...) {
    ZOTLIB_LOG(LM_ERROR, "Servant_Upcall::~Servant_Upcall: clean-up raised "
                         "an exception\n");
  }
}

int Servant_Upcall::prepare_for_upcall(const ZOT::ObjectKey &key,
                                       const char *operation,
                                       CORBA::Object_out forward) {
  for (;;) {
    bool waited = false;
    const int result = prepare_for_upcall_i(key, operation, forward, waited);
    // 0 means ready and 3 means forwarded; 1 together with `waited` is the one case that tries
    // again.
    if (result != 1 || !waited)
      return result;
    // The map changed while the lookup waited: start again from nothing.
    upcall_cleanup();
  }
}

ZOT_Root_POA *Servant_Upcall::lookup_POA(const ZOT::ObjectKey &key) {
  if (object_adapter_ == nullptr || object_adapter_->lock().acquire() == -1)
    obj_adapter();
  // Recorded at once, so that if finding the POA throws, cleanup releases the lock and undoes
  // nothing else.
  state_ = OBJECT_ADAPTER_LOCK_ACQUIRED;
  object_adapter_->wait_for_non_servant_upcalls_to_complete();
  object_adapter_->locate_poa(key, system_id_, poa_);
  return poa_;
}

int Servant_Upcall::prepare_for_upcall_i(const ZOT::ObjectKey &key,
                                         const char *operation,
                                         CORBA::Object_out forward,
                                         bool &waited) {
  lookup_POA(key);
  poa_->check_state();
  current_context_.setup(poa_, key);
  poa_->increment_outstanding_requests();
  // Set after the context and the request count are in place, since cleanup at this stage reverses
  // both. If check_state throws, neither has happened yet.
  state_ = POA_CURRENT_SETUP;
  try {
    servant_ = poa_->locate_servant_i(operation, system_id_, *this,
                                      current_context_, waited);
  } catch (const PortableServer::ForwardRequest &request) {
    // The exception owns its reference and dies with the handler, so the caller gets a duplicate.
    // The adapter lock stays held until cleanup.
    forward = CORBA::Object::_duplicate(request.forward_reference.in());
    return 3;
  }
  if (waited)
    return 1;
  current_context_.servant(servant_);
  if (active_object_map_entry_ != nullptr)
    current_context_.priority(active_object_map_entry_->priority_);
  // The lookup receives this object and may already have released the lock; releasing it twice
  // must be avoided.
  if (state_ != OBJECT_ADAPTER_LOCK_RELEASED) {
    object_adapter_->lock().release();
    state_ = OBJECT_ADAPTER_LOCK_RELEASED;
  }
  // Entered after the adapter lock is gone, so waiting for a busy POA does not hold up the whole
  // adapter. If entering fails, state_ still says LOCK_RELEASED and cleanup does not call exit.
  single_threaded_poa_setup();
  state_ = SERVANT_LOCK_ACQUIRED;
  return 0;
}

void Servant_Upcall::pre_invoke_remote_request(ZOT_ServerRequest &request) {
  object_adapter_->servant_dispatcher()->pre_invoke_remote_request(
      *poa_, current_context_.priority(), request, pre_invoke_state_);
}

void Servant_Upcall::pre_invoke_collocated_request() {
  object_adapter_->servant_dispatcher()->pre_invoke_collocated_request(
      *poa_, current_context_.priority(), pre_invoke_state_);
}

void Servant_Upcall::post_invoke() {
  if (poa_ != nullptr)
    object_adapter_->servant_dispatcher()->post_invoke(*poa_,
                                                       pre_invoke_state_);
}

void Servant_Upcall::single_threaded_poa_setup() {
  if (poa_->enter() == -1)
    obj_adapter();
}

void Servant_Upcall::single_threaded_poa_cleanup() {
  poa_->exit();
}

void Servant_Upcall::increment_servant_refcount() {
  if (active_object_map_entry_ != nullptr)
    ++active_object_map_entry_->reference_count_;
}

void Servant_Upcall::post_invoke_servant_cleanup() {
  poa_->post_invoke_servant_cleanup(current_context_.object_id(), *this);
}

void Servant_Upcall::servant_cleanup() {
  ZOT_Active_Object_Map_Entry *const entry = active_object_map_entry_;
  if (entry == nullptr)
    return;
  // Cleared first, so this upcall gives its reference back once at most.
  active_object_map_entry_ = nullptr;
  // With two upcalls on the entry, the first to finish takes the count from 2 to 1 and returns;
  // the second reaches 0 and cleans the servant up.
  if (--entry->reference_count_ != 0)
    return;
  // Cleaning up unbinds the entry: its id must not be read from it then.
  const PortableServer::ObjectId user_id(entry->user_id_);
  try {
    poa_->cleanup_servant(entry->servant_, user_id);
  } catch (...) {
    // The servant left the map all the same.
  }
  if (poa_->waiting_servant_deactivation() > 0)
    poa_->servant_deactivation_condition().broadcast();
}

void Servant_Upcall::poa_cleanup() {
  // Only the last outstanding request goes on to wake waiters and finish a pending destruction.
  if (poa_->decrement_outstanding_requests() != 0)
    return;
  if (poa_->wait_for_completion_pending())
    poa_->outstanding_requests_condition().broadcast();
  if (!poa_->waiting_destruction())
    return;
  try {
    poa_->complete_destruction_i();
  } catch (const CORBA::Exception &ex) {
    ex._zot_print_exception("ZOT_POA::~complete_destruction_i");
  }
  // The POA may be gone after its destruction, so nothing later may use the pointer.
  poa_ = nullptr;
}

void Servant_Upcall::reacquire_adapter_lock() {
  if (object_adapter_->lock().acquire() != -1)
    return;
  ZOTLIB_LOG(LM_ERROR, "Servant_Upcall: the object adapter lock cannot be "
                       "taken back after an upcall; stopping\n");
  // The remaining cleanup changes shared counts and releases the lock, neither of which may be
  // done without holding it.
  std::abort();
}

void Servant_Upcall::upcall_cleanup() {
  // Application code (dispatcher hooks, a locator's postinvoke) may raise:
  // the locks and counts are given back first, then the exception passes.
  std::exception_ptr raised;
  try {
    post_invoke();
  } catch (...) {
    raised = std::current_exception();
  }
  // Each case falls into the next, newest stage first. From POA_CURRENT_SETUP, for example, the
  // request count and the context are undone and the lock released, while the servant steps are
  // skipped.
  switch (state_) {
  case SERVANT_LOCK_ACQUIRED:
    single_threaded_poa_cleanup();
    [[fallthrough]];
  case OBJECT_ADAPTER_LOCK_RELEASED:
    try {
      post_invoke_servant_cleanup();
    } catch (...) {
      // The first exception wins; a later one is dropped.
      if (!raised)
        raised = std::current_exception();
    }
    // The entry's count and the map are shared, so the lock must be back before servant_cleanup
    // touches them.
    reacquire_adapter_lock();
    object_adapter_->wait_for_non_servant_upcalls_to_complete_no_throw();
    servant_cleanup();
    [[fallthrough]];
  case POA_CURRENT_SETUP:
    poa_cleanup();
    current_context_.teardown();
    [[fallthrough]];
  case OBJECT_ADAPTER_LOCK_ACQUIRED:
    object_adapter_->lock().release();
    break;
  case INITIAL_STAGE:
    break;
  }
  // Back at the start, so another cleanup releases nothing twice and the object can be prepared
  // again.
  state_ = INITIAL_STAGE;
  servant_ = nullptr;
  if (raised)
    std::rethrow_exception(raised);
}

} // namespace Portable_Server
} // namespace ZOT
