#ifndef ZOT_LIFESPAN_STRATEGY_H
#define ZOT_LIFESPAN_STRATEGY_H

// How an active object map finds the entry of a request's object key. A
// transient POA trusts the hint in the system id; a persistent one checks
// it against the user id first, since the id may come from an earlier run
// of the server whose slot now holds another object.

#include "zot/sequences/Basic_Sequences.h"

class ZOT_Active_Object_Map;
class ZOT_Active_Object_Map_Entry;
class ZOT_ServantBase;

class ZOT_Lifespan_Strategy {
public:
  virtual ~ZOT_Lifespan_Strategy() = default;

  // 0 with the servant and entry of a live binding; -1, entry null, when
  // there is none; another user-id map failure as it came.
  virtual int find_servant_using_system_id_and_user_id(
      const CORBA::OctetSeq &system_id, const CORBA::OctetSeq &user_id,
      ZOT_ServantBase *&servant, ZOT_Active_Object_Map_Entry *&entry) = 0;

  void set_active_object_map(ZOT_Active_Object_Map *map) { map_ = map; }

protected:
  // The user-id map's entry for `user_id`, then `use`.
  int find_by_user_id(const CORBA::OctetSeq &user_id, ZOT_ServantBase *&servant,
                      ZOT_Active_Object_Map_Entry *&entry);
  // The entry's servant when it has one and is not being deactivated.
  static int use(ZOT_Active_Object_Map_Entry *found, ZOT_ServantBase *&servant,
                 ZOT_Active_Object_Map_Entry *&entry);

  ZOT_Active_Object_Map *map_ = nullptr;
};

class ZOT_Transient_Strategy : public ZOT_Lifespan_Strategy {
public:
  int find_servant_using_system_id_and_user_id(
      const CORBA::OctetSeq &system_id, const CORBA::OctetSeq &user_id,
      ZOT_ServantBase *&servant, ZOT_Active_Object_Map_Entry *&entry) override;
};

class ZOT_Persistent_Strategy : public ZOT_Lifespan_Strategy {
public:
  int find_servant_using_system_id_and_user_id(
      const CORBA::OctetSeq &system_id, const CORBA::OctetSeq &user_id,
      ZOT_ServantBase *&servant, ZOT_Active_Object_Map_Entry *&entry) override;
};

#endif // ZOT_LIFESPAN_STRATEGY_H
