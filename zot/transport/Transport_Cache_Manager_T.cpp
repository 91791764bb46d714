/*
 * Keeps connections in a hash map keyed by descriptor, hash and index, so several connections to
 * one endpoint sit at successive indexes. Lookups walk those indexes and claim an idle connection
 * by marking its entry busy; storing, state changes, removal and purging work under the same cache
 * lock. A thread that finds nothing usable calls reserve, which lets it open a connection or makes
 * it wait for a change in the cache. Map entries hold a reference to their transport, and the
 * transport points back to its entry. The cache lock is taken first, a transport's handler lock
 * inside it.
 */
#include "zot/transport/Transport_Cache_Manager_T.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

#include "qel/Countdown_Time_T.h"
#include "qel/Guard_T.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/Reactor.h"
#include "zot/transport/Connection_Purging_Strategy.h"
#include "zot/types/Debug.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Descriptor_Interface.h"

namespace ZOT {

namespace {

// Null gives 0, so the trace lines can pass an entry's transport without testing it.
int id_of(const ZOT_Transport *transport) {
  return transport != nullptr ? static_cast<int>(transport->id()) : 0;
}

const char *true_false(bool value) {
  return value ? "true" : "false";
}

// Whether the connection carries several calls at once (multiplexed).
bool shares_requests(const ZOT_Transport &transport) {
  return transport.tms() != nullptr && transport.tms()->shared();
}

} // namespace

// --- the key ---

template <class TRDT>
Cache_ExtId_T<TRDT>::Cache_ExtId_T(const Cache_ExtId_T &rhs)
    : descriptor_(rhs.descriptor_ != nullptr ? rhs.descriptor_->duplicate()
                                             : nullptr),
      owns_(true), hash_(rhs.hash_), index_(rhs.index_) {}

// After an assignment the key owns its descriptor, even if it only borrowed one before. The hash
// is taken over rather than computed again.
template <class TRDT>
Cache_ExtId_T<TRDT> &Cache_ExtId_T<TRDT>::operator=(const Cache_ExtId_T &rhs) {
  if (this != &rhs) {
    // Duplicated before the old descriptor is deleted, so an exception from the copy leaves this
    // key as it was.
    TRDT *const copy =
        rhs.descriptor_ != nullptr ? rhs.descriptor_->duplicate() : nullptr;
    if (owns_)
      delete descriptor_;
    descriptor_ = copy;
    owns_ = true;
    hash_ = rhs.hash_;
    index_ = rhs.index_;
  }
  return *this;
}

template <class TRDT> Cache_ExtId_T<TRDT>::~Cache_ExtId_T() {
  // A key that merely borrows its caller's descriptor leaves it alone; copies of a key own theirs.
  if (owns_)
    delete descriptor_;
}

// The index is part of the identity: two connections to one endpoint have equal descriptors but
// differ here. A key without a descriptor equals nothing, not even itself, which is why bind_i
// refuses to keep one. The hash is not compared, so callers may test it first as a cheap filter.
template <class TRDT>
bool Cache_ExtId_T<TRDT>::operator==(const Cache_ExtId_T &rhs) const {
  return index_ == rhs.index_ && descriptor_ != nullptr &&
         descriptor_->is_equivalent(rhs.descriptor_);
}

// --- the value ---

template <class TT>
Cache_IntId_T<TT>::Cache_IntId_T(TT *transport) : transport_(transport) {
  {
    // The flag changes under the handler lock, so it is read under it. If the lock fails the value
    // counts as not connected, which refresh_connected_i can still correct once the entry is
    // stored. The transport must not be null here.
    QEL_Guard<QEL_Lock> guard(transport->handler_lock());
    is_connected_ = guard.locked() && transport->is_connected();
  }
  // Each value owns one reference to its transport: the constructors take it, assignment exchanges
  // it and the destructor drops it. The cache's hold on a transport is thus simply the value in
  // the map.
  transport->add_reference();
  ZOTLIB_TRACE(9, LM_DEBUG,
               "ZOT (%P|%t) - Cache_IntId_T::Cache_IntId_T, this=%@ "
               "Transport[%d] is%Cconnected\n",
               this, id_of(transport), is_connected_ ? " " : " not ");
}

template <class TT>
Cache_IntId_T<TT>::Cache_IntId_T(const Cache_IntId_T &rhs)
    : transport_(rhs.transport_), state_(rhs.state_),
      is_connected_(rhs.is_connected_) {
  if (transport_ != nullptr)
    transport_->add_reference();
}

template <class TT>
Cache_IntId_T<TT> &Cache_IntId_T<TT>::operator=(const Cache_IntId_T &rhs) {
  if (this != &rhs) {
    // The new reference comes before the old one goes, so the count of a transport that both sides
    // hold never dips in between.
    if (rhs.transport_ != nullptr)
      rhs.transport_->add_reference();
    if (transport_ != nullptr)
      transport_->remove_reference();
    transport_ = rhs.transport_;
    state_ = rhs.state_;
    is_connected_ = rhs.is_connected_;
  }
  return *this;
}

template <class TT> Cache_IntId_T<TT>::~Cache_IntId_T() {
  if (transport_ != nullptr)
    transport_->remove_reference();
}

// Prints state_ as the old state, so it has to run before the new state is assigned.
template <class TT>
void Cache_IntId_T<TT>::log_recycle(Cache_Entries_State new_state) const {
  ZOTLIB_LOG(LM_DEBUG,
             "ZOT (%P|%t) - Cache_IntId_T::recycle_state, %C->%C "
             "Transport[%d] IntId=%@\n",
             state_name(state_), state_name(new_state), id_of(transport_),
             this);
}

template <class TT>
const char *Cache_IntId_T<TT>::state_name(Cache_Entries_State state) {
  // There is no default case, so a compiler that checks switches over enumerations can report a
  // state missing here; the text after the switch answers for values outside the enumeration.
  switch (state) {
  case ENTRY_IDLE_AND_PURGABLE:
    return "ENTRY_IDLE_AND_PURGABLE";
  case ENTRY_PURGABLE_BUT_NOT_IDLE:
    return "ENTRY_PURGABLE_BUT_NOT_IDLE";
  case ENTRY_BUSY:
    return "ENTRY_BUSY";
  case ENTRY_CLOSED:
    return "ENTRY_CLOSED";
  case ENTRY_CONNECTING:
    return "ENTRY_CONNECTING";
  case ENTRY_UNKNOWN:
    return "ENTRY_UNKNOWN";
  }
  return "***Unknown enum value, update Cache_IntId_T::state_name()";
}

// --- the cache ---

template <class TT, class TRDT, class PSTRAT>
class Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::Guard {
public:
  // Conditional locking is beyond the static analysis.
  explicit Guard(QEL_Thread_Mutex *lock) QEL_NO_THREAD_SAFETY_ANALYSIS
      : lock_(lock != nullptr && lock->acquire() == 0 ? lock : nullptr),
        locked_(lock == nullptr || lock_ != nullptr) {}
  // Releases only what the constructor acquired: lock_ is null both for a cache without a lock and
  // after a failed acquire.
  ~Guard() QEL_NO_THREAD_SAFETY_ANALYSIS {
    if (lock_ != nullptr)
      lock_->release();
  }
  Guard(const Guard &) = delete;
  Guard &operator=(const Guard &) = delete;
  // True also for a cache that runs without a lock; false only if acquiring a real lock failed.
  // Callers must test it before they touch the map.
  bool locked() const { return locked_; }

private:
  // Must stay declared before locked_: members are initialised in this order, and the initialiser
  // of locked_ reads lock_.
  QEL_Thread_Mutex *const lock_;
  const bool locked_;
};

// Takes ownership of the purging strategy, which the destructor deletes. With locked false
// cache_lock_ is null and every Guard passes without locking, so such a cache is for a single
// user. The condition changed_ is tied to the mutex in either case, and reserve therefore refuses
// to wait when cache_lock_ is null.
template <class TT, class TRDT, class PSTRAT>
Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::Transport_Cache_Manager_T(
    int percent, PSTRAT *purging_strategy, CORBA::ULong cache_maximum,
    bool locked)
    : percent_(percent), purging_strategy_(purging_strategy),
      cache_map_(cache_maximum != 0 ? cache_maximum : 1),
      cache_lock_(locked ? &cache_map_mutex_ : nullptr),
      cache_maximum_(cache_maximum), changed_(cache_map_mutex_) {
  if (cache_maximum == 0)
    cache_map_.close(); // no buckets: every store is refused as full
}

template <class TT, class TRDT, class PSTRAT>
Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::~Transport_Cache_Manager_T() {
  delete purging_strategy_;
}

// Stores value under the first index, counting up from the key's own, that no other transport
// holds. If {h:0} and {h:1} belong to other transports, the loop raises the index twice and the
// third connection lands at {h:2}. The caller holds the cache lock; key keeps the index reached.
// Returns -1 when the cache is full or the entry could not be made.
template <class TT, class TRDT, class PSTRAT>
int Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::bind_i(Cache_ExtId &key,
                                                        Cache_IntId &value) {
  TT *const transport = value.transport();
  ZOTLIB_TRACE(4, LM_INFO,
               "ZOT (%P|%t) - Transport_Cache_Manager_T::bind_i, "
               "Transport[%d] @ hash:index{%d:%d}\n",
               id_of(transport), static_cast<int>(key.hash()),
               static_cast<int>(key.index()));
  purging_strategy_->update_item(*transport);
  for (;;) {
    if (cache_map_.current_size() >= cache_maximum_) {
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Transport_Cache_Manager_T::bind_i, "
                   "ERROR: unable to bind transport, cache is full\n");
      return -1;
    }
    HASH_MAP_ENTRY *entry = nullptr;
    const int bound = cache_map_.bind_i(key, value, entry);
    if (bound == 0 && entry->key().property() != nullptr) {
      // Published before the connected flag is read once more: a connection that completes after
      // this store finds its entry through the slot, and one that completed earlier is noticed by
      // refresh_connected_i.
      transport->cache_map_entry().store(entry, std::memory_order_release);
      refresh_connected_i(entry->item());
      changed_i();
      break;
    }
    if (bound != 1) {
      // A key whose descriptor could not be copied would make an entry
      // nobody can find or compare: refused like a failed allocation.
      if (bound == 0)
        cache_map_.unbind_i(entry);
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Transport_Cache_Manager_T::bind_i, "
                   "ERROR: unable to bind transport\n");
      errno = ENOMEM;
      return -1;
    }
    Cache_IntId &held = entry->item();
    // The same transport stored again gets no second entry; the one it has takes over the new
    // state and flag.
    if (held.transport() == transport) {
      held.recycle_state(value.recycle_state());
      if (held.is_connected() != value.is_connected()) {
        ZOTLIB_TRACE(9, LM_DEBUG,
                     "ZOT (%P|%t) - Transport_Cache_Manager::bind_i, Updating "
                     "existing entry sets is_connected to %C\n",
                     true_false(value.is_connected()));
        held.is_connected(value.is_connected());
      }
      changed_i();
      break;
    }
    // Another transport holds this index. Searches stop at the first gap, so taking the next index
    // keeps the connections to one endpoint in an unbroken row.
    key.incr_index();
    ZOTLIB_TRACE(8, LM_DEBUG,
                 "ZOT (%P|%t) - Transport_Cache_Manager_T::bind_i, Unable to "
                 "bind Transport[%d] @ hash:index{%d:%d}. Trying with a new "
                 "index\n",
                 id_of(transport), static_cast<int>(key.hash()),
                 static_cast<int>(key.index()));
  }
  ZOTLIB_TRACE(4, LM_INFO,
               "ZOT (%P|%t) - Transport_Cache_Manager_T::bind_i: Success "
               "Transport[%d] @ hash:index{%d:%d}. Cache size is [%d]\n",
               id_of(transport), static_cast<int>(key.hash()),
               static_cast<int>(key.index()),
               static_cast<int>(cache_map_.current_size()));
  return 0;
}

