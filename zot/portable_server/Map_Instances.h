/*
 * Fixes the template arguments of the object adapter's maps and gives each combination a name. All
 * of them implement QEL_Map over either an entry pointer or a POA pointer, so the owner can pick a
 * linear, hash or active map at run time and use it through the base class. The extern
 * declarations at the end keep including files from instantiating the adapters again;
 * Map_Instances.cpp supplies the code. A new combination therefore needs a typedef, an extern
 * declaration and a matching instantiation there.
 */
#ifndef ZOT_MAP_INSTANCES_H
#define ZOT_MAP_INSTANCES_H

// The maps of the object adapter, one instance per kind and use, compiled
// once in this library: the active object map's user-id, system-id and
// servant maps, and the object adapter's maps of POAs.

#include "zot/sequences/Basic_Sequences.h"
#include "zot/portable_server/Active_Map_Manager_Adapter_T.h"
#include "zot/portable_server/Hash_Map_Manager_Ex_Adapter_T.h"
#include "zot/portable_server/Key_Adapters.h"
#include "zot/portable_server/Map_Functors.h"
#include "zot/portable_server/Map_Manager_Adapter_T.h"
#include "zot/portable_server/Map_T.h"

// Forward declarations are enough: the maps hold pointers to these classes and do not own what
// they point to.
class ZOT_Active_Object_Map_Entry;
class ZOT_Root_POA;
class ZOT_ServantBase;

// The active object map's user-id map: linear, dynamic, or active when
// the map makes the ids (system ids that are never reactivated).
typedef QEL_Map_Manager_Adapter<CORBA::OctetSeq, ZOT_Active_Object_Map_Entry *,
                                ZOT_Incremental_Key_Generator>
    ZOT_User_Id_Linear_Map;
// Takes the same generator as the linear map, so the map can make ids whichever of the two is
// chosen. Hash and equality both look at the octets alone, so two separate sequences with equal
// content find the same entry.
typedef QEL_Hash_Map_Manager_Ex_Adapter<
    CORBA::OctetSeq, ZOT_Active_Object_Map_Entry *, ZOT_ObjectId_Hash,
    QEL_Equal_To<CORBA::OctetSeq>, ZOT_Incremental_Key_Generator>
    ZOT_User_Id_Hash_Map;
// The third argument is a key adapter, not a key generator: an active map gets its keys from its
// slots.
typedef QEL_Active_Map_Manager_Adapter<CORBA::OctetSeq,
                                       ZOT_Active_Object_Map_Entry *,
                                       ZOT_Ignore_Original_Key_Adapter>
    ZOT_User_Id_Active_Map;
// The active hint's system-id map: slot key, then the user id.
typedef QEL_Active_Map_Manager_Adapter<CORBA::OctetSeq,
                                       ZOT_Active_Object_Map_Entry *,
                                       ZOT_Preserve_Original_Key_Adapter>
    ZOT_System_Id_Active_Map;
// The servant map (UNIQUE_ID only).
typedef QEL_Map_Manager_Adapter<ZOT_ServantBase *,
                                ZOT_Active_Object_Map_Entry *,
                                QEL_Noop_Key_Generator<ZOT_ServantBase *>>
    ZOT_Servant_Linear_Map;
// Hashes the servant's address, not its content, so an entry is found only through the same
// pointer it was bound with.
typedef QEL_Hash_Map_Manager_Ex_Adapter<
    ZOT_ServantBase *, ZOT_Active_Object_Map_Entry *, ZOT_Servant_Hash,
    QEL_Equal_To<ZOT_ServantBase *>, QEL_Noop_Key_Generator<ZOT_ServantBase *>>
    ZOT_Servant_Hash_Map;

// The object adapter's maps of persistent POA names, of transient POAs,
// and its active hint for persistent names.
typedef QEL_Map_Manager_Adapter<CORBA::OctetSeq, ZOT_Root_POA *,
                                QEL_Noop_Key_Generator<CORBA::OctetSeq>>
    ZOT_Persistent_POA_Name_Linear_Map;
// The caller must supply the POA name as key, since the no-op generator fails every request to
// make one.
typedef QEL_Hash_Map_Manager_Ex_Adapter<
    CORBA::OctetSeq, ZOT_Root_POA *, ZOT_ObjectId_Hash,
    QEL_Equal_To<CORBA::OctetSeq>, QEL_Noop_Key_Generator<CORBA::OctetSeq>>
    ZOT_Persistent_POA_Name_Hash_Map;
