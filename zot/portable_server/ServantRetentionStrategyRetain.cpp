/*
 * Keeps a POA's activations in one active object map and serves lookups, activations,
 * deactivations and references from it. A request's system id is first turned into a user id, and
 * the two together find the servant. An activation binds an entry, then runs the POA's hook and
 * adds a servant reference; a deactivation drops the entry's count and cleans up at zero, or
 * leaves that to the last running upcall. Methods with a wait_occurred_restart_call argument may
 * give up the lock to wait; once it is set, the caller has to start the operation again.
 */
#include "zot/portable_server/ServantRetentionStrategyRetain.h"

#include <cerrno>
#include <memory>
#include <new>

#include "zot/orb/ORB_Core.h"
#include "zot/orb/Server_Strategy_Factory.h"
#include "zot/portable_server/Id_Assignment_Strategy.h"
#include "zot/portable_server/Id_Hint_Strategy.h"
#include "zot/portable_server/Id_Uniqueness_Strategy.h"
#include "zot/portable_server/Lifespan_Strategy.h"
#include "zot/portable_server/Map_Functors.h"
#include "zot/portable_server/Non_Servant_Upcall.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/portable_server/Servant_Upcall.h"
#include "zot/types/Debug.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

namespace {
// Being noreturn, it can end a failure branch in a function that returns a value.
[[noreturn]] void obj_adapter() {
  throw CORBA::OBJ_ADAPTER();
}

// A new copy of `id`, the caller's; CORBA::OBJ_ADAPTER when it cannot be
// made.
PortableServer::ObjectId *copy_id(const PortableServer::ObjectId &id) {
  PortableServer::ObjectId *copy = ZOT_Active_Object_Map::copy_id(id);
  if (copy == nullptr)
    obj_adapter();
  return copy;
}
} // namespace

void ServantRetentionStrategyRetain::strategy_init(ZOT_Root_POA *poa) {
  // Sets poa_, which the rest of the class reads.
  ServantRetentionStrategyNonRetain::strategy_init(poa);
  const ZOT_Active_Object_Map::Parameters &params =
      poa->orb_core().server_factory()->active_object_map_creation_parameters();
  // The old map is destroyed before the new one is built, so the two never exist together; after a
  // failed allocation map_ is null.
  map_.reset();
  // With SYSTEM_ID, multiple activations allowed and a persistent POA, the three flags are false,
  // false and true.
  map_.reset(new (std::nothrow) ZOT_Active_Object_Map(
      poa->cached_policies().id_assignment() != PortableServer::SYSTEM_ID,
      !poa->allow_multiple_activations(), poa->is_persistent(), params));
  if (!map_)
    throw CORBA::NO_MEMORY();
}

void ServantRetentionStrategyRetain::user_id_of(
    const PortableServer::ObjectId &system_id,
    PortableServer::ObjectId &user_id) {
  if (map_->id_hint_strategy().recover_key(system_id, user_id) != 0)
    obj_adapter();
}

// Fails in two ways: an id from which no user id can be recovered raises OBJ_ADAPTER, while a
// readable id with no servant gives null.
ZOT_Active_Object_Map_Entry *ServantRetentionStrategyRetain::entry_of(
    const PortableServer::ObjectId &system_id,
    PortableServer::Servant &servant) {
  PortableServer::ObjectId user_id;
  user_id_of(system_id, user_id);
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  if (map_->lifespan_strategy().find_servant_using_system_id_and_user_id(
          system_id, user_id, servant, entry) != 0)
    return nullptr;
  return entry;
}

void ServantRetentionStrategyRetain::wait_for_deactivation(
    const char *who, bool &wait_occurred_restart_call) {
  ZOTLIB_TRACE(0, LM_DEBUG,
               "(%t) ZOT_Root_POA::%C: waiting for servant to deactivate\n",
               who);
  // Set because the map may change while the lock is given up: what the caller read before the
  // wait, entries included, no longer counts.
  wait_occurred_restart_call = true;
  // Raised for the length of the wait, so waiting_servant_deactivation tells how many threads are
  // waiting here.
  ++waiting_servant_deactivation_;
  // Gives up the adapter's lock while it waits.
  poa_->servant_deactivation_condition().wait();
  --waiting_servant_deactivation_;
}

// False has two meanings: the servant is not in the map, or it was being deactivated and this
// thread waited. The flag tells them apart, so callers must test it before they go on.
bool ServantRetentionStrategyRetain::is_servant_in_map(
    PortableServer::Servant servant, bool &wait_occurred_restart_call) {
  bool deactivated = false;
  if (map_->id_uniqueness_strategy().is_servant_in_map(servant, deactivated) !=
      1)
    return false;
  if (!deactivated)
    return true;
  wait_for_deactivation("is_servant_in_map", wait_occurred_restart_call);
  return false;
}