template <class TT, class TRDT, class PSTRAT>
void Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::refresh_connected_i(
    Cache_IntId &value) {
  TT *const transport = value.transport();
  if (value.is_connected() || transport == nullptr)
    return;
  // The transport sets its flag under its handler lock and only then
  // looks for its entry, without the cache lock: had it looked before the
  // entry was stored, the flag is read here.
  QEL_Guard<QEL_Lock> guard(transport->handler_lock());
  // If the handler lock fails the entry just stays unconnected, and a later mark_connected or
  // reset_entry_state can still set the flag.
  if (!guard.locked() || !transport->is_connected())
    return;
  value.is_connected(true);
  // Only a connecting entry becomes idle. One stored as busy has a user already and stays with it.
  if (value.recycle_state() == ENTRY_CONNECTING)
    value.recycle_state(ENTRY_IDLE_AND_PURGABLE);
}

template <class TT, class TRDT, class PSTRAT>
int Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::store_transport(
    TRDT *descriptor, TT *transport, Cache_Entries_State state) {
  if (descriptor == nullptr || transport == nullptr)
    return -1;
  // The key takes the hash, which may resolve the host name the first
  // time: never under the cache lock.
  Cache_ExtId key(descriptor);
  Guard guard(cache_lock_);
  if (!guard.locked())
    return -1;
  // Reads the connected flag under the transport's handler lock while the cache lock is held. Code
  // that takes the cache lock while holding a handler lock would reverse this order and could
  // deadlock.
  Cache_IntId value(transport);
  // The connection may have completed between the caller's choice of state and this point. Stored
  // as connecting, it would make lookups treat a finished connection as one still to wait for.
  if (state == ENTRY_CONNECTING && value.is_connected())
    state = ENTRY_IDLE_AND_PURGABLE;
  value.recycle_state(state);
  return bind_i(key, value);
}

