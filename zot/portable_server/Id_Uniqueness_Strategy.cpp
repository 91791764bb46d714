/*
 * Keeps the user id map, the servant map and the hint strategy of one active object map in step
 * while ids are bound and unbound. Both strategies pass their work to bind_entry and unbind_entry,
 * with a flag that says whether the servant map takes part. An entry belongs to the maps from a
 * successful bind until unbind_entry deletes it. The maps are reached through map_, so
 * set_active_object_map must come before any bind, unbind or lookup.
 */
#include "zot/portable_server/Id_Uniqueness_Strategy.h"

#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Active_Object_Map_Entry.h"
#include "zot/portable_server/Id_Hint_Strategy.h"

// Three cases: an unbound id gets a new entry; an id bound without a servant takes the one given;
// an id with a servant answers 1. With a null servant, an id already bound just yields its entry
// and 0. An existing entry keeps its own priority, since the argument is used for new entries
// only.
int ZOT_Id_Uniqueness_Strategy::bind_entry(ZOT_ServantBase *servant,
                                           const CORBA::OctetSeq &user_id,
                                           CORBA::Short priority,
                                           ZOT_Active_Object_Map_Entry *&entry,
                                           bool unique, const char *who) {
  ZOT_Active_Object_Map::user_id_map_type &user_ids = map_->user_id_map();
  ZOT_Active_Object_Map_Entry *found = nullptr;
  if (user_ids.find(user_id, found) == 0) {
    if (servant != nullptr) {
      // An id keeps its servant until it is unbound, even while that
      // servant is being deactivated: a second servant would leave the
      // first one's servant binding pointing at an entry deleted with the
      // second's unbinding, and the first servant never given back.
      if (found->servant_ != nullptr) {
        entry = nullptr;
        return 1;
      }
      // The servant map is bound before the entry takes the servant, so a refusal there, such as
      // for a servant already bound to another id, leaves the entry still without one.
      if (unique) {
        const int result = map_->servant_map()->bind(servant, found);
        if (result != 0) {
          entry = nullptr;
          return result;
        }
      }
      found->servant_ = servant;
    }
    entry = found;
  } else {
    ZOT_Active_Object_Map::Entry_Ptr fresh(map_->new_entry());
    if (!fresh || ZOT_Active_Object_Map::assign_id(fresh->user_id_, user_id)) {
      entry = nullptr;
      return -1;
    }
    fresh->servant_ = servant;
    fresh->priority_ = priority;
    const int result = map_->bind_entry(*fresh, unique);
    // The smart pointer gives up the entry only once the map has accepted it; on failure it still
    // owns it and the caller gets null.
    entry = result == 0 ? fresh.release() : nullptr;
    if (result != 0)
      return result;
  }
  ZOT_Active_Object_Map::log_binding(who, servant, user_id);
  return 0;
}

// The user id map goes first because it yields the entry. The servant map and the hint strategy
// then need the entry's fields, so the delete comes last. A step that fails returns its result at
// once, and the later steps are not run.
int ZOT_Id_Uniqueness_Strategy::unbind_entry(const CORBA::OctetSeq &user_id,
                                             bool unique, const char *who) {
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  int result = map_->user_id_map().unbind(user_id, entry);
  if (result != 0)
    return result;
  ZOT_Active_Object_Map::log_unbinding(who, user_id);
  // An id bound without a servant has nothing in the servant map to remove.
  if (unique && entry->servant_ != nullptr) {
    result = map_->servant_map()->unbind(entry->servant_);
    if (result != 0)
      return result;
  }
  result = map_->id_hint_strategy().unbind(*entry);
  if (result != 0)
    return result;
  delete entry;
  return 0;
}

int ZOT_Unique_Id_Strategy::live_entry(ZOT_ServantBase *servant,
                                       ZOT_Active_Object_Map_Entry *&entry) {
  const int result = map_->servant_map()->find(servant, entry);
  if (result != 0)
    return result;
  // An entry being deactivated counts as a failure here although `entry` has been set, so callers
  // must go by the result and not by the pointer.
  return entry->deactivated_ ? -1 : 0;
}

