#ifndef ZOT_ACTIVE_OBJECT_MAP_ENTRY_H
#define ZOT_ACTIVE_OBJECT_MAP_ENTRY_H

// One object id of a POA's active object map: its servant (none while only
// a reference was made for the id), and what the object adapter tracks of
// it. The map reads the count and the flag; the servant retention strategy
// and the servant upcall change them.

#include "zot/sequences/Basic_Sequences.h"

class ZOT_ServantBase;

class ZOT_Active_Object_Map_Entry {
public:
  // The object id; the user-id map's key.
  CORBA::OctetSeq user_id_;
  // Filled by the active hint only: the slot key followed by the user id.
  CORBA::OctetSeq system_id_;
  // Not owned.
  ZOT_ServantBase *servant_ = nullptr;
  CORBA::UShort reference_count_ = 1;
  bool deactivated_ = false;
  CORBA::Short priority_ = -1;
};

#endif // ZOT_ACTIVE_OBJECT_MAP_ENTRY_H