// Idle alone is not enough: an idle entry whose transport is not connected fails here and is then
// taken by is_entry_connecting_i. A connected entry in ENTRY_PURGABLE_BUT_NOT_IDLE passes neither
// test and counts as busy.
template <class TT, class TRDT, class PSTRAT>
bool Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::is_entry_available_i(
    const HASH_MAP_ENTRY &entry) {
  const Cache_IntId &value = entry.item();
  const bool available = value.recycle_state() == ENTRY_IDLE_AND_PURGABLE &&
                         (value.transport() == nullptr || value.is_connected());
  if (ZOT_debug_level > 8)
    log_entry_test("is_entry_available_i", entry, available);
  return available;
}

// ENTRY_CONNECTING counts even if the connected flag is already true, since mark_connected sets
// the flag without touching the state. In the other states the missing connection decides, except
// for a busy entry.
template <class TT, class TRDT, class PSTRAT>
bool Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::is_entry_connecting_i(
    const HASH_MAP_ENTRY &entry) {
  const Cache_IntId &value = entry.item();
  // A connection still being made that a user claimed is busy: a second
  // user of an exclusive connection would take the first one's replies.
  const bool connecting =
      value.recycle_state() == ENTRY_CONNECTING ||
      (value.recycle_state() != ENTRY_BUSY && value.transport() != nullptr &&
       !value.is_connected());
  if (ZOT_debug_level > 8)
    log_entry_test("is_entry_connecting_i", entry, connecting);
  return connecting;
}

