#ifndef ZOT_ID_HINT_STRATEGY_H
#define ZOT_ID_HINT_STRATEGY_H

// Whether the system ids of a POA carry a hint: the slot key of a map of
// their own in front of the user id, so that a request's object key finds
// its entry in constant time. System ids come from clients' object keys:
// one too short to hold the hint finds nothing.

#include <cstddef>

#include "zot/sequences/Basic_Sequences.h"
#include "zot/portable_server/Map_Instances.h"

class ZOT_Active_Object_Map_Entry;

class ZOT_Id_Hint_Strategy {
public:
  virtual ~ZOT_Id_Hint_Strategy() = default;

  // The user id inside a system id, as a view of its octets.
  virtual int recover_key(const CORBA::OctetSeq &system_id,
                          CORBA::OctetSeq &user_id) = 0;
  virtual int bind(ZOT_Active_Object_Map_Entry &entry) = 0;
  virtual int unbind(ZOT_Active_Object_Map_Entry &entry) = 0;
  // -1 when the system id names no entry.
  virtual int find(const CORBA::OctetSeq &system_id,
                   ZOT_Active_Object_Map_Entry *&entry) = 0;
  virtual size_t hint_size() = 0;
  // A new copy of the entry's system id, the caller's: 0, or -1 with ENOMEM.
  virtual int system_id(CORBA::OctetSeq *&system_id,
                        ZOT_Active_Object_Map_Entry &entry) = 0;
};

class ZOT_Active_Hint_Strategy : public ZOT_Id_Hint_Strategy {
public:
  explicit ZOT_Active_Hint_Strategy(CORBA::ULong map_size);

  int recover_key(const CORBA::OctetSeq &system_id,
                  CORBA::OctetSeq &user_id) override;
  int bind(ZOT_Active_Object_Map_Entry &entry) override;
  int unbind(ZOT_Active_Object_Map_Entry &entry) override;
  int find(const CORBA::OctetSeq &system_id,
           ZOT_Active_Object_Map_Entry *&entry) override;
  size_t hint_size() override;
  int system_id(CORBA::OctetSeq *&system_id,
                ZOT_Active_Object_Map_Entry &entry) override;

  ZOT_System_Id_Active_Map &system_id_map() { return system_id_map_; }

private:
  ZOT_System_Id_Active_Map system_id_map_;
};

// The system id is the user id.
class ZOT_No_Hint_Strategy : public ZOT_Id_Hint_Strategy {
public:
  int recover_key(const CORBA::OctetSeq &system_id,
                  CORBA::OctetSeq &user_id) override;
  int bind(ZOT_Active_Object_Map_Entry &entry) override;
  int unbind(ZOT_Active_Object_Map_Entry &entry) override;
  int find(const CORBA::OctetSeq &system_id,
           ZOT_Active_Object_Map_Entry *&entry) override;
  size_t hint_size() override;
  int system_id(CORBA::OctetSeq *&system_id,
                ZOT_Active_Object_Map_Entry &entry) override;
};

#endif // ZOT_ID_HINT_STRATEGY_H
