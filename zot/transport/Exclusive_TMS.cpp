/*
 * Pairs a connection's single outstanding request with the dispatcher waiting for its reply. A
 * reply, a time-out and an unbind all go through bound(), which removes the dispatcher under the
 * lock, so only one of them obtains it. When no reply is pending, idle_after_reply() releases the
 * transport for another request.
 */
#include "zot/transport/Exclusive_TMS.h"

#include "qel/Guard_T.h"
#include "zot/types/Debug.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/transport/Reply_Dispatcher.h"
#include "zot/transport/Transport.h"

ZOT_Exclusive_TMS::ZOT_Exclusive_TMS(ZOT_Transport *transport)
    : ZOT_Transport_Mux_Strategy(transport) {}

ZOT_Exclusive_TMS::~ZOT_Exclusive_TMS() = default;

CORBA::ULong ZOT_Exclusive_TMS::request_id() {
  const CORBA::ULong id =
      next_request_id(request_id_generator_, bidirectional_flag());
  ZOTLIB_TRACE(4, LM_DEBUG, "ZOT (%P|%t) - Exclusive_TMS::request_id - <%d>\n",
               id);
  return id;
}

int ZOT_Exclusive_TMS::bind_dispatcher(CORBA::ULong request_id,
                                       Dispatcher_Ptr rd) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  request_id_ = request_id;
  rd_ = rd;
  bound_.store(rd_.get() != nullptr, std::memory_order_release);
  return 0;
}

ZOT_Exclusive_TMS::Dispatcher_Ptr
ZOT_Exclusive_TMS::bound(CORBA::ULong request_id, bool take) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (rd_.get() == nullptr || request_id != request_id_) {
    if (take)
      ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) - Exclusive_TMS - <%d != %d>\n",
                   request_id_, request_id);
    return Dispatcher_Ptr();
  }
  // The local copy keeps the dispatcher referenced after the member is reset, so the caller can
  // use it once the lock is gone. With id 7 bound, a reply for 5 returns above and leaves 7 in
  // place.
  Dispatcher_Ptr rd(rd_);
  if (take)
    request_id_ = 0;
  rd_.reset();
  bound_.store(false, std::memory_order_release);
  return rd;
}

int ZOT_Exclusive_TMS::unbind_dispatcher(CORBA::ULong request_id) {
  // Gives -1 when a reply or time-out has already removed the dispatcher.
  return bound(request_id, false).get() == nullptr ? -1 : 0;
}

int ZOT_Exclusive_TMS::dispatch_reply(ZOT_Pluggable_Reply_Params &params) {
  const Dispatcher_Ptr rd = bound(params.request_id_, true);
  return rd.get() == nullptr ? 0 : rd->dispatch_reply(params);
}

int ZOT_Exclusive_TMS::reply_timed_out(CORBA::ULong request_id) {
  const Dispatcher_Ptr rd = bound(request_id, true);
  if (rd.get() != nullptr)
    rd->reply_timed_out();
  return 0;
}

bool ZOT_Exclusive_TMS::idle_after_send() {
  if (has_request())
    return false; // a reply is expected
  return idle_after_reply();
}

bool ZOT_Exclusive_TMS::idle_after_reply() {
  if (transport_ != nullptr) {
    // The wait strategy must finish first, since another thread may take the transport as soon as
    // it is idle.
    if (transport_->wait_strategy() != nullptr)
      transport_->wait_strategy()->finished_request();
    // Back to the cache for the next call.
    (void)transport_->make_idle();
  }
  return true;
}

void ZOT_Exclusive_TMS::connection_closed() {
  Dispatcher_Ptr rd;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    // Copied, not removed, so the owner's later unbind still finds its binding.
    rd = rd_;
  }
  if (rd.get() != nullptr)
    rd->connection_closed();
}

bool ZOT_Exclusive_TMS::has_request() {
  // No lock: the answer may change as soon as the lock would be released
  // anyway (a reader unbinding the dispatcher), and the flag changes with
  // the binding under the lock, so it gives the same answers.
  return bound_.load(std::memory_order_acquire);
}