void ServantRetentionStrategyRetain::wait_for_user_id_deactivation(
    const POA_Current_Impl &current, bool &wait_occurred_restart_call) {
  // Read from the current request's record, so the user id must already be stored there, as
  // find_servant does.
  const PortableServer::ObjectId &user_id = current.object_id();
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  // An id that is unbound or still active needs no wait.
  if (map_->user_id_map().find(user_id, entry) != 0 || !entry->deactivated_)
    return;
  // The thread's own outer upcall on the id keeps the entry alive: it
  // cannot end while this thread waits.
  const QEL_Equal_To<CORBA::OctetSeq> same;
  // Starts at the previous record, as the current request is no reason to refuse. Example: an
  // upcall on id A deactivates A and then calls A again; the outer record matches, and TRANSIENT
  // is raised instead of a wait that could not end.
  for (const POA_Current_Impl *outer = current.previous();
       outer != nullptr && outer->poa() != nullptr; outer = outer->previous())
    if (outer->poa() == poa_ && same(outer->object_id(), user_id))
      throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
  wait_for_deactivation("locate_servant_i", wait_occurred_restart_call);
}

// Only a missing servant gives ZOT_SERVANT_NOT_FOUND; an unreadable system id still raises
// OBJ_ADAPTER through entry_of.
ZOT_Servant_Location ServantRetentionStrategyRetain::servant_present(
    const PortableServer::ObjectId &system_id,
    PortableServer::Servant &servant) {
  return entry_of(system_id, servant) != nullptr ? ZOT_SERVANT_FOUND
                                                 : ZOT_SERVANT_NOT_FOUND;
}

PortableServer::Servant ServantRetentionStrategyRetain::find_servant(
    const PortableServer::ObjectId &system_id, Servant_Upcall &servant_upcall,
    POA_Current_Impl &poa_current_impl) {
  PortableServer::ObjectId user_id;
  user_id_of(system_id, user_id);
  // Stored before the lookup, so the user id is known to the request even when no servant is found
  // and null is returned.
  poa_current_impl.object_id(user_id);
  // Points at the id held by poa_current_impl, because the local user_id is gone once this method
  // returns.
  servant_upcall.user_id(&poa_current_impl.object_id());
  PortableServer::Servant servant = nullptr;
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  if (map_->lifespan_strategy().find_servant_using_system_id_and_user_id(
          system_id, user_id, servant, entry) != 0)
    return nullptr;
  // The entry goes in before the count is raised, since it is the entry's count that goes up. That
  // extra count keeps deactivate_map_entry from cleaning up during the request.
  servant_upcall.active_object_map_entry(entry);
  servant_upcall.increment_servant_refcount();
  return servant;
}

// For lookups outside a request: it raises ObjectNotActive where the other form returns null, and
// it takes no count, so the result does not hold the entry.
PortableServer::Servant ServantRetentionStrategyRetain::find_servant(
    const PortableServer::ObjectId &system_id) {
  PortableServer::Servant servant = nullptr;
  if (entry_of(system_id, servant) == nullptr)
    throw PortableServer::POA::ObjectNotActive();
  return servant;
}

// Returns 0 with the entry's priority, or -1 with the argument untouched.
int ServantRetentionStrategyRetain::find_servant_priority(
    const PortableServer::ObjectId &system_id, CORBA::Short &priority) {
  PortableServer::Servant servant = nullptr;
  ZOT_Active_Object_Map_Entry *const entry = entry_of(system_id, servant);
  if (entry == nullptr)
    return -1;
  priority = entry->priority_;
  return 0;
}

void ServantRetentionStrategyRetain::activated(
    PortableServer::Servant servant, const PortableServer::ObjectId &id) {
  // Runs before the upcall object below is made, so still under the lock.
  poa_->servant_activated_hook(servant, id);
  // Application code: not under the adapter's lock.
  Non_Servant_Upcall upcall(*poa_);
  servant->_add_ref();
}