// Lets a further user onto a busy connection that carries several calls at once. A caller that
// queues may join at any time, another one only while octets wait in the transport's output queue.
// The entry's state stays busy, as its first user has not let go.
template <class TT, class TRDT, class PSTRAT>
bool Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::is_entry_joinable_i(
    const HASH_MAP_ENTRY &entry, bool queueing) {
  const Cache_IntId &value = entry.item();
  const TT *const transport = value.transport();
  const bool joinable = value.recycle_state() == ENTRY_BUSY &&
                        value.is_connected() && transport != nullptr &&
                        shares_requests(*transport) &&
                        (queueing || transport->queued_bytes() != 0);
  if (ZOT_debug_level > 8)
    log_entry_test("is_entry_joinable_i", entry, joinable);
  return joinable;
}

// Writes without checking the debug level, so the three tests check it first and skip the call in
// normal running.
template <class TT, class TRDT, class PSTRAT>
void Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::log_entry_test(
    const char *test, const HASH_MAP_ENTRY &entry, bool answer) {
  const Cache_IntId &value = entry.item();
  ZOTLIB_LOG(LM_DEBUG,
             "ZOT (%P|%t) - Transport_Cache_Manager_T::%C[%d], %C, state is "
             "%C\n",
             test, id_of(value.transport()), true_false(answer),
             Cache_IntId::state_name(value.recycle_state()));
}

namespace {

void log_found(const char *what, const ZOT_Transport *transport,
               CORBA::ULong hash, CORBA::ULong index) {
  ZOTLIB_LOG(LM_DEBUG,
             "ZOT (%P|%t) - Transport_Cache_Manager_T::find_i, Found %C "
             "Transport[%d] @hash:index {%d:%d}\n",
             what, id_of(transport), static_cast<int>(hash),
             static_cast<int>(index));
}

} // namespace

// Walks the indexes from the key's own and prefers an available or joinable entry, then a
// connecting one, then the first busy one. With index 0 busy, 1 connecting and 2 idle and
// connected, it marks 2 busy and returns it with busy_count 1; without index 2 it returns 1 as
// FOUND_CONNECTING, again with busy_count 1. With FOUND_NONE transport is left untouched.
template <class TT, class TRDT, class PSTRAT>
typename Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::Find_Result
Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::find_i(Cache_ExtId &key,
                                                    TT *&transport,
                                                    size_t &busy_count,
                                                    bool queueing) {
  busy_count = 0;
  Find_Result result = FOUND_NONE;
  HASH_MAP_ENTRY *found = nullptr;
  for (;; key.incr_index()) {
    HASH_MAP_ENTRY *entry = nullptr;
    // The first missing index ends the search.
    if (cache_map_.find_i(key, entry) != 0)
      break;
    if (is_entry_available_i(*entry)) {
      // Claimed in the same locked step that found it, so no second lookup can take the connection
      // as idle.
      entry->item().recycle_state(ENTRY_BUSY);
      found = entry;
      result = FOUND_AVAILABLE;
      if (ZOT_debug_level > 6)
        log_found("available", entry->item().transport(), key.hash(),
                  key.index());
      break;
    }
    if (is_entry_joinable_i(*entry, queueing)) {
      found = entry;
      result = FOUND_AVAILABLE;
      if (ZOT_debug_level > 6)
        log_found("shared", entry->item().transport(), key.hash(), key.index());
      break;
    }
    if (is_entry_connecting_i(*entry)) {
      if (ZOT_debug_level > 6)
        log_found("connecting", entry->item().transport(), key.hash(),
                  key.index());
      // A connecting entry beats a busy one.
      if (result != FOUND_CONNECTING) {
        found = entry;
        result = FOUND_CONNECTING;
      }
      // The walk goes on, because a later index may hold a connection that is ready now.
      // Connecting entries are not added to busy_count.
      continue;
    }
    // Only the first busy entry is remembered, and it never displaces a connecting one; later ones
    // are just counted.
    if (result == FOUND_NONE && busy_count == 0) {
      found = entry;
      result = FOUND_BUSY;
    }
    ++busy_count;
    if (ZOT_debug_level > 6)
      log_found("busy", entry->item().transport(), key.hash(), key.index());
  }
  if (found != nullptr) {
    transport = found->item().transport();
    // Taken while the entry still holds its own reference. Once the lock is gone the entry may be
    // removed, and this reference, which the caller has to drop, keeps the transport alive.
    transport->add_reference();
    if (result == FOUND_AVAILABLE)
      purging_strategy_->update_item(*transport);
    // A queueing caller claims an exclusive connection while it is still being made. From then on
    // is_entry_connecting_i turns others away, and usable_i reports the entry as claimed, so that
    // reserve waits for it.
    if (result == FOUND_CONNECTING && queueing && !shares_requests(*transport))
      found->item().recycle_state(ENTRY_BUSY);
  }
  return result;
}

