/*
 * Finds the servant for a request, trying the hint in the system id first and the user id map when
 * that gives no usable match. Both routes end in use, which refuses entries that cannot serve.
 */
#include "zot/portable_server/Lifespan_Strategy.h"

#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Active_Object_Map_Entry.h"
#include "zot/portable_server/Id_Hint_Strategy.h"
#include "zot/portable_server/Map_Functors.h"

int ZOT_Lifespan_Strategy::find_by_user_id(
    const CORBA::OctetSeq &user_id, ZOT_ServantBase *&servant,
    ZOT_Active_Object_Map_Entry *&entry) {
  ZOT_Active_Object_Map_Entry *found = nullptr;
  const int result = map_->user_id_map().find(user_id, found);
  if (result == -1) {
    entry = nullptr;
    return -1;
  }
  if (result != 0)
    return result;
  return use(found, servant, entry);
}

int ZOT_Lifespan_Strategy::use(ZOT_Active_Object_Map_Entry *found,
                               ZOT_ServantBase *&servant,
                               ZOT_Active_Object_Map_Entry *&entry) {
  // An entry being deactivated or bound without a servant is refused with -1, and `servant` is
  // left untouched.
  if (found->deactivated_ || found->servant_ == nullptr) {
    entry = nullptr;
    return -1;
  }
  servant = found->servant_;
  entry = found;
  return 0;
}

int ZOT_Transient_Strategy::find_servant_using_system_id_and_user_id(
    const CORBA::OctetSeq &system_id, const CORBA::OctetSeq &user_id,
    ZOT_ServantBase *&servant, ZOT_Active_Object_Map_Entry *&entry) {
  ZOT_Active_Object_Map_Entry *found = nullptr;
  // A hint that finds an entry settles the matter: if use refuses it, the user id map is not
  // tried.
  if (map_->id_hint_strategy().find(system_id, found) == 0)
    return use(found, servant, entry);
  return find_by_user_id(user_id, servant, entry);
}

int ZOT_Persistent_Strategy::find_servant_using_system_id_and_user_id(
    const CORBA::OctetSeq &system_id, const CORBA::OctetSeq &user_id,
    ZOT_ServantBase *&servant, ZOT_Active_Object_Map_Entry *&entry) {
  ZOT_Active_Object_Map_Entry *found = nullptr;
  // Persistent keys carry no stamp, so a hint from an earlier incarnation may name a slot now held
  // by another id; comparing user ids catches that and falls back to the map.
  if (map_->id_hint_strategy().find(system_id, found) == 0 &&
      QEL_Equal_To<CORBA::OctetSeq>()(found->user_id_, user_id))
    return use(found, servant, entry);
  return find_by_user_id(user_id, servant, entry);
}