PortableServer::ObjectId *ServantRetentionStrategyRetain::activate_object(
    PortableServer::Servant servant, CORBA::Short priority,
    bool &wait_occurred_restart_call) {
  // The id is made by the map here, which needs a POA that assigns system ids.
  if (!poa_->has_system_id())
    throw PortableServer::POA::WrongPolicy();
  if (!poa_->is_servant_activation_allowed(servant,
                                           wait_occurred_restart_call)) {
    // Null with the flag set means that a wait took place and nothing was bound; without a wait
    // the refusal is final.
    if (wait_occurred_restart_call)
      return nullptr;
    throw PortableServer::POA::ServantAlreadyActive();
  }
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  if (map_->id_assignment_strategy().bind_using_system_id(servant, priority,
                                                          entry) != 0)
    obj_adapter();
  // Copied while the lock is held: activated gives it up, and the entry may be gone afterwards.
  // The _var frees the copy if activated throws.
  PortableServer::ObjectId_var id = copy_id(entry->user_id_);
  activated(servant, id.in());
  return id._retn();
}

void ServantRetentionStrategyRetain::activate_object_with_id(
    const PortableServer::ObjectId &id, PortableServer::Servant servant,
    CORBA::Short priority, bool &wait_occurred_restart_call) {
  // A POA that assigns its own ids accepts here only ids it generated.
  if (poa_->has_system_id() && !poa_->is_poa_generated_id(id))
    throw CORBA::BAD_PARAM();
  bool priorities_match = true;
  bool deactivated = false;
  if (map_->is_user_id_in_map(id, priority, priorities_match, deactivated)) {
    // An active id is refused at once; one still being deactivated is worth waiting for.
    if (!deactivated)
      throw PortableServer::POA::ObjectAlreadyActive();
    wait_for_deactivation("is_user_id_in_map", wait_occurred_restart_call);
  }
  // Also returns when the caller passed the flag in already set. Nothing has been bound yet, so
  // starting again is harmless.
  if (wait_occurred_restart_call)
    return;
  // The id is not active here, but a priority mismatch found by the lookup still stops the
  // activation before anything is bound.
  if (!priorities_match)
    throw CORBA::BAD_INV_ORDER(CORBA::OMGVMCID | 1, CORBA::COMPLETED_NO);
  if (!poa_->is_servant_activation_allowed(servant,
                                           wait_occurred_restart_call)) {
    if (wait_occurred_restart_call)
      return;
    throw PortableServer::POA::ServantAlreadyActive();
  }
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  // From here the id is bound; all checks that can refuse the activation must stay above.
  if (map_->id_uniqueness_strategy().bind_using_user_id(servant, id, priority,
                                                        entry) != 0)
    obj_adapter();
  activated(servant, id);
}

void ServantRetentionStrategyRetain::deactivate_map_entry(
    ZOT_Active_Object_Map_Entry *entry) {
  // The activation itself holds one count and each running upcall another. Idle object: 1 becomes
  // 0 and cleanup runs now. One upcall running: 2 becomes 1, and the entry is only marked.
  --entry->reference_count_;
  // Must come before the cleanup, while the entry still holds its servant and id.
  if (!entry->deactivated_)
    poa_->servant_deactivated_hook(entry->servant_, entry->user_id_);
  if (entry->reference_count_ != 0) {
    // The last upcall running on it completes the cleanup.
    entry->deactivated_ = true;
    // The entry stays in the map, marked, and threads that need the id or the servant can wait for
    // it to go.
    return;
  }
  // Cleaning up unbinds the entry: its id must not be read from it then.
  const PortableServer::ObjectId user_id(entry->user_id_);
  // The entry must not be touched after this call.
  poa_->cleanup_servant(entry->servant_, user_id);
}

void ServantRetentionStrategyRetain::deactivate_object(
    const PortableServer::ObjectId &id) {
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  // An entry already marked counts as not active, so a second call cannot drop the activation's
  // count twice.
  if (map_->user_id_map().find(id, entry) != 0 || entry->deactivated_)
    throw PortableServer::POA::ObjectNotActive();
  deactivate_map_entry(entry);
}

void ServantRetentionStrategyRetain::deactivate_all_objects() {
  ZOT_Active_Object_Map::user_id_map_type &user_ids = map_->user_id_map();
  const size_t size = user_ids.current_size();
  // For an empty map this is a zero-length array, which is still not null, so it is not mistaken
  // for a failed allocation.
  std::unique_ptr<PortableServer::ObjectId[]> ids(
      new (std::nothrow) PortableServer::ObjectId[size]);
  if (!ids) {
    errno = ENOMEM;
    return;
  }
  // Ids, not entries: giving a servant back runs application code, which
  // may deactivate (and so free) another entry collected here.
  size_t count = 0;
  try {
    // The test against size keeps the writes inside the array; marked entries are skipped, as
    // their count was already dropped.
    for (auto i = user_ids.begin(), end = user_ids.end();
         i != end && count < size; ++i)
      if (!(*i).second()->deactivated_)
        ids[count++] = (*i).second()->user_id_;
  } catch (const std::bad_alloc &) {
    // Copying an id can run out of memory too. No object has been deactivated yet, so the map is
    // left as it was.
    errno = ENOMEM;
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    ZOT_Active_Object_Map_Entry *entry = nullptr;
    // Looked up afresh in each round. Example: with A, B and C collected, giving back A's servant
    // may deactivate B; B is then missing or marked and is skipped, and C is still handled.
    if (user_ids.find(ids[i], entry) == 0 && !entry->deactivated_)
      deactivate_map_entry(entry);
  }
}

