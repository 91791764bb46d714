/*
 * Matches the replies arriving on one shared connection to the calls waiting for them, by request
 * id. A dispatcher is bound under its id, then taken out once by a reply, a timeout, an unbind or
 * the closing of the connection. A lone outstanding request lives in an atomic slot that needs no
 * lock; further ones go to a table guarded by lock_. The atomic copy of the table's size lets
 * threads choose between the two, and ask for pending requests, without locking.
 */
#include "zot/transport/Muxed_TMS.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "qel/Lock.h"
#include "qel/Optional_Guard.h"
#include "zot/types/Debug.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/transport/Reply_Dispatcher.h"
#include "zot/transport/Transport.h"

namespace {
// A missing lock counts as one that cannot be taken.
using Lock_Guard = QEL_Optional_Guard<QEL_Lock>;
} // namespace

// Takes ownership of lock, which may be null. A table_size of 0 becomes 1, so the table is never
// asked to work without a bucket.
ZOT_Muxed_TMS::ZOT_Muxed_TMS(ZOT_Transport *transport, QEL_Lock *lock,
                             size_t table_size)
    : ZOT_Transport_Mux_Strategy(transport), lock_(lock),
      dispatcher_table_(table_size == 0 ? 1 : table_size, nullptr,
                        &entry_cache_) {}

ZOT_Muxed_TMS::~ZOT_Muxed_TMS() {
  // Dispatchers still bound only lose their reference here; they get no connection_closed call.
  dispatcher_table_.unbind_all();
  delete lock_;
}

void *ZOT_Muxed_TMS::Entry_Cache::malloc(size_t nbytes) {
  // A spare is as large as one table entry, so anything bigger is refused rather than handed a
  // block that is too small.
  return nbytes <= sizeof(Table::ENTRY) ? spares_.remove() : nullptr;
}

void *ZOT_Muxed_TMS::Entry_Cache::calloc(size_t nbytes, char initial_value) {
  void *const p = malloc(nbytes);
  if (p != nullptr)
    std::memset(p, initial_value, nbytes);
  return p;
}

void *ZOT_Muxed_TMS::Entry_Cache::calloc(size_t, size_t, char) {
  errno = EOPNOTSUPP; // the table asks for single entries only
  return nullptr;
}

void ZOT_Muxed_TMS::Entry_Cache::free(void *ptr) {
  // The freed block itself becomes the list node, overwriting what the entry held. It must
  // therefore have come from this cache's malloc.
  if (ptr != nullptr)
    spares_.add(new (ptr) Chunk);
}

CORBA::ULong ZOT_Muxed_TMS::request_id() {
  // Only uniqueness matters: no lock, no ordering with other memory.
  if (lock_ == nullptr)
    return 0;
  const int flag = bidirectional_flag();
  CORBA::ULong last = request_id_generator_.load(std::memory_order_relaxed);
  CORBA::ULong id = 0;
  // When another thread draws an id first, the exchange fails and reloads last, and the id is
  // worked out afresh from that newer value. Two threads that both read 7 thus cannot both store
  // its successor.
  do {
    id = last;
    next_request_id(id, flag);
  } while (!request_id_generator_.compare_exchange_weak(
      last, id, std::memory_order_relaxed));
  ZOTLIB_TRACE(4, LM_DEBUG, "ZOT (%P|%t) - Muxed_TMS[%d]::request_id, <%d>\n",
               transport_ != nullptr ? static_cast<int>(transport_->id()) : 0,
               id);
  return id;
}

ZOT_Muxed_TMS::Slot::~Slot() {
  ZOT_Reply_Dispatcher::intrusive_remove_ref(rd_.load());
}

// Claims rd_ first and publishes key_ last: until the key is stored no taker can match the slot,
// so none sees it half filled. On failure rd keeps its reference, and the caller can still put it
// in the table.
bool ZOT_Muxed_TMS::Slot::bind(CORBA::ULong request_id, Dispatcher_Ptr &rd) {
  ZOT_Reply_Dispatcher *empty = nullptr;
  // Acquire: the last taker's reads of the slot came before.
  if (!rd_.compare_exchange_strong(empty, rd.get(), std::memory_order_acquire,
                                   std::memory_order_relaxed))
    return false;
  rd.release();
  key_.store(key(request_id), std::memory_order_release);
  return true;
}

