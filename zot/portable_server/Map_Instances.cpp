/*
 * Emits the code of the twelve map adapters that the header names by typedef and declares extern.
 * An explicit instantiation compiles every member of the class, used or not, so each key generator
 * must be callable with its map's key type. The list has to match the header's extern declarations
 * argument for argument, or users of the map fail to link.
 */
#include "zot/portable_server/Map_Instances.h"

template class QEL_Map_Manager_Adapter<CORBA::OctetSeq,
                                       ZOT_Active_Object_Map_Entry *,
                                       ZOT_Incremental_Key_Generator>;
template class QEL_Hash_Map_Manager_Ex_Adapter<
    CORBA::OctetSeq, ZOT_Active_Object_Map_Entry *, ZOT_ObjectId_Hash,
    QEL_Equal_To<CORBA::OctetSeq>, ZOT_Incremental_Key_Generator>;
template class QEL_Active_Map_Manager_Adapter<CORBA::OctetSeq,
                                              ZOT_Active_Object_Map_Entry *,
                                              ZOT_Ignore_Original_Key_Adapter>;
template class QEL_Active_Map_Manager_Adapter<
    CORBA::OctetSeq, ZOT_Active_Object_Map_Entry *,
    ZOT_Preserve_Original_Key_Adapter>;
// create_key compiles here as well, but the no-op generator makes it return -1.
template class QEL_Map_Manager_Adapter<
    ZOT_ServantBase *, ZOT_Active_Object_Map_Entry *,
    QEL_Noop_Key_Generator<ZOT_ServantBase *>>;
template class QEL_Hash_Map_Manager_Ex_Adapter<
    ZOT_ServantBase *, ZOT_Active_Object_Map_Entry *, ZOT_Servant_Hash,
    QEL_Equal_To<ZOT_ServantBase *>, QEL_Noop_Key_Generator<ZOT_ServantBase *>>;
template class QEL_Map_Manager_Adapter<CORBA::OctetSeq, ZOT_Root_POA *,
                                       QEL_Noop_Key_Generator<CORBA::OctetSeq>>;
template class QEL_Hash_Map_Manager_Ex_Adapter<
    CORBA::OctetSeq, ZOT_Root_POA *, ZOT_ObjectId_Hash,
    QEL_Equal_To<CORBA::OctetSeq>, QEL_Noop_Key_Generator<CORBA::OctetSeq>>;
// Differs from the persistent name map only in the generator, which is enough to make it a
// separate class that needs its own instance.
template class QEL_Map_Manager_Adapter<CORBA::OctetSeq, ZOT_Root_POA *,
                                       ZOT_Incremental_Key_Generator>;
template class QEL_Hash_Map_Manager_Ex_Adapter<
    CORBA::OctetSeq, ZOT_Root_POA *, ZOT_ObjectId_Hash,
    QEL_Equal_To<CORBA::OctetSeq>, ZOT_Incremental_Key_Generator>;
template class QEL_Active_Map_Manager_Adapter<CORBA::OctetSeq, ZOT_Root_POA *,
                                              ZOT_Ignore_Original_Key_Adapter>;
template class QEL_Active_Map_Manager_Adapter<
    CORBA::OctetSeq, ZOT_Root_POA *, ZOT_Preserve_Original_Key_Adapter>;