// Needs no active object: the user id is recovered from the system id alone. The caller owns the
// copy.
PortableServer::ObjectId *
ServantRetentionStrategyRetain::system_id_to_object_id(
    const PortableServer::ObjectId &system_id) {
  PortableServer::ObjectId user_id;
  user_id_of(system_id, user_id);
  return copy_id(user_id);
}

PortableServer::Servant ServantRetentionStrategyRetain::user_id_to_servant(
    const PortableServer::ObjectId &id) {
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  // A null servant marks an id that was bound for a reference but has not been activated.
  if (map_->user_id_map().find(id, entry) != 0 || entry->deactivated_ ||
      entry->servant_ == nullptr)
    throw PortableServer::POA::ObjectNotActive();
  // No reference is added for the caller.
  return entry->servant_;
}

CORBA::Object_ptr ServantRetentionStrategyRetain::id_to_reference(
    const PortableServer::ObjectId &id, bool indirect) {
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  if (map_->user_id_map().find(id, entry) != 0 || entry->deactivated_ ||
      entry->servant_ == nullptr)
    throw PortableServer::POA::ObjectNotActive();
  PortableServer::ObjectId *system_id = nullptr;
  // A failure here is reported as ObjectNotActive, not as OBJ_ADAPTER as in servant_to_reference.
  if (map_->id_hint_strategy().system_id(system_id, *entry) != 0)
    throw PortableServer::POA::ObjectNotActive();
  // Takes ownership at once, so the id is freed if a later step throws.
  PortableServer::ObjectId_var owned = system_id;
  PortableServer::Servant const servant = entry->servant_;
  return make_reference(owned, id, servant->_interface_repository_id(), servant,
                        entry->priority_, indirect);
}

// Only binds the entry. The caller must copy the ids it needs and then call activated, which runs
// the hook and adds the reference.
ZOT_Active_Object_Map_Entry *
ServantRetentionStrategyRetain::activate_implicitly(
    PortableServer::Servant servant, CORBA::Short priority) {
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  if (map_->id_assignment_strategy().bind_using_system_id(servant, priority,
                                                          entry) != 0)
    obj_adapter();
  return entry;
}

PortableServer::ObjectId *ServantRetentionStrategyRetain::servant_to_user_id(
    PortableServer::Servant servant) {
  const bool multiple = poa_->allow_multiple_activations();
  const bool implicit = poa_->allow_implicit_activation();
  // A servant with several ids has no single answer, and without implicit activation no new id can
  // be made for it.
  if (multiple && !implicit)
    throw PortableServer::POA::WrongPolicy();
  // Looked up only when a servant has at most one id. With multiple activations allowed, each call
  // goes on to a new activation, even for a servant that is already active.
  if (!multiple) {
    PortableServer::ObjectId *id = nullptr;
    if (map_->id_uniqueness_strategy().find_user_id_using_servant(servant,
                                                                  id) == 0)
      return id;
  }
  if (!implicit)
    throw PortableServer::POA::ServantNotActive();
  ZOT_Active_Object_Map_Entry *const entry =
      activate_implicitly(servant, poa_->server_priority());
  // Copied before activated gives up the lock, as in activate_object.
  PortableServer::ObjectId_var id = copy_id(entry->user_id_);
  activated(servant, id.in());
  return id._retn();
}