// Here the map can make the key itself, through bind_create_key.
typedef QEL_Map_Manager_Adapter<CORBA::OctetSeq, ZOT_Root_POA *,
                                ZOT_Incremental_Key_Generator>
    ZOT_Transient_POA_Linear_Map;
// Same key, value and hash as the persistent name hash map; only the generator differs, so the two
// are unrelated types beneath QEL_Map and cannot stand in for each other.
typedef QEL_Hash_Map_Manager_Ex_Adapter<
    CORBA::OctetSeq, ZOT_Root_POA *, ZOT_ObjectId_Hash,
    QEL_Equal_To<CORBA::OctetSeq>, ZOT_Incremental_Key_Generator>
    ZOT_Transient_POA_Hash_Map;
typedef QEL_Active_Map_Manager_Adapter<CORBA::OctetSeq, ZOT_Root_POA *,
                                       ZOT_Ignore_Original_Key_Adapter>
    ZOT_Transient_POA_Active_Map;
// Keeps the POA name along with the slot key, so that recover_key can give the name back.
typedef QEL_Active_Map_Manager_Adapter<CORBA::OctetSeq, ZOT_Root_POA *,
                                       ZOT_Preserve_Original_Key_Adapter>
    ZOT_Persistent_POA_Name_Active_Map;

// One declaration for each typedef above, in the same order. The arguments are written out in full
// because an explicit instantiation cannot name its class through a typedef.
extern template class QEL_Map_Manager_Adapter<CORBA::OctetSeq,
                                              ZOT_Active_Object_Map_Entry *,
                                              ZOT_Incremental_Key_Generator>;
extern template class QEL_Hash_Map_Manager_Ex_Adapter<
    CORBA::OctetSeq, ZOT_Active_Object_Map_Entry *, ZOT_ObjectId_Hash,
    QEL_Equal_To<CORBA::OctetSeq>, ZOT_Incremental_Key_Generator>;
extern template class QEL_Active_Map_Manager_Adapter<
    CORBA::OctetSeq, ZOT_Active_Object_Map_Entry *,
    ZOT_Ignore_Original_Key_Adapter>;
extern template class QEL_Active_Map_Manager_Adapter<
    CORBA::OctetSeq, ZOT_Active_Object_Map_Entry *,
    ZOT_Preserve_Original_Key_Adapter>;
extern template class QEL_Map_Manager_Adapter<
    ZOT_ServantBase *, ZOT_Active_Object_Map_Entry *,
    QEL_Noop_Key_Generator<ZOT_ServantBase *>>;
extern template class QEL_Hash_Map_Manager_Ex_Adapter<
    ZOT_ServantBase *, ZOT_Active_Object_Map_Entry *, ZOT_Servant_Hash,
    QEL_Equal_To<ZOT_ServantBase *>, QEL_Noop_Key_Generator<ZOT_ServantBase *>>;
extern template class QEL_Map_Manager_Adapter<
    CORBA::OctetSeq, ZOT_Root_POA *, QEL_Noop_Key_Generator<CORBA::OctetSeq>>;
extern template class QEL_Hash_Map_Manager_Ex_Adapter<
    CORBA::OctetSeq, ZOT_Root_POA *, ZOT_ObjectId_Hash,
    QEL_Equal_To<CORBA::OctetSeq>, QEL_Noop_Key_Generator<CORBA::OctetSeq>>;
extern template class QEL_Map_Manager_Adapter<CORBA::OctetSeq, ZOT_Root_POA *,
                                              ZOT_Incremental_Key_Generator>;
extern template class QEL_Hash_Map_Manager_Ex_Adapter<
    CORBA::OctetSeq, ZOT_Root_POA *, ZOT_ObjectId_Hash,
    QEL_Equal_To<CORBA::OctetSeq>, ZOT_Incremental_Key_Generator>;
extern template class QEL_Active_Map_Manager_Adapter<
    CORBA::OctetSeq, ZOT_Root_POA *, ZOT_Ignore_Original_Key_Adapter>;
extern template class QEL_Active_Map_Manager_Adapter<
    CORBA::OctetSeq, ZOT_Root_POA *, ZOT_Preserve_Original_Key_Adapter>;

#endif // ZOT_MAP_INSTANCES_H