template <class TT, class TRDT, class PSTRAT>
typename Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::Find_Result
Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::find_transport(TRDT *descriptor,
                                                            TT *&transport,
                                                            size_t &busy_count,
                                                            bool queueing) {
  busy_count = 0;
  if (descriptor == nullptr) {
    transport = nullptr;
    return FOUND_NONE;
  }
  // The key takes the hash, which may resolve the host name the first
  // time: never under the cache lock.
  Cache_ExtId key(descriptor);
  Find_Result result;
  {
    // The block ends the lock before the reactor is called below: unregister_for_blocking_wait
    // works on the transport alone and needs nothing from the map.
    Guard guard(cache_lock_);
    if (!guard.locked())
      return FOUND_NONE;
    result = find_i(key, transport, busy_count, queueing);
  }
  if (result == FOUND_AVAILABLE && transport->parts().use_cleanup_options)
    unregister_for_blocking_wait(transport);
  return result;
}

// A thread that will block in its own reads must not share the input with the reactor, so the
// handler's read events are taken out. Strategies that do not block keep their registration.
template <class TT, class TRDT, class PSTRAT>
void Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::unregister_for_blocking_wait(
    TT *transport) {
  ZOT_Wait_Strategy *const ws = transport->wait_strategy();
  if (ws == nullptr || ws->non_blocking())
    return;
  QEL_Event_Handler *const handler = transport->event_handler_i();
  QEL_Reactor *const reactor = transport->parts().reactor;
  if (handler != nullptr && reactor != nullptr &&
      reactor->remove_handler(handler, QEL_Event_Handler::READ_MASK |
                                           QEL_Event_Handler::DONT_CALL) ==
          -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport_Cache_Manager_T[%d]::find_transport, "
                 "remove_handler failed\n",
                 id_of(transport));
    // Leaves is_registered as it was, since the reactor may still hold the handler. The flag is
    // cleared only after a removal that worked, or when there was no handler or reactor to remove
    // from.
    return;
  }
  ws->is_registered(false);
}

// Needs both a state that permits purging and the transport's own consent. Busy, closed and
// connecting entries are passed over, so a connection in use is not taken from its user.
template <class TT, class TRDT, class PSTRAT>
bool Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::is_entry_purgable_i(
    const HASH_MAP_ENTRY &entry) {
  const Cache_IntId &value = entry.item();
  const Cache_Entries_State state = value.recycle_state();
  const bool purgable = (state == ENTRY_IDLE_AND_PURGABLE ||
                         state == ENTRY_PURGABLE_BUT_NOT_IDLE) &&
                        value.transport() != nullptr &&
                        value.transport()->can_be_purged();
  ZOTLIB_TRACE(8, LM_DEBUG,
               "ZOT (%P|%t) - Transport_Cache_Manager_T::"
               "is_entry_purgable_i[%d], %C, state is %C\n",
               id_of(value.transport()), true_false(purgable),
               Cache_IntId::state_name(state));
  return purgable;
}

template <class TT, class TRDT, class PSTRAT>
int Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::cpscmp(const void *a,
                                                        const void *b) {
  // The two orders are compared rather than subtracted: a 64-bit difference cut down to int can
  // lose its value. For 4294967301 and 5 it is 4294967296, whose low 32 bits are 0, and the two
  // would sort as equal.
  const uint64_t left = (*static_cast<HASH_MAP_ENTRY *const *>(a))
                            ->item()
                            .transport()
                            ->purging_order();
  const uint64_t right = (*static_cast<HASH_MAP_ENTRY *const *>(b))
                             ->item()
                             .transport()
                             ->purging_order();
  return left < right ? -1 : (left > right ? 1 : 0);
}

// Gives the entries sorted by ascending purging order, in an array the caller must delete, or null
// with count 0 if there is nothing to purge. The strategy's maximum is the threshold: at 10, a
// cache of 9 entries gives null and one of 10 gives all 10. A negative maximum turns purging off.
// The pointers are valid only while the cache lock is held.
template <class TT, class TRDT, class PSTRAT>
typename Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::HASH_MAP_ENTRY **
Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::fill_set_i(size_t &count) {
  count = 0;
  const int maximum = purging_strategy_->cache_maximum();
  if (maximum < 0)
    return nullptr;
  const size_t size = cache_map_.current_size();
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Transport_Cache_Manager_T::fill_set_i, "
               "current_size = %d, cache_maximum = %d\n",
               static_cast<int>(size), maximum);
  if (size < static_cast<size_t>(maximum) || size == 0)
    return nullptr;
  HASH_MAP_ENTRY **const sorted = new (std::nothrow) HASH_MAP_ENTRY *[size];
  if (sorted == nullptr)
    return nullptr;
  for (typename HASH_MAP::ITERATOR it = cache_map_.begin();
       it != cache_map_.end() && count < size; ++it)
    sorted[count++] = &*it;
  std::qsort(sorted, count, sizeof *sorted, &cpscmp);
  return sorted;
}