CORBA::Object_ptr ServantRetentionStrategyRetain::servant_to_reference(
    PortableServer::Servant servant) {
  const bool multiple = poa_->allow_multiple_activations();
  const bool implicit = poa_->allow_implicit_activation();
  if (multiple && !implicit)
    throw PortableServer::POA::WrongPolicy();
  // The default for a new activation; the lookup below receives it too and can replace it with
  // that of the existing entry.
  CORBA::Short priority = poa_->server_priority();
  PortableServer::ObjectId_var system_id;
  if (!multiple) {
    PortableServer::ObjectId *found = nullptr;
    if (map_->id_uniqueness_strategy().find_system_id_using_servant(
            servant, found, priority) == 0)
      system_id = found;
  }
  // Still null when the servant was not found or no lookup was made.
  if (system_id.ptr() == nullptr) {
    if (!implicit)
      throw PortableServer::POA::ServantNotActive();
    ZOT_Active_Object_Map_Entry *const entry =
        activate_implicitly(servant, priority);
    PortableServer::ObjectId *made = nullptr;
    if (map_->id_hint_strategy().system_id(made, *entry) != 0)
      obj_adapter();
    system_id = made;
    // Both ids are out of the entry before activated gives up the lock; the entry is not read
    // again after it.
    const PortableServer::ObjectId_var user_id = copy_id(entry->user_id_);
    activated(servant, user_id.in());
  }
  // Recovered from the system id because the lookup path yields no user id; this way both paths
  // end alike.
  PortableServer::ObjectId user_id;
  user_id_of(system_id.in(), user_id);
  return make_reference(system_id, user_id, servant->_interface_repository_id(),
                        servant, priority, true);
}

CORBA::Object_ptr
ServantRetentionStrategyRetain::create_reference(const char *intf,
                                                 CORBA::Short priority) {
  PortableServer::ObjectId_var system_id;
  // With active maps the id is bound at once to a null servant, so it has an entry before any
  // servant is activated on it.
  if (map_->using_active_maps()) {
    ZOT_Active_Object_Map_Entry *entry = nullptr;
    PortableServer::ObjectId *made = nullptr;
    // The order matters: entry is set by the bind, and the second call dereferences it only if the
    // bind returned 0.
    if (map_->id_assignment_strategy().bind_using_system_id(nullptr, priority,
                                                            entry) != 0 ||
        map_->id_hint_strategy().system_id(made, *entry) != 0)
      obj_adapter();
    system_id = made;
  } else {
    // Without active maps the map only makes a fresh key, which serves as the system id; nothing
    // is bound.
    PortableServer::ObjectId key;
    if (map_->user_id_map().create_key(key) != 0)
      obj_adapter();
    system_id = copy_id(key);
  }
  PortableServer::ObjectId user_id;
  user_id_of(system_id.in(), user_id);
  return make_reference(system_id, user_id, intf, nullptr, priority, true);
}

CORBA::Object_ptr ServantRetentionStrategyRetain::create_reference_with_id(
    const PortableServer::ObjectId &id, const char *intf,
    CORBA::Short priority) {
  PortableServer::ObjectId_var system_id;
  if (map_->using_active_maps()) {
    ZOT_Active_Object_Map_Entry *entry = nullptr;
    PortableServer::ObjectId *made = nullptr;
    // The caller's id is bound with a null servant, so user_id_to_servant raises ObjectNotActive
    // until one is activated on it.
    if (map_->id_uniqueness_strategy().bind_using_user_id(nullptr, id, priority,
                                                          entry) != 0 ||
        map_->id_hint_strategy().system_id(made, *entry) != 0)
      obj_adapter();
    system_id = made;
  } else {
    // Without an entry the caller's id is itself the system id, copied because make_reference
    // works on an owned one.
    system_id = copy_id(id);
  }
  return make_reference(system_id, id, intf, nullptr, priority, true);
}

// Binds by the user id alone. Unlike activated, it runs no hook and adds no servant reference.
int ServantRetentionStrategyRetain::rebind_using_user_id_and_system_id(
    PortableServer::Servant servant, const PortableServer::ObjectId &user_id,
    const PortableServer::ObjectId &, Servant_Upcall &servant_upcall) {
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  const int result = map_->id_uniqueness_strategy().bind_using_user_id(
      servant, user_id, -1, entry);
  // On failure the upcall keeps the entry it had, and the caller gets the map's result unchanged.
  if (result == 0)
    servant_upcall.active_object_map_entry(entry);
  return result;
}

// Passes the map's result on and, unlike deactivate_map_entry, runs no hook and checks no count.
int ServantRetentionStrategyRetain::unbind_using_user_id(
    const PortableServer::ObjectId &user_id) {
  return map_->id_uniqueness_strategy().unbind_using_user_id(user_id);
}

// True while the uniqueness strategy still counts at least one activation of the servant.
bool ServantRetentionStrategyRetain::servant_has_remaining_activations(
    PortableServer::Servant servant) {
  return map_->id_uniqueness_strategy().remaining_activations(servant) != 0;
}

} // namespace Portable_Server
} // namespace ZOT