// `deactivated` is only ever raised, never cleared: the caller must set it to false beforehand.
int ZOT_Unique_Id_Strategy::is_servant_in_map(ZOT_ServantBase *servant,
                                              bool &deactivated) {
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  if (map_->servant_map()->find(servant, entry) != 0)
    return 0;
  if (entry->deactivated_)
    deactivated = true;
  return 1;
}

int ZOT_Unique_Id_Strategy::unbind_using_user_id(
    const CORBA::OctetSeq &user_id) {
  return unbind_entry(user_id, true,
                      "ZOT_Unique_Id_Strategy::unbind_using_user_id");
}

int ZOT_Unique_Id_Strategy::find_user_id_using_servant(
    ZOT_ServantBase *servant, CORBA::OctetSeq *&user_id) {
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  const int result = live_entry(servant, entry);
  if (result != 0)
    return result;
  user_id = ZOT_Active_Object_Map::copy_id(entry->user_id_);
  return user_id == nullptr ? -1 : 0;
}

int ZOT_Unique_Id_Strategy::find_system_id_using_servant(
    ZOT_ServantBase *servant, CORBA::OctetSeq *&system_id,
    CORBA::Short &priority) {
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  int result = live_entry(servant, entry);
  if (result != 0)
    return result;
  // `priority` is written only when the system id was made, so a failure leaves the caller's value
  // alone.
  result = map_->id_hint_strategy().system_id(system_id, *entry);
  if (result == 0)
    priority = entry->priority_;
  return result;
}

int ZOT_Unique_Id_Strategy::bind_using_user_id(
    ZOT_ServantBase *servant, const CORBA::OctetSeq &user_id,
    CORBA::Short priority, ZOT_Active_Object_Map_Entry *&entry) {
  return bind_entry(servant, user_id, priority, entry, true,
                    "ZOT_Unique_Id_Strategy::bind_using_user_id");
}

int ZOT_Unique_Id_Strategy::remaining_activations(ZOT_ServantBase *servant) {
  // Asked once the id being given up is unbound: a binding left is one
  // still being deactivated, after which the servant is given back again.
  ZOT_Active_Object_Map_Entry *entry = nullptr;
  return map_->servant_map()->find(servant, entry) == 0 ? 1 : 0;
}

// Without a servant map there is no answer: -1, distinct from the 0 and 1 of the unique strategy,
// and the flag is left as it was.
int ZOT_Multiple_Id_Strategy::is_servant_in_map(ZOT_ServantBase *, bool &) {
  return -1;
}

int ZOT_Multiple_Id_Strategy::unbind_using_user_id(
    const CORBA::OctetSeq &user_id) {
  return unbind_entry(user_id, false,
                      "ZOT_Multiple_Id_Strategy::unbind_using_user_id");
}

int ZOT_Multiple_Id_Strategy::find_user_id_using_servant(ZOT_ServantBase *,
                                                         CORBA::OctetSeq *&) {
  return -1;
}

int ZOT_Multiple_Id_Strategy::find_system_id_using_servant(ZOT_ServantBase *,
                                                           CORBA::OctetSeq *&,
                                                           CORBA::Short &) {
  return -1;
}

int ZOT_Multiple_Id_Strategy::bind_using_user_id(
    ZOT_ServantBase *servant, const CORBA::OctetSeq &user_id,
    CORBA::Short priority, ZOT_Active_Object_Map_Entry *&entry) {
  return bind_entry(servant, user_id, priority, entry, false,
                    "ZOT_Multiple_Id_Strategy::bind_using_user_id");
}

// With no servant map to ask, this walks the user id map, at a cost that grows with the number of
// bound ids. A servant bound to ids A and B still gives 1 after A is unbound, and 0 once B is too.
int ZOT_Multiple_Id_Strategy::remaining_activations(ZOT_ServantBase *servant) {
  ZOT_Active_Object_Map::user_id_map_type &user_ids = map_->user_id_map();
  for (auto i = user_ids.begin(), end = user_ids.end(); i != end; ++i)
    if ((*i).second()->servant_ == servant)
      return 1;
  return 0;
}