ZOT_Muxed_TMS::Dispatcher_Ptr
ZOT_Muxed_TMS::Slot::take(CORBA::ULong request_id) {
  uint64_t expected = key(request_id);
  // The plain load spares a mismatch the costlier exchange. Of several threads after the same id,
  // say a reply and a timeout, only the one that swaps the key to 0 gets the dispatcher. This
  // needs key() to be nonzero for every id, since 0 means free.
  if (key_.load(std::memory_order_relaxed) != expected ||
      !key_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel,
                                    std::memory_order_relaxed))
    return Dispatcher_Ptr();
  return claimed();
}

ZOT_Muxed_TMS::Dispatcher_Ptr ZOT_Muxed_TMS::Slot::take_any() {
  uint64_t current = key_.load(std::memory_order_acquire);
  while (current != 0)
    if (key_.compare_exchange_weak(current, 0, std::memory_order_acq_rel,
                                   std::memory_order_acquire))
      return claimed();
  return Dispatcher_Ptr();
}

ZOT_Muxed_TMS::Dispatcher_Ptr ZOT_Muxed_TMS::Slot::claimed() {
  // Only this thread may touch the claimed slot now: the binder's store
  // of the key published the dispatcher.
  ZOT_Reply_Dispatcher *const rd = rd_.load(std::memory_order_relaxed);
  // Frees the slot for the next binder, and so must follow the read of rd_. Between the clearing
  // of the key and this store, a bind finds rd_ occupied and falls back to the table.
  rd_.store(nullptr, std::memory_order_release);
  return Dispatcher_Ptr::adopt(rd);
}

int ZOT_Muxed_TMS::bind_dispatcher(CORBA::ULong request_id, Dispatcher_Ptr rd) {
  if (lock_ == nullptr)
    return -1;
  if (rd.get() == nullptr) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Muxed_TMS::bind_dispatcher, "
                 "null reply dispatcher\n");
    return 0;
  }
  // The slot is tried only while the table is empty; with requests in the table, the table must
  // also check the id for duplicates.
  if (table_size_.load(std::memory_order_acquire) == 0 &&
      !closing_.load(std::memory_order_acquire) && slot_.bind(request_id, rd))
    return 0;
  Lock_Guard guard(lock_);
  if (!guard.locked())
    return -1;
  if (closing_.load(std::memory_order_relaxed)) {
    // Only the closing thread can hold the (recursive) lock now: one of
    // its connection_closed callbacks called back, which could keep the
    // closing loop going for ever.
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - ZOT_Muxed_TMS::bind_dispatcher, "
                         "bind from a connection_closed callback refused\n");
    errno = EDEADLK;
    return -1;
  }
  // The table knows nothing of the slot, so a duplicate of the id held there has to be caught
  // here.
  const int result = slot_.bound_to(request_id)
                         ? 1 // bound already, as the table reports it
                         : dispatcher_table_.bind_i(request_id, rd);
  if (result == 0) {
    table_size_.store(dispatcher_table_.current_size(),
                      std::memory_order_release);
    return 0;
  }
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_Muxed_TMS::bind_dispatcher, bind dispatcher "
               "failed: result = %d, request id = %d\n",
               result, request_id);
  return -1;
}

int ZOT_Muxed_TMS::unbind_dispatcher(CORBA::ULong request_id) {
  int result = -1;
  Dispatcher_Ptr rd = take(request_id, result);
  return result == 0 ? 0 : -1;
}

