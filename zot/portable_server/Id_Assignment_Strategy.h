#ifndef ZOT_ID_ASSIGNMENT_STRATEGY_H
#define ZOT_ID_ASSIGNMENT_STRATEGY_H

// Who makes the object ids of an active object map: the application
// (USER_ID: binding under a generated id is refused) or the map's user-id
// map, whose new key becomes the id.

#include "zot/sequences/Basic_Sequences.h"

class ZOT_Active_Object_Map;
class ZOT_Active_Object_Map_Entry;
class ZOT_ServantBase;

class ZOT_Id_Assignment_Strategy {
public:
  virtual ~ZOT_Id_Assignment_Strategy() = default;

  // Binds the servant (or none) under a new id: 0 and the entry, else the
  // failing step's result with everything done undone and the entry null.
  virtual int bind_using_system_id(ZOT_ServantBase *servant,
                                   CORBA::Short priority,
                                   ZOT_Active_Object_Map_Entry *&entry) = 0;

  void set_active_object_map(ZOT_Active_Object_Map *map) { map_ = map; }

protected:
  int bind_generated(ZOT_ServantBase *servant, CORBA::Short priority,
                     ZOT_Active_Object_Map_Entry *&entry, bool unique,
                     const char *who);

  ZOT_Active_Object_Map *map_ = nullptr;
};

class ZOT_User_Id_Strategy : public ZOT_Id_Assignment_Strategy {
public:
  int bind_using_system_id(ZOT_ServantBase *servant, CORBA::Short priority,
                           ZOT_Active_Object_Map_Entry *&entry) override;
};

class ZOT_System_Id_With_Unique_Id_Strategy
    : public ZOT_Id_Assignment_Strategy {
public:
  int bind_using_system_id(ZOT_ServantBase *servant, CORBA::Short priority,
                           ZOT_Active_Object_Map_Entry *&entry) override;
};

class ZOT_System_Id_With_Multiple_Id_Strategy
    : public ZOT_Id_Assignment_Strategy {
public:
  int bind_using_system_id(ZOT_ServantBase *servant, CORBA::Short priority,
                           ZOT_Active_Object_Map_Entry *&entry) override;
};

#endif // ZOT_ID_ASSIGNMENT_STRATEGY_H