// Works in two phases: under the lock it picks entries in purging order and marks them, then it
// closes them with the lock released. Returns 0 even if nothing was purged or the lock failed.
template <class TT, class TRDT, class PSTRAT>
int Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::purge() {
  std::unique_ptr<TT *[]> to_close;
  size_t taken = 0;
  {
    Guard guard(cache_lock_);
    if (!guard.locked())
      return 0;
    size_t size = 0;
    const std::unique_ptr<HASH_MAP_ENTRY *[]> sorted(fill_set_i(size));
    // The division rounds down: 20 percent of 25 entries is 5, but of 3 entries it is 60 / 100 =
    // 0, and nothing is purged. The walk below passes over entries that may not be purged, so it
    // can reach beyond the first amount entries.
    const size_t amount = sorted != nullptr && percent_ > 0
                              ? size * static_cast<size_t>(percent_) / 100
                              : 0;
    if (ZOT_debug_level > 4 && sorted != nullptr)
      ZOTLIB_LOG(LM_INFO,
                 "ZOT (%P|%t) - Transport_Cache_Manager_T::purge, Trying to "
                 "purge %d of %d cache entries\n",
                 static_cast<int>(amount), static_cast<int>(size));
    // The list has room for every transport the walk may take before any
    // entry is marked busy: an entry marked busy without a place on the
    // list would stay busy for ever, never handed out nor purged.
    if (amount != 0) {
      to_close.reset(new (std::nothrow) TT *[amount]);
      if (to_close == nullptr)
        ZOTLIB_TRACE(
            0, LM_ERROR,
            "ZOT (%P|%t) - Transport_Cache_Manager_T::purge, Unable to "
            "add transport[%d] on the to-be-closed set, so it will "
            "not be purged\n",
            id_of(sorted[0]->item().transport()));
    }
    for (size_t i = 0; to_close != nullptr && i < size && taken < amount; ++i) {
      if (!is_entry_purgable_i(*sorted[i]))
        continue;
      Cache_IntId &value = sorted[i]->item();
      // Marked under the lock, so neither a second purge nor a lookup for idle entries picks this
      // one before it is closed.
      value.recycle_state(ENTRY_BUSY);
      // Closing removes the entry and with it the cache's reference; this one keeps the transport
      // alive through close_connection until the loop below drops it.
      value.transport()->add_reference();
      ZOTLIB_TRACE(4, LM_INFO,
                   "ZOT (%P|%t) - Transport_Cache_Manager_T::purge, "
                   "Purgable Transport[%d] found in cache\n",
                   id_of(value.transport()));
      to_close[taken++] = value.transport();
    }
  }
  // Closing re-enters the cache to remove the entry.
  for (size_t i = 0; i < taken; ++i) {
    to_close[i]->close_connection();
    to_close[i]->remove_reference();
  }
  ZOTLIB_TRACE(4, LM_INFO,
               "ZOT (%P|%t) - Transport_Cache_Manager_T::purge, Cache size "
               "after purging is [%d]\n",
               static_cast<int>(current_size()));
  return 0;
}

// Returns the connection to the lookups. The slot is read under the cache lock, as it may be
// emptied at any time before; -1 means that the transport is no longer cached or the lock failed.
template <class TT, class TRDT, class PSTRAT>
int Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::mark_idle(Entry_Slot &entry) {
  Guard guard(cache_lock_);
  HASH_MAP_ENTRY *const e =
      guard.locked() ? entry.load(std::memory_order_relaxed) : nullptr;
  if (e == nullptr)
    return -1;
  e->item().recycle_state(ENTRY_IDLE_AND_PURGABLE);
  changed_i();
  return 0;
}

// Only the purging order changes. Nothing becomes usable by it, so threads waiting in reserve are
// not woken.
template <class TT, class TRDT, class PSTRAT>
int Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::touch_entry(
    Entry_Slot &entry) {
  Guard guard(cache_lock_);
  HASH_MAP_ENTRY *const e =
      guard.locked() ? entry.load(std::memory_order_relaxed) : nullptr;
  if (e == nullptr)
    return -1;
  purging_strategy_->update_item(*e->item().transport());
  return 0;
}

// May be called more than once: a slot already emptied, here or by close_i, gives 0, usually
// without even taking the lock.
template <class TT, class TRDT, class PSTRAT>
int Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::remove_entry(
    Entry_Slot &entry) {
  if (entry.load(std::memory_order_acquire) == nullptr)
    return 0;
  Guard guard(cache_lock_);
  if (!guard.locked())
    return -1;
  // Swapped under the lock, so of two threads removing the same entry one gets the pointer and the
  // other null. The slot is emptied before the unbind, which destroys the entry and may drop the
  // last reference to the transport the slot belongs to.
  HASH_MAP_ENTRY *const e = entry.exchange(nullptr, std::memory_order_acq_rel);
  if (e != nullptr) {
    cache_map_.unbind_i(e); // drops the reference, frees the descriptor
    changed_i();
  }
  return 0;
}

// Sets the flag alone. An entry in ENTRY_CONNECTING keeps that state, and lookups go on treating
// it as connecting until the state is set too.
template <class TT, class TRDT, class PSTRAT>
void Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::mark_connected(
    Entry_Slot &entry, bool connected) {
  Guard guard(cache_lock_);
  HASH_MAP_ENTRY *const e =
      guard.locked() ? entry.load(std::memory_order_relaxed) : nullptr;
  if (e == nullptr)
    return;
  if (ZOT_debug_level > 9 && e->item().is_connected() != connected)
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - Transport_Cache_Manager_T::mark_connected, %s "
               "Transport[%d]\n",
               true_false(connected), id_of(e->item().transport()));
  e->item().is_connected(connected);
  changed_i();
}

