/*
 * Creates active object map entries under generated ids. The two system id strategies share
 * `bind_generated` and differ only in whether the servant is also entered in the servant map.
 */
#include "zot/portable_server/Id_Assignment_Strategy.h"

#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Active_Object_Map_Entry.h"
#include "zot/portable_server/Id_Hint_Strategy.h"

int ZOT_Id_Assignment_Strategy::bind_generated(
    ZOT_ServantBase *servant, CORBA::Short priority,
    ZOT_Active_Object_Map_Entry *&entry, bool unique, const char *who) {
  entry = nullptr;
  // Owns the entry until the end, so every early return frees it.
  ZOT_Active_Object_Map::Entry_Ptr fresh(map_->new_entry());
  if (!fresh)
    return -1;
  ZOT_Active_Object_Map::user_id_map_type &user_ids = map_->user_id_map();
  // The new key is written straight into the entry, which the map then points to.
  int result = user_ids.bind_create_key(fresh.get(), fresh->user_id_);
  if (result != 0)
    return result;
  fresh->servant_ = servant;
  fresh->priority_ = priority;
  ZOT_Id_Hint_Strategy &hint = map_->id_hint_strategy();
  // Comes after the id is made, because the hint strategy may build the system id from it.
  result = hint.bind(*fresh);
  if (result != 0) {
    // Must happen before `fresh` frees the entry, or the map would keep a dangling pointer.
    user_ids.unbind(fresh->user_id_);
    return result;
  }
  // An entry without a servant has nothing to record here, and with multiple ids the servant map
  // is not touched.
  if (unique && servant != nullptr) {
    result = map_->servant_map()->bind(servant, fresh.get());
    if (result != 0) {
      user_ids.unbind(fresh->user_id_);
      hint.unbind(*fresh);
      return result;
    }
  }
  ZOT_Active_Object_Map::log_binding(who, servant, fresh->user_id_);
  // The maps now refer to the entry, so ownership is given up only after the last step that can
  // fail.
  entry = fresh.release();
  return 0;
}

int ZOT_User_Id_Strategy::bind_using_system_id(ZOT_ServantBase *, CORBA::Short,
                                               ZOT_Active_Object_Map_Entry *&) {
  return -1;
}

int ZOT_System_Id_With_Unique_Id_Strategy::bind_using_system_id(
    ZOT_ServantBase *servant, CORBA::Short priority,
    ZOT_Active_Object_Map_Entry *&entry) {
  return bind_generated(
      servant, priority, entry, true,
      "ZOT_System_Id_With_Unique_Id_Strategy::bind_using_system_id");
}

int ZOT_System_Id_With_Multiple_Id_Strategy::bind_using_system_id(
    ZOT_ServantBase *servant, CORBA::Short priority,
    ZOT_Active_Object_Map_Entry *&entry) {
  return bind_generated(
      servant, priority, entry, false,
      "ZOT_System_Id_With_Multiple_Id_Strategy::bind_using_system_id");
}
