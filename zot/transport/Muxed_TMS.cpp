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

ZOT_Muxed_TMS::ZOT_Muxed_TMS(ZOT_Transport *transport, QEL_Lock *lock,
                             size_t table_size)
    : ZOT_Transport_Mux_Strategy(transport), lock_(lock),
      dispatcher_table_(table_size == 0 ? 1 : table_size, nullptr,
                        &entry_cache_) {}

ZOT_Muxed_TMS::~ZOT_Muxed_TMS() {
  dispatcher_table_.unbind_all();
  delete lock_;
}

void *ZOT_Muxed_TMS::Entry_Cache::malloc(size_t nbytes) {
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

int ZOT_Muxed_TMS::bind_dispatcher(CORBA::ULong request_id, Dispatcher_Ptr rd) {
  Lock_Guard guard(lock_);
  if (!guard.locked())
    return -1;
  if (rd.get() == nullptr) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Muxed_TMS::bind_dispatcher, "
                 "null reply dispatcher\n");
    return 0;
  }
  if (closing_) {
    // Only the closing thread can hold the (recursive) lock now: one of
    // its connection_closed callbacks called back, which could keep the
    // closing loop going for ever.
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - ZOT_Muxed_TMS::bind_dispatcher, "
                         "bind from a connection_closed callback refused\n");
    errno = EDEADLK;
    return -1;
  }
  int result = 0;
  if (slot_.get() != nullptr && slot_id_ == request_id) {
    result = 1; // bound already, as the table reports it
  } else if (slot_.get() == nullptr && dispatcher_table_.current_size() == 0) {
    slot_id_ = request_id;
    slot_.swap(rd);
    return 0;
  } else {
    result = dispatcher_table_.bind_i(request_id, rd);
  }
  if (result == 0)
    return 0;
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

ZOT_Muxed_TMS::Dispatcher_Ptr ZOT_Muxed_TMS::take(CORBA::ULong request_id,
                                                  int &result) {
  Dispatcher_Ptr rd;
  Lock_Guard guard(lock_);
  if (!guard.locked()) {
    result = -2; // told apart from "not bound" by the callers' logs only
    return rd;
  }
  if (slot_.get() != nullptr && slot_id_ == request_id) {
    rd.swap(slot_);
    result = 0;
    return rd;
  }
  result = dispatcher_table_.unbind_i(request_id, rd);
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
  return rd->dispatch_reply(params);
}

int ZOT_Muxed_TMS::reply_timed_out(CORBA::ULong request_id) {
  int result = -1;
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
  return false;
}

void ZOT_Muxed_TMS::connection_closed() {
  Lock_Guard guard(lock_);
  if (!guard.locked())
    return;
  std::vector<Dispatcher_Ptr> closed;
  closing_ = true;
  while (slot_.get() != nullptr || dispatcher_table_.current_size() != 0) {
    closed.clear();
    closed.reserve(dispatcher_table_.current_size() + 1);
    if (slot_.get() != nullptr) {
      closed.emplace_back();
      closed.back().swap(slot_);
    }
    for (auto it = dispatcher_table_.begin(); !it.done(); it.advance())
      closed.push_back(it->item());
    dispatcher_table_.unbind_all_i();
    while (!closed.empty()) {
      closed.back()->connection_closed();
      closed.pop_back();
    }
  }
  closing_ = false;
}

bool ZOT_Muxed_TMS::has_request() {
  Lock_Guard guard(lock_);
  return guard.locked() &&
         (slot_.get() != nullptr || dispatcher_table_.current_size() != 0);
}