template <class TT, class TRDT, class PSTRAT>
void Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::reset_entry_state(
    Entry_Slot &entry, Cache_Entries_State state) {
  Guard guard(cache_lock_);
  HASH_MAP_ENTRY *const e =
      guard.locked() ? entry.load(std::memory_order_relaxed) : nullptr;
  if (e == nullptr)
    return;
  Cache_IntId &value = e->item();
  // A connection that completes after a lookup handed it out (the store
  // saw it connected first) stays with its user: made idle under it, an
  // exclusive connection would get a second user, whose request
  // replaces the first one's.
  if (state != ENTRY_IDLE_AND_PURGABLE || value.recycle_state() != ENTRY_BUSY)
    value.recycle_state(state);
  // The flag is read afresh from the transport, not derived from the new state. If the handler
  // lock fails, the entry counts as not connected.
  TT *const transport = value.transport();
  if (transport != nullptr) {
    QEL_Guard<QEL_Lock> handler_guard(transport->handler_lock());
    value.is_connected(handler_guard.locked() && transport->is_connected());
  }
  changed_i();
}

// The answer is a snapshot that another thread may change as soon as the lock is released.
// ENTRY_UNKNOWN stands for an uncached transport as well as for a failed lock.
template <class TT, class TRDT, class PSTRAT>
Cache_Entries_State
Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::entry_state(Entry_Slot &entry) {
  Guard guard(cache_lock_);
  HASH_MAP_ENTRY *const e =
      guard.locked() ? entry.load(std::memory_order_relaxed) : nullptr;
  return e != nullptr ? e->item().recycle_state() : ENTRY_UNKNOWN;
}

// Empties the cache without closing a connection: the transports are appended to the set, each
// with a reference the caller must drop. On -1 the cache is unchanged.
template <class TT, class TRDT, class PSTRAT>
int Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::close_all_entries(
    Transport_Set &transports) {
  Guard guard(cache_lock_);
  if (!guard.locked())
    return -1;
  return close_i(transports);
}

