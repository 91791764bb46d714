#ifndef ZOT_ID_UNIQUENESS_STRATEGY_H
#define ZOT_ID_UNIQUENESS_STRATEGY_H

// How an active object map binds and unbinds user ids: under UNIQUE_ID a
// servant map answers servant-to-id questions; under MULTIPLE_ID there is
// none and those questions are refused. Results: 0 success, 1 already
// bound, -1 failure with errno.

#include "zot/sequences/Basic_Sequences.h"

class ZOT_Active_Object_Map;
class ZOT_Active_Object_Map_Entry;
class ZOT_ServantBase;

class ZOT_Id_Uniqueness_Strategy {
public:
  virtual ~ZOT_Id_Uniqueness_Strategy() = default;

  // Non-zero when the servant is in the map; `deactivated` is set when its
  // entry is being deactivated.
  virtual int is_servant_in_map(ZOT_ServantBase *servant,
                                bool &deactivated) = 0;
  virtual int unbind_using_user_id(const CORBA::OctetSeq &user_id) = 0;
  // A new copy of the servant's user id, the caller's.
  virtual int find_user_id_using_servant(ZOT_ServantBase *servant,
                                         CORBA::OctetSeq *&user_id) = 0;
  // A new copy of the servant's system id, the caller's, and its priority.
  virtual int find_system_id_using_servant(ZOT_ServantBase *servant,
                                           CORBA::OctetSeq *&system_id,
                                           CORBA::Short &priority) = 0;
  // Binds the id, or gives a servant to an id bound without one; 1 (and
  // no entry) when the id already has a servant.
  virtual int bind_using_user_id(ZOT_ServantBase *servant,
                                 const CORBA::OctetSeq &user_id,
                                 CORBA::Short priority,
                                 ZOT_Active_Object_Map_Entry *&entry) = 0;
  // Non-zero when an id (deactivated or not) is still bound to the
  // servant; asked once the id it leaves is unbound.
  virtual int remaining_activations(ZOT_ServantBase *servant) = 0;

  void set_active_object_map(ZOT_Active_Object_Map *map) { map_ = map; }

protected:
  // The two strategies differ only in the servant map (null for multiple).
  int bind_entry(ZOT_ServantBase *servant, const CORBA::OctetSeq &user_id,
                 CORBA::Short priority, ZOT_Active_Object_Map_Entry *&entry,
                 bool unique, const char *who);
  int unbind_entry(const CORBA::OctetSeq &user_id, bool unique,
                   const char *who);

  ZOT_Active_Object_Map *map_ = nullptr;
};

class ZOT_Unique_Id_Strategy : public ZOT_Id_Uniqueness_Strategy {
public:
  int is_servant_in_map(ZOT_ServantBase *servant, bool &deactivated) override;
  int unbind_using_user_id(const CORBA::OctetSeq &user_id) override;
  int find_user_id_using_servant(ZOT_ServantBase *servant,
                                 CORBA::OctetSeq *&user_id) override;
  int find_system_id_using_servant(ZOT_ServantBase *servant,
                                   CORBA::OctetSeq *&system_id,
                                   CORBA::Short &priority) override;
  int bind_using_user_id(ZOT_ServantBase *servant,
                         const CORBA::OctetSeq &user_id, CORBA::Short priority,
                         ZOT_Active_Object_Map_Entry *&entry) override;
  int remaining_activations(ZOT_ServantBase *servant) override;

private:
  // The live entry of a servant: 0, else the lookup's failure or -1.
  int live_entry(ZOT_ServantBase *servant, ZOT_Active_Object_Map_Entry *&entry);
};

class ZOT_Multiple_Id_Strategy : public ZOT_Id_Uniqueness_Strategy {
public:
  int is_servant_in_map(ZOT_ServantBase *servant, bool &deactivated) override;
  int unbind_using_user_id(const CORBA::OctetSeq &user_id) override;
  int find_user_id_using_servant(ZOT_ServantBase *servant,
                                 CORBA::OctetSeq *&user_id) override;
  int find_system_id_using_servant(ZOT_ServantBase *servant,
                                   CORBA::OctetSeq *&system_id,
                                   CORBA::Short &priority) override;
  int bind_using_user_id(ZOT_ServantBase *servant,
                         const CORBA::OctetSeq &user_id, CORBA::Short priority,
                         ZOT_Active_Object_Map_Entry *&entry) override;
  int remaining_activations(ZOT_ServantBase *servant) override;
};

#endif // ZOT_ID_UNIQUENESS_STRATEGY_H
