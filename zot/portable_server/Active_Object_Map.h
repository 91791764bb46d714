#ifndef ZOT_ACTIVE_OBJECT_MAP_H
#define ZOT_ACTIVE_OBJECT_MAP_H

// The table of a RETAIN POA's active objects: which servant is active under
// which object id. Its maps and strategies are chosen from the POA's
// policies and the server strategy factory's options; it binds, finds and
// unbinds, reporting with integers (0, 1 already bound, -1 with errno), and
// decides no policy question. The object adapter's lock guards every call.
//
// A system id is the id inside object keys: the user id, or, with the
// active hint, the hint's slot key followed by the user id. The length of
// system ids is fixed for the process by the first map, since the object
// key parser of persistent SYSTEM_ID POAs relies on it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zot/sequences/Basic_Sequences.h"
#include "zot/orb/Server_Strategy_Factory.h"
#include "zot/portable_server/Active_Object_Map_Entry.h"
#include "zot/portable_server/Map_T.h"

class ZOT_Id_Assignment_Strategy;
class ZOT_Id_Hint_Strategy;
class ZOT_Id_Uniqueness_Strategy;
class ZOT_Lifespan_Strategy;
class ZOT_ServantBase;

class ZOT_Active_Object_Map {
public:
  typedef ZOT_Server_Strategy_Factory::Active_Object_Map_Creation_Parameters
      Parameters;
  typedef QEL_Map<CORBA::OctetSeq, ZOT_Active_Object_Map_Entry *>
      user_id_map_type;
  typedef QEL_Map<ZOT_ServantBase *, ZOT_Active_Object_Map_Entry *>
      servant_map_type;
  typedef std::unique_ptr<ZOT_Active_Object_Map_Entry> Entry_Ptr;

  // Raises CORBA::NO_MEMORY (minor 0) when a part cannot be allocated.
  ZOT_Active_Object_Map(int user_id_policy, int unique_id_policy,
                        int persistent_id_policy, const Parameters &params);
  // Deletes every entry; servants are left alone.
  ~ZOT_Active_Object_Map();

  ZOT_Active_Object_Map(const ZOT_Active_Object_Map &) = delete;
  ZOT_Active_Object_Map &operator=(const ZOT_Active_Object_Map &) = delete;

  // Fixes the process's system id size from `params` unless it is already
  // fixed.
  static void set_system_id_size(const Parameters &params);
  // 0 until fixed.
  static size_t system_id_size();

  // True when the id is bound to a servant (`deactivated` set when that
  // entry is being deactivated). An id bound without a servant gives false,
  // and `priorities_match` false when it was bound with another priority.
  bool is_user_id_in_map(const CORBA::OctetSeq &user_id, CORBA::Short priority,
                         bool &priorities_match, bool &deactivated);

  user_id_map_type &user_id_map() { return *user_id_map_; }
  // Null under MULTIPLE_ID.
  servant_map_type *servant_map() { return servant_map_.get(); }
  ZOT_Id_Uniqueness_Strategy &id_uniqueness_strategy() {
    return *id_uniqueness_strategy_;
  }
  ZOT_Lifespan_Strategy &lifespan_strategy() { return *lifespan_strategy_; }
  ZOT_Id_Assignment_Strategy &id_assignment_strategy() {
    return *id_assignment_strategy_;
  }
  ZOT_Id_Hint_Strategy &id_hint_strategy() { return *id_hint_strategy_; }
  // True with the active hint or an active user-id map.
  bool using_active_maps() const { return using_active_maps_; }

  // For the strategies. A new entry, or null with ENOMEM.
  static ZOT_Active_Object_Map_Entry *new_entry();
  // Copies without raising: 0, or -1 with ENOMEM.
  static int assign_id(CORBA::OctetSeq &to, const CORBA::OctetSeq &from);
  // A new copy, the caller's, or null with ENOMEM.
  static CORBA::OctetSeq *copy_id(const CORBA::OctetSeq &id);
  // Binds an entry with its user id in the hint, the user-id map and (for
  // `unique`, with a servant) the servant map; a failure undoes the steps
  // done and is returned.
  int bind_entry(ZOT_Active_Object_Map_Entry &entry, bool unique);
  // The debug lines of a bind and an unbind (above debug level 7).
  static void log_binding(const char *who, ZOT_ServantBase *servant,
                          const CORBA::OctetSeq &id);
  static void log_unbinding(const char *who, const CORBA::OctetSeq &id);

private:
  // Declared in the reverse of the order they are destroyed in.
  std::unique_ptr<user_id_map_type> user_id_map_;
  std::unique_ptr<servant_map_type> servant_map_;
  std::unique_ptr<ZOT_Id_Uniqueness_Strategy> id_uniqueness_strategy_;
  std::unique_ptr<ZOT_Lifespan_Strategy> lifespan_strategy_;
  std::unique_ptr<ZOT_Id_Assignment_Strategy> id_assignment_strategy_;
  std::unique_ptr<ZOT_Id_Hint_Strategy> id_hint_strategy_;
  bool using_active_maps_ = false;
};

#endif // ZOT_ACTIVE_OBJECT_MAP_H