template <class TT, class TRDT, class PSTRAT>
int Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::close_i(
    Transport_Set &transports) {
  try {
    // All the room is made before the first reference is taken. The push_back calls below then
    // cannot throw halfway, with some slots emptied and their entries still in the map.
    transports.reserve(transports.size() + cache_map_.current_size());
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
  for (typename HASH_MAP::ITERATOR it = cache_map_.begin();
       it != cache_map_.end(); ++it) {
    TT *const transport = it->item().transport();
    if (transport == nullptr)
      continue;
    transport->add_reference();
    transports.push_back(transport);
    // Emptied before unbind_all_i destroys the entries. A transport that later asks to be removed
    // finds null and leaves the map alone.
    transport->cache_map_entry().store(nullptr, std::memory_order_release);
  }
  cache_map_.unbind_all_i();
  changed_i();
  return 0;
}

// Decides what a thread does after a lookup gave it nothing. RESERVED lets it open a connection,
// LOOK_AGAIN sends it back to find_transport, and GAVE_UP ends the attempt with errno set where
// this code detects the failure. counted reports the busy connections plus the reservations of
// others for the same endpoint.
template <class TT, class TRDT, class PSTRAT>
typename Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::Reserve_Result
Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::reserve(Reservation &reservation,
                                                     size_t limit,
                                                     QEL_Time_Value *timeout,
                                                     size_t &counted,
                                                     bool queueing) {
  counted = 0;
  Guard guard(cache_lock_);
  // A reservation already linked stays valid, so asking again neither waits nor links it twice.
  if (reservation.link_ != nullptr)
    return RESERVED;
  // A single user cannot wait for itself; a lock that fails leaves no
  // way to wait either.
  if (cache_lock_ == nullptr || !guard.locked())
    return RESERVED;
  bool peers_own = false;
  bool claimed = false;
  if (usable_i(reservation.key_, queueing, counted, peers_own, claimed))
    return LOOK_AGAIN;
  // The copy is what other threads compare with. Without a descriptor it would equal no key,
  // reserved_i would miss it, and the limit could be exceeded.
  if (reservation.copy_.property() == nullptr) {
    errno = ENOMEM;
    return GAVE_UP;
  }
  const size_t reserved = reserved_i(reservation.key_);
  counted += reserved;
  // The peer's own connections to the endpoint it listens on (offered for
  // bidirectional GIOP) are the ones to use, whatever the limit: the peer
  // may take no connection of ours (behind a firewall). A shared one is
  // busy only until its user's request is out: it is waited for.
  const bool pending = claimed || (queueing && reserved != 0);
  // With limit 2, one busy connection and one reservation make counted 2, and the thread waits;
  // with one of them gone, 1 < 2 and it may connect. Limit 0 means no limit, yet a claimed
  // connection, or for a queueing caller another's reservation, still makes it wait.
  if (!peers_own && !pending && (limit == 0 || counted < limit)) {
    // Linked in at the head of the list. link_ holds the address of whichever pointer leads to
    // this reservation, either reservations_ or the next_ of the one before it, so release can
    // unlink without a walk. A null link_ means not linked.
    reservation.next_ = reservations_;
    if (reservations_ != nullptr)
      reservations_->link_ = &reservation.next_;
    reservations_ = &reservation;
    reservation.link_ = &reservations_;
    return RESERVED;
  }
  return wait_for_change_i(timeout) ? LOOK_AGAIN : GAVE_UP;
}

// Gives the place back, whether or not a connection came of it. Calling it for a reservation that
// was never linked, or twice, does nothing.
template <class TT, class TRDT, class PSTRAT>
void Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::release(
    Reservation &reservation) {
  if (cache_lock_ == nullptr)
    return;                   // never linked
  const QEL_Errno_Guard keep; // the caller's failure is what it reports
  // Taken even if it reported a failure: the reservation must not stay
  // linked once its owner's stack is gone.
  Guard guard(cache_lock_);
  if (reservation.link_ == nullptr)
    return;
  *reservation.link_ = reservation.next_;
  if (reservation.next_ != nullptr)
    reservation.next_->link_ = reservation.link_;
  reservation.link_ = nullptr;
  reservation.next_ = nullptr;
  // One reservation fewer may bring a waiting thread below its limit, so the waiters must count
  // again.
  changed_i();
}

// Unlike find_i it only looks: no state changes and no reference is taken. When it returns true,
// busy, peers_own and claimed cover just the entries before the usable one.
template <class TT, class TRDT, class PSTRAT>
bool Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::usable_i(Cache_ExtId &key,
                                                           bool queueing,
                                                           size_t &busy,
                                                           bool &peers_own,
                                                           bool &claimed) {
  // The walk of find_i: what it cannot see is neither used nor counted.
  bool usable = false;
  for (;; key.incr_index()) {
    HASH_MAP_ENTRY *entry = nullptr;
    if (cache_map_.find_i(key, entry) != 0)
      break;
    if (is_entry_available_i(*entry) || is_entry_connecting_i(*entry) ||
        is_entry_joinable_i(*entry, queueing)) {
      usable = true;
      break;
    }
    ++busy;
    const TT *const transport = entry->item().transport();
    // An entry that failed the three tests and is not connected is typically one being made for a
    // user who claimed it in find_i.
    claimed =
        claimed || (transport != nullptr && !entry->item().is_connected());
    peers_own =
        peers_own ||
        (transport != nullptr && transport->opened_as() == ZOT_SERVER_ROLE &&
         transport->tms() != nullptr && transport->tms()->shared());
  }
  // The walk has moved the index on, and operator== compares it. Left at 2, say, the key would not
  // match the copies that reserved_i compares it with next.
  key.reset_index();
  return usable;
}

// The hash is compared first, which spares most of the descriptor comparisons. The list covers the
// reservations for all endpoints and may be read only under the cache lock.
template <class TT, class TRDT, class PSTRAT>
size_t Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::reserved_i(
    const Cache_ExtId &key) const {
  size_t count = 0;
  for (const Reservation *r = reservations_; r != nullptr; r = r->next_)
    if (r->copy_.hash() == key.hash() && r->copy_ == key)
      ++count;
  return count;
}

// Waits until something in the cache changes and returns false if that does not happen in time. A
// null timeout sets no deadline; zero or less fails at once with ETIME. The lock is given up
// during the wait, so whatever the caller read from the map before is out of date, hence
// LOOK_AGAIN.
template <class TT, class TRDT, class PSTRAT>
bool Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::wait_for_change_i(
    QEL_Time_Value *timeout) {
  QEL_Countdown_Time countdown(timeout);
  QEL_Time_Value deadline;
  if (timeout != nullptr) {
    if (*timeout <= QEL_Time_Value::zero) {
      errno = ETIME;
      return false;
    }
    // The wait takes a point in time, not a span. Computed once, it does not move when the loop
    // waits again after a wakeup without a change.
    deadline = QEL_OS::gettimeofday() + *timeout;
  }
  const uint64_t seen = changes_;
  ++waiters_;
  int result = 0;
  // Progress is judged by the counter, not by the wakeup. With seen at 7, a wakeup that finds 7
  // waits again and one that finds 8 ends the loop.
  while (changes_ == seen && result == 0)
    result = changed_.wait(timeout != nullptr ? &deadline : nullptr);
  --waiters_;
  // A change that arrives together with the timeout still counts as success, because result is not
  // consulted.
  return changes_ != seen;
}

// To be called under the cache lock after whatever may let a waiting thread go on. The counter
// rises even without waiters. All are woken, since they may wait for different endpoints and a
// single wakeup could reach one that this change does not help.
template <class TT, class TRDT, class PSTRAT>
void Transport_Cache_Manager_T<TT, TRDT, PSTRAT>::changed_i() {
  ++changes_;
  if (waiters_ != 0)
    changed_.broadcast();
}

// The member functions are defined in this source file, so the linker finds them only for the
// types instantiated here; another set of types needs its own line.
template class Cache_ExtId_T<ZOT_Transport_Descriptor_Interface>;
template class Cache_IntId_T<ZOT_Transport>;
template class Transport_Cache_Manager_T<ZOT_Transport,
                                         ZOT_Transport_Descriptor_Interface,
                                         ZOT_Connection_Purging_Strategy>;

} // namespace ZOT
