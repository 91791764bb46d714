/*
 * Offers two ways to get from a system id to an entry. The active hint keeps a second map whose
 * key is worked into the system id, so `find` can go straight to the entry; the other keeps no map
 * and uses the user id as the system id.
 */
#include "zot/portable_server/Id_Hint_Strategy.h"

#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Active_Object_Map_Entry.h"

ZOT_Active_Hint_Strategy::ZOT_Active_Hint_Strategy(CORBA::ULong map_size)
    : system_id_map_(map_size) {}

int ZOT_Active_Hint_Strategy::recover_key(const CORBA::OctetSeq &system_id,
                                          CORBA::OctetSeq &user_id) {
  return system_id_map_.recover_key(system_id, user_id);
}

int ZOT_Active_Hint_Strategy::bind(ZOT_Active_Object_Map_Entry &entry) {
  // The system id starts as a copy of the user id; `bind_modify_key` then changes it in place, and
  // `recover_key` gets the user id back.
  if (ZOT_Active_Object_Map::assign_id(entry.system_id_, entry.user_id_) != 0)
    return -1;
  return system_id_map_.bind_modify_key(&entry, entry.system_id_);
}

int ZOT_Active_Hint_Strategy::unbind(ZOT_Active_Object_Map_Entry &entry) {
  // Looks up by the stored system id, which must therefore stay as `bind` left it.
  return system_id_map_.unbind(entry.system_id_);
}

int ZOT_Active_Hint_Strategy::find(const CORBA::OctetSeq &system_id,
                                   ZOT_Active_Object_Map_Entry *&entry) {
  return system_id_map_.find(system_id, entry);
}

size_t ZOT_Active_Hint_Strategy::hint_size() {
  return QEL_Active_Map_Manager_Key::size();
}

int ZOT_Active_Hint_Strategy::system_id(CORBA::OctetSeq *&system_id,
                                        ZOT_Active_Object_Map_Entry &entry) {
  // Hands out a new copy, so the entry keeps its own id; a null copy is reported as -1.
  system_id = ZOT_Active_Object_Map::copy_id(entry.system_id_);
  return system_id == nullptr ? -1 : 0;
}

int ZOT_No_Hint_Strategy::recover_key(const CORBA::OctetSeq &system_id,
                                      CORBA::OctetSeq &user_id) {
  // Nothing is copied: `user_id` borrows the buffer of `system_id` (the false means it will not
  // free it). It must not outlive that buffer or be written through, since the cast removes const.
  user_id.replace(system_id.maximum(), system_id.length(),
                  const_cast<CORBA::Octet *>(system_id.get_buffer()), false);
  return 0;
}

int ZOT_No_Hint_Strategy::bind(ZOT_Active_Object_Map_Entry &) {
  return 0;
}

int ZOT_No_Hint_Strategy::unbind(ZOT_Active_Object_Map_Entry &) {
  return 0;
}

int ZOT_No_Hint_Strategy::find(const CORBA::OctetSeq &,
                               ZOT_Active_Object_Map_Entry *&) {
  // With no map every lookup misses, and `entry` is not set.
  return -1;
}

size_t ZOT_No_Hint_Strategy::hint_size() {
  // No bytes are added, as the system id is the user id unchanged.
  return 0;
}

int ZOT_No_Hint_Strategy::system_id(CORBA::OctetSeq *&system_id,
                                    ZOT_Active_Object_Map_Entry &entry) {
  system_id = ZOT_Active_Object_Map::copy_id(entry.user_id_);
  return system_id == nullptr ? -1 : 0;
}