// Tries the slot without the lock, then the table under it. The result is 0 when found and -2 when
// the lock is missing or cannot be taken; otherwise it is the table's own failure. Callers turn -2
// into an error, while dispatch_reply and reply_timed_out treat an unbound id as harmless and
// return 0.
ZOT_Muxed_TMS::Dispatcher_Ptr ZOT_Muxed_TMS::take(CORBA::ULong request_id,
                                                  int &result) {
  if (lock_ == nullptr) {
    result = -2; // told apart from "not bound" by the callers' logs only
    return Dispatcher_Ptr();
  }
  Dispatcher_Ptr rd = slot_.take(request_id);
  if (rd.get() != nullptr) {
    result = 0;
    return rd;
  }
  Lock_Guard guard(lock_);
  if (!guard.locked()) {
    result = -2;
    return rd;
  }
  result = dispatcher_table_.unbind_i(request_id, rd);
  table_size_.store(dispatcher_table_.current_size(),
                    std::memory_order_release);
  return rd;
}

int ZOT_Muxed_TMS::dispatch_reply(ZOT_Pluggable_Reply_Params &params) {
  int result = -1;
  // The table's reference keeps the dispatcher alive through the call,
  // even when its invocation gives up meanwhile.
  Dispatcher_Ptr rd = take(params.request_id_, result);
  if (result == -2)
    return -1;
  if (rd.get() == nullptr) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Muxed_TMS::dispatch_reply, unbind "
                 "dispatcher failed, id %d: result = %d\n",
                 params.request_id_, result);
    return 0;
  }
  ZOTLIB_TRACE(8, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_Muxed_TMS::dispatch_reply, id = %d\n",
               params.request_id_);
  // take has released the lock by now, so the dispatcher runs without it and other threads can
  // bind and unbind meanwhile.
  return rd->dispatch_reply(params);
}

int ZOT_Muxed_TMS::reply_timed_out(CORBA::ULong request_id) {
  int result = -1;
  // Taking the dispatcher out first settles the race with a reply: whichever comes second finds
  // nothing bound and does not call it.
  Dispatcher_Ptr rd = take(request_id, result);
  if (result == -2)
    return -1;
  if (rd.get() == nullptr) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Muxed_TMS::reply_timed_out, unbind "
                 "dispatcher failed, id %d: result = %d\n",
                 request_id, result);
    return 0;
  }
  ZOTLIB_TRACE(8, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_Muxed_TMS::reply_timed_out, id = %d\n",
               request_id);
  rd->reply_timed_out();
  return 0;
}

bool ZOT_Muxed_TMS::idle_after_send() {
  // Another call may share the connection as soon as a request is out.
  if (transport_ != nullptr)
    (void)transport_->make_idle();
  return true;
}

bool ZOT_Muxed_TMS::idle_after_reply() {
  // The transport was already made idle when the request went out, so a reply changes nothing.
  return false;
}

void ZOT_Muxed_TMS::connection_closed() {
  Lock_Guard guard(lock_);
  if (!guard.locked())
    return;
  std::vector<Dispatcher_Ptr> closed;
  closing_.store(true, std::memory_order_release);
  // A thread that saw closing_ as false just before it was set may still fill the slot during the
  // callbacks, so passes repeat until one finds nothing. With one request in the slot and two in
  // the table, the first pass notifies three dispatchers and the second ends the loop.
  for (;;) {
    closed.clear();
    closed.reserve(dispatcher_table_.current_size() + 1);
    Dispatcher_Ptr lone = slot_.take_any();
    if (lone.get() != nullptr) {
      closed.emplace_back();
      closed.back().swap(lone);
    }
    // Gathers the dispatchers before any callback runs, because a callback may unbind requests and
    // so change the table under the iterator.
    for (auto it = dispatcher_table_.begin(); !it.done(); it.advance())
      closed.push_back(it->item());
    dispatcher_table_.unbind_all_i();
    table_size_.store(0, std::memory_order_release);
    if (closed.empty())
      break;
    while (!closed.empty()) {
      // Runs with the lock still held. Dispatchers are notified from the back of the vector, so
      // the slot's, stored first, comes last; each reference is dropped right after its call.
      closed.back()->connection_closed();
      closed.pop_back();
    }
  }
  closing_.store(false, std::memory_order_release);
}

bool ZOT_Muxed_TMS::has_request() {
  // Reads without the lock, so the answer is a snapshot that another thread's bind or take can
  // outdate at once.
  return lock_ != nullptr &&
         (slot_.in_use() || table_size_.load(std::memory_order_acquire) != 0);
}
