#ifndef ZOT_TRANSPORT_CACHE_MANAGER_T_H
#define ZOT_TRANSPORT_CACHE_MANAGER_T_H

// A lane's table of open and opening connections, keyed by the remote
// endpoint. A lookup hands a connection to one user at a time (its entry
// turns busy until the user makes it idle); several connections to one
// endpoint sit under consecutive indexes of the same descriptor. When the
// table is full, purge() closes the given percentage of the least recently
// used idle connections.
//
// Lock order: the cache lock, then a transport's handler lock, never the
// reverse. Connections chosen for purging are marked busy under the cache
// lock and closed after it is released, since closing re-enters the cache
// to remove the entry.
//
// Only one instance exists (ZOT::Transport_Cache_Manager); its members are
// defined and instantiated in Transport_Cache_Manager_T.cpp.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qel/Condition_Thread_Mutex.h"
#include "qel/Hash_Map_Manager_T.h"
#include "qel/Null_Mutex.h"
#include "qel/Thread_Mutex.h"
#include "zot/types/Basic_Types.h"
#include "zot/types/Debug.h"
#include "zot/transport/Transport_Cache_Manager_Fwd.h"

namespace ZOT {

// The state of a cache entry; the names are what debug output prints.
enum Cache_Entries_State {
  ENTRY_IDLE_AND_PURGABLE = 0,     // handed out when connected; purgable
  ENTRY_PURGABLE_BUT_NOT_IDLE = 1, // never handed out; purgable
  ENTRY_BUSY = 2,                  // one user has it, connected or not
  ENTRY_CLOSED = 3,
  ENTRY_CONNECTING = 4, // still connecting: a lookup reports it so
  ENTRY_UNKNOWN = 5     // a freshly made value
};

// The key: a descriptor and an index telling apart connections to one
// endpoint. A key made from a descriptor refers to it and takes its hash
// once (a lookup probes several indexes); a copy (made when an entry is
// stored) owns a duplicate() of it, which is null when the duplicate could
// not be made.
template <class TRDT> class Cache_ExtId_T {
public:
  Cache_ExtId_T() = default;
  explicit Cache_ExtId_T(TRDT *descriptor, CORBA::ULong index = 0)
      : descriptor_(descriptor), hash_(descriptor->hash()), index_(index) {}
  Cache_ExtId_T(const Cache_ExtId_T &rhs);
  Cache_ExtId_T &operator=(const Cache_ExtId_T &rhs);
  ~Cache_ExtId_T();

  // The stored key's descriptor decides.
  bool operator==(const Cache_ExtId_T &rhs) const;
  // The descriptor's hash plus the index, wrapping in 32 bits.
  CORBA::ULong hash() const {
    return static_cast<CORBA::ULong>(hash_ + index_);
  }

  TRDT *property() const { return descriptor_; }
  CORBA::ULong index() const { return index_; }
  void incr_index() { ++index_; }
  void reset_index() { index_ = 0; }

private:
  TRDT *descriptor_ = nullptr;
  bool owns_ = false;
  CORBA::ULong hash_ = 0;
  CORBA::ULong index_ = 0;
};

// The value: the transport (one reference held per value), the entry's
// state and the cache's copy of the transport's connected flag.
template <class TT> class Cache_IntId_T {
public:
  Cache_IntId_T() = default;
  // State ENTRY_UNKNOWN; the connected flag read under the transport's
  // handler lock.
  explicit Cache_IntId_T(TT *transport);
  Cache_IntId_T(const Cache_IntId_T &rhs);
  Cache_IntId_T &operator=(const Cache_IntId_T &rhs);
  ~Cache_IntId_T();

  TT *transport() const { return transport_; }
  Cache_Entries_State recycle_state() const { return state_; }
  void recycle_state(Cache_Entries_State new_state) {
    if (ZOT_debug_level > 9)
      log_recycle(new_state);
    state_ = new_state;
  }
  bool is_connected() const { return is_connected_; }
  void is_connected(bool connected) { is_connected_ = connected; }

  static const char *state_name(Cache_Entries_State state);

private:
  void log_recycle(Cache_Entries_State new_state) const;

  TT *transport_ = nullptr;
  Cache_Entries_State state_ = ENTRY_UNKNOWN;
  bool is_connected_ = false;
};

template <class TRDT> struct Cache_Hash {
  CORBA::ULong operator()(const Cache_ExtId_T<TRDT> &key) const {
    return key.hash();
  }
};
template <class TRDT> struct Cache_Equal {
  bool operator()(const Cache_ExtId_T<TRDT> &stored,
                  const Cache_ExtId_T<TRDT> &key) const {
    return stored == key;
  }
};

template <class TT, class TRDT, class PSTRAT> class Transport_Cache_Manager_T {
public:
  typedef Cache_ExtId_T<TRDT> Cache_ExtId;
  typedef Cache_IntId_T<TT> Cache_IntId;
  typedef QEL_Hash_Map_Manager_Ex<Cache_ExtId, Cache_IntId, Cache_Hash<TRDT>,
                                  Cache_Equal<TRDT>, QEL_Null_Mutex>
      HASH_MAP;
  typedef typename HASH_MAP::ENTRY HASH_MAP_ENTRY;
  typedef std::atomic<HASH_MAP_ENTRY *> Entry_Slot;
  // What close_all_entries hands out, each with a reference.
  typedef std::vector<TT *> Transport_Set;

  enum Find_Result {
    FOUND_NONE = 0,
    FOUND_CONNECTING = 1,
    FOUND_BUSY = 2,
    FOUND_AVAILABLE = 3
  };

  // What reserve() tells its caller to do.
  enum Reserve_Result {
    RESERVED,   // open the connection: the reservation counts it
    LOOK_AGAIN, // a lookup may find a connection now
    GAVE_UP     // the time-out passed (errno ETIME) or the wait failed
  };

  // A connection being opened to an endpoint. While reserved it counts,
  // beside the endpoint's busy connections, against the limit a caller
  // gives reserve(); dropping it gives the place back and wakes the
  // callers waiting for one, whether or not the connection was made (the
  // one made is in the cache by then). Lives on the opener's stack;
  // `descriptor` outlives it. Other callers compare with a copy of the
  // descriptor: the opener's own may change while it connects.
  class Reservation {
  public:
    Reservation(Transport_Cache_Manager_T &cache, TRDT *descriptor)
        : cache_(cache), key_(descriptor), copy_(key_) {}
    ~Reservation() { cache_.release(*this); }
    Reservation(const Reservation &) = delete;
    Reservation &operator=(const Reservation &) = delete;

  private:
    friend class Transport_Cache_Manager_T;
    Transport_Cache_Manager_T &cache_;
    Cache_ExtId key_;  // the opener's lookups; index 0 between uses
    Cache_ExtId copy_; // owns a duplicate, null when none could be made
    Reservation *next_ = nullptr;
    Reservation **link_ = nullptr; // where it is linked; null: not reserved
  };

  // Owns `purging_strategy`. `cache_maximum` buckets, never rehashed; a
  // maximum of 0 refuses every store. Unlocked (`locked` false) it may be
  // used from one thread only.
  Transport_Cache_Manager_T(int percent, PSTRAT *purging_strategy,
                            CORBA::ULong cache_maximum, bool locked);
  ~Transport_Cache_Manager_T();

  Transport_Cache_Manager_T(const Transport_Cache_Manager_T &) = delete;
  Transport_Cache_Manager_T &
  operator=(const Transport_Cache_Manager_T &) = delete;

  // Enters `transport` under the first free index of `descriptor`; a
  // connecting state becomes idle when the transport connected meanwhile.
  // The cache takes its own reference. 0, or -1 (full: the "cache is
  // full" log; no memory, or a descriptor that cannot be duplicated:
  // ENOMEM; the lock failed).
  int store_transport(TRDT *descriptor, TT *transport,
                      Cache_Entries_State state = ENTRY_IDLE_AND_PURGABLE);
  // The first available connection to `descriptor`'s endpoint, marked
  // busy; else a connecting one, else the first busy one. Any result but
  // FOUND_NONE gives `transport` a reference the caller drops.
  // `busy_count` counts the busy entries seen. A busy connection that
  // carries several calls at once is available as it is (left busy) while
  // messages wait in its output queue, and always with `queueing` (a
  // caller that must not block, and will only queue): a caller's message
  // goes out behind those queued before it, instead of on a connection of
  // its own that may never be flushed. With `queueing` a connecting
  // connection that carries one call at a time is marked busy too: its
  // user makes it idle again, and meanwhile lookups count it as busy.
  Find_Result find_transport(TRDT *descriptor, TT *&transport,
                             size_t &busy_count, bool queueing = false);
  // For a caller that found no connection of `reservation`'s endpoint to
  // use: when the endpoint's busy connections (those a lookup sees) and
  // the reserved ones number fewer than `limit` (0: no limit), reserves
  // one more, unless one of the busy ones is a shared connection the peer
  // opened (bidirectional GIOP: a connection of ours may be refused, and a
  // shared one is busy only until its user's request is out). Otherwise
  // waits until the cache changes (a connection made idle, connected,
  // stored or removed, a reservation dropped) or the relative `timeout`
  // (null: none) passes; `timeout` is reduced by the time waited.
  // LOOK_AGAIN at once when a lookup would find a connection available or
  // connecting. `counted` is the number compared with the limit. An
  // unlocked cache, which one thread uses, never waits: it reserves.
  // GAVE_UP with ENOMEM when the descriptor could not be copied.
  // Whatever the limit, a connection still being made that a user claimed
  // (see find_transport) is waited for, as that user soon gives it back;
  // so is, with `queueing` (as for find_transport), one that another
  // caller is opening: a connection being made takes the callers'
  // messages, in their order, instead of one each.
  Reserve_Result reserve(Reservation &reservation, size_t limit,
                         QEL_Time_Value *timeout, size_t &counted,
                         bool queueing = false);
  // When full, closes percent% of the entries, purgable ones only, least
  // recently used first (outside the lock). Always 0.
  int purge();

  // The transport's own entry operations (`entry` is its slot).
  int mark_idle(Entry_Slot &entry);
  int touch_entry(Entry_Slot &entry);
  int remove_entry(Entry_Slot &entry);
  void mark_connected(Entry_Slot &entry, bool connected);
  // Sets the state, except that a busy entry is not made idle: its user
  // does that.
  void reset_entry_state(Entry_Slot &entry, Cache_Entries_State state);

  // Empties the cache, handing every transport to `transports` with a
  // reference the caller drops after closing it. 0 or -1.
  int close_all_entries(Transport_Set &transports);

  size_t current_size() const { return cache_map_.current_size(); }
  size_t total_size() const { return cache_map_.total_size(); }
  CORBA::ULong cache_maximum() const { return cache_maximum_; }
  PSTRAT *purging_strategy() const { return purging_strategy_; }
  // The state of the transport's entry, ENTRY_UNKNOWN when it has none.
  Cache_Entries_State entry_state(Entry_Slot &entry);

private:
  // Holds the cache lock, when the cache locks (a guard failing to take
  // it says so through locked()).
  class Guard;

  int bind_i(Cache_ExtId &key, Cache_IntId &value);
  // A new entry's copy of the connected flag, read again after the entry
  // is the transport's (a connection completing during the store).
  static void refresh_connected_i(Cache_IntId &value);
  Find_Result find_i(Cache_ExtId &key, TT *&transport, size_t &busy_count,
                     bool queueing);
  static bool is_entry_available_i(const HASH_MAP_ENTRY &entry);
  static bool is_entry_connecting_i(const HASH_MAP_ENTRY &entry);
  // A busy connection a lookup hands out as it is (see find_transport).
  static bool is_entry_joinable_i(const HASH_MAP_ENTRY &entry, bool queueing);
  static void log_entry_test(const char *test, const HASH_MAP_ENTRY &entry,
                             bool answer);
  bool is_entry_purgable_i(const HASH_MAP_ENTRY &entry);
  // The entries sorted least recently used first, when the cache is full;
  // `count` 0 otherwise.
  HASH_MAP_ENTRY **fill_set_i(size_t &count);
  static int cpscmp(const void *a, const void *b);
  int close_i(Transport_Set &transports);
  // Leaves the transport a blocking waiter can read from on its own.
  void unregister_for_blocking_wait(TT *transport);
  // Whether a lookup of `key`'s endpoint would hand out or wait on a
  // connection; otherwise `busy` counts the busy ones it saw, `peers_own`
  // tells whether one of them is a shared connection the peer opened
  // (accepted here, cached for the endpoint the peer listens on), and
  // `claimed` whether one is still being made.
  bool usable_i(Cache_ExtId &key, bool queueing, size_t &busy, bool &peers_own,
                bool &claimed);
  size_t reserved_i(const Cache_ExtId &key) const;
  // Waits for the next change of the cache: false when `timeout` passed
  // first (errno ETIME) or the wait failed.
  bool wait_for_change_i(QEL_Time_Value *timeout);
  // Wakes the callers waiting in reserve(); every change that may let one
  // of them go on calls it.
  void changed_i();
  void release(Reservation &reservation);

  int percent_;
  PSTRAT *purging_strategy_;
  HASH_MAP cache_map_;
  QEL_Thread_Mutex cache_map_mutex_;
  // The lock every operation takes; null for an unlocked cache.
  QEL_Thread_Mutex *const cache_lock_;
  CORBA::ULong cache_maximum_;
  // The rest is guarded by the cache lock.
  QEL_Condition_Thread_Mutex changed_;
  uint64_t changes_ = 0;
  size_t waiters_ = 0;
  Reservation *reservations_ = nullptr;
};

} // namespace ZOT

#endif // ZOT_TRANSPORT_CACHE_MANAGER_T_H
