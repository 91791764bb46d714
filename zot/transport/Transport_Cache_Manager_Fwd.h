#ifndef ZOT_TRANSPORT_CACHE_MANAGER_FWD_H
#define ZOT_TRANSPORT_CACHE_MANAGER_FWD_H

// The names a transport needs of the cache that holds it, without the
// cache: the cache, its entry type and the transport's pointer to its own
// entry.

#include <atomic>

template <class EXT, class INT> class QEL_Hash_Map_Entry;
class ZOT_Connection_Purging_Strategy;
class ZOT_Transport;
class ZOT_Transport_Descriptor_Interface;

namespace ZOT {

template <class TRDT> class Cache_ExtId_T;
template <class TT> class Cache_IntId_T;
template <class TT, class TRDT, class PSTRAT> class Transport_Cache_Manager_T;

typedef Cache_ExtId_T<ZOT_Transport_Descriptor_Interface> Cache_ExtId;
typedef Cache_IntId_T<ZOT_Transport> Cache_IntId;
typedef QEL_Hash_Map_Entry<Cache_ExtId, Cache_IntId> Cache_Map_Entry;
// A transport's entry in its cache: null while it is not cached. Written
// only under the cache lock; atomic so that "is there an entry?" may be
// asked without it.
typedef std::atomic<Cache_Map_Entry *> Cache_Entry_Slot;

typedef Transport_Cache_Manager_T<ZOT_Transport,
                                  ZOT_Transport_Descriptor_Interface,
                                  ZOT_Connection_Purging_Strategy>
    Transport_Cache_Manager;

} // namespace ZOT

#endif // ZOT_TRANSPORT_CACHE_MANAGER_FWD_H
