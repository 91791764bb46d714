/*
 * Sends messages over one connection and ties that connection to the reactor, the transport cache
 * and the waiting callers. A message enters through send_message_shared(), which holds the handler
 * lock and tries a direct write where it can; what does not go out is queued. drain_queue_i()
 * gathers queued messages into vectors and writes them, and cleanup_queue() takes off what went
 * out. What is left waits for an output event or for a flush, which runs with the handler lock
 * released. The cache lock is taken before the handler lock, never inside it.
 */
#include "zot/transport/Transport.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>

#include "qel/Countdown_Time_T.h"
#include "qel/Guard_T.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/Log_Msg.h"
#include "qel/Message_Block.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/Reactor.h"
#include "qel/Reactor_Impl.h"
#include "qel/Reverse_Lock_T.h"
#include "zot/transport/Asynch_Queued_Message.h"
#include "zot/transport/Block_Flushing_Strategy.h"
#include "zot/transport/Connection_Handler.h"
#include "zot/types/Debug.h"
#include "zot/transport/Flushing_Strategy.h"
#include "zot/transport/Input_Buffer_Keeper.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/giop/GIOP_Message_Version.h"
#include "zot/cdr/InputCDR.h"
#include "zot/types/ORB_Constants.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/transport/Synch_Queued_Message.h"
#include "zot/types/SystemException.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/transport/Transport_Mux_Strategy.h"
#include "zot/transport/Transport_Queueing_Strategy.h"
#include "zot/transport/Wait_Strategy.h"

namespace {

// The entries of one gather write.
constexpr int IOV_MAX_ENTRIES = 1024;
// The blocks of a message written at once without going through the
// queue; longer chains take the queue's way.
constexpr int AT_ONCE_ENTRIES = 16;

using Drain_Result = ZOT::Transport::Drain_Result;
using Drain_Constraints = ZOT::Transport::Drain_Constraints;

// Thrown rather than returned: the exception passes by the close that send_message_shared() does
// on -1, so the connection stays open for the next message.
[[noreturn]] void throw_send_timeout() {
  throw CORBA::TIMEOUT(CORBA::SystemException::_zot_minor_code(
                           ZOT::TIMEOUT_SEND_LOCATION_CODE, ETIME),
                       CORBA::COMPLETED_NO);
}

int log_id(const ZOT_Transport *t) {
  return static_cast<int>(t->id());
}

} // namespace

// Statistics

void ZOT::Transport::Stats::messages_sent(size_t message_length) {
  ++messages_sent_;
  bytes_sent_.sample(message_length);
}

void ZOT::Transport::Stats::messages_received(size_t message_length) {
  ++messages_received_;
  bytes_received_.sample(message_length);
}

int ZOT_Transport_Timer::handle_timeout(const QEL_Time_Value &current_time,
                                        const void *act) {
  return transport_->handle_timeout(current_time, act);
}

// Construction and destruction

ZOT_Transport::ZOT_Transport(CORBA::ULong tag, ZOT_ORB_Core *orb_core,
                             size_t input_cdr_size)
    : ZOT_Transport(tag, orb_core, input_cdr_size, Parts()) {}

// The id starts as the object's address, which serves the log until post_open() sets the final
// one. The lock and the messaging object are made before the strategies, because the strategy
// factories are handed this transport while it is still being built.
ZOT_Transport::ZOT_Transport(CORBA::ULong tag, ZOT_ORB_Core *orb_core,
                             size_t input_cdr_size, const Parts &parts)
    : tag_(tag), orb_core_(orb_core), current_deadline_(QEL_Time_Value::zero),
      transport_timer_(this),
      id_(static_cast<size_t>(reinterpret_cast<uintptr_t>(this))),
      parts_(parts) {
  if (parts_.make_handler_lock)
    handler_lock_ = parts_.make_handler_lock();
  // The factory may be absent or give nothing; a plain mutex then stands in, as the queue and the
  // registration are used under this lock.
  if (handler_lock_ == nullptr)
    handler_lock_ = new QEL_Lock_Adapter<QEL_Thread_Mutex>();
  // Without one the process allocator serves the input path.
  input_buffers_ = ZOT_Input_Buffer_Keeper::make(parts_.kept_input_buffer_size);
  reply_buffers_ = ZOT_Input_Buffer_Keeper::make(parts_.kept_reply_buffer_size);
  messaging_object_ = new (std::nothrow)
      ZOT_GIOP_Message_Base(orb_core, this, input_cdr_size, parts_.messaging);
  if (messaging_object_ == nullptr) {
    // The constructor returns normally here, with no exception. The missing object shows as a null
    // messaging_object_, which out_stream(), messaging_init() and the header functions test before
    // they use it.
    errno = ENOMEM;
    return;
  }
  if (parts_.make_wait_strategy)
    ws_ = parts_.make_wait_strategy(this);
  if (parts_.make_mux_strategy)
    tms_ = parts_.make_mux_strategy(this);
  stats_ = new (std::nothrow) ZOT::Transport::Stats;
  if (stats_ == nullptr) {
    // The members made so far go with the half-built object.
    delete tms_;
    delete ws_;
    delete messaging_object_;
    // A constructor that throws gets no destructor call, so what ~ZOT_Transport() would have
    // deleted is deleted by hand.
    delete handler_lock_;
    close_buffer_keepers();
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                           CORBA::COMPLETED_NO);
  }
}

ZOT_Transport::~ZOT_Transport() {
  ZOTLIB_TRACE(9, LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::~Transport\n",
               log_id(this));
  delete messaging_object_;
  delete ws_;
  delete tms_;
  // What is still queued fails, so that no waiter is left hanging; a
  // connection that was never closed (no pre_close) would otherwise leak
  // its queued copies.
  cleanup_queue_i();
  delete handler_lock_;
  delete stats_;
  // The input members still to go, any reply block a caller holds and any
  // reply still queued free their buffers through the keepers once they
  // are closed.
  close_buffer_keepers();
}

// The keepers are closed and not deleted, because buffers still in use come back to them later.
// Either one may be null. Both the destructor and the constructor's failure path end here.
void ZOT_Transport::close_buffer_keepers() {
  for (ZOT_Input_Buffer_Keeper *keeper : {input_buffers_, reply_buffers_})
    if (keeper != nullptr)
      keeper->close();
}

// A socket that blocks gets the strategy that does without output events; the others use the
// configured one. That one may be null, so callers test the result.
ZOT_Flushing_Strategy *ZOT_Transport::flushing_strategy() const {
  return socket_blocks() ? &ZOT_Unwatched_Flushing_Strategy::instance()
                         : parts_.flushing_strategy;
}

int ZOT_Transport::shut_down_socket() {
  errno = ENOTSUP;
  return -1;
}

int ZOT_Transport::tear_listen_point_list(ZOT_InputCDR &) {
  errno = EOPNOTSUPP;
  return -1;
}

// Null when the messaging object could not be made; cleanup_queue() checks for that before it
// compares blocks.
ZOT_OutputCDR *ZOT_Transport::out_stream() {
  return messaging_object_ != nullptr ? &messaging_object_->out_stream()
                                      : nullptr;
}

// Registration, opening and closing

int ZOT_Transport::register_handler() {
  ZOTLIB_TRACE(4, LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::register_handler\n",
               log_id(this));
  QEL_Guard<QEL_Lock> guard(*handler_lock_);
  if (!guard.locked())
    return 0;
  QEL_Reactor *const reactor = parts_.reactor;
  QEL_Event_Handler *const handler = event_handler_i();
  // When this holds, the shortcut below is not taken and the handler is registered again even
  // though it already names this reactor.
  const bool blocking_cleanup =
      ws_ != nullptr && !ws_->non_blocking() && parts_.use_cleanup_options;
  // The handler's reactor pointer is the mark of being registered; remove_handler() sets it to
  // null, so that a later call gets past this test.
  if (reactor == handler->reactor() && !blocking_cleanup) {
    ZOTLIB_TRACE(6, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::register_handler - already "
                 "registered with reactor\n",
                 log_id(this));
    return 0;
  }
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::register_handler - registering "
               "event handler with reactor\n",
               log_id(this));
  // Set first: input may be dispatched as soon as the reactor has the
  // handler, and its path asks the flag. Cleared again when the reactor
  // refuses, or every later registration would trust it.
  if (ws_ != nullptr)
    ws_->is_registered(true);
  if (reactor == nullptr ||
      reactor->register_handler(handler, QEL_Event_Handler::READ_MASK) == -1) {
    if (ws_ != nullptr)
      ws_->is_registered(false);
    return -1;
  }
  // A message is read in a moment: the reading thread resumes the handle
  // while it still leads the reactor, and passes the lead on before it
  // serves the message (ZOT_Resume_Handle::end_lead).
  if (QEL_Reactor_Impl *const impl = reactor->implementation())
    (void)impl->lead_into_input_upcalls(handler);
  return 0;
}

int ZOT_Transport::remove_handler() {
  ZOTLIB_TRACE(4, LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::remove_handler\n",
               log_id(this));
  QEL_Guard<QEL_Lock> guard(*handler_lock_);
  if (!guard.locked())
    return 0;
  QEL_Event_Handler *const handler = event_handler_i();
  if (handler->reactor() == nullptr)
    return 0;
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::remove_handler - removing event "
               "handler from reactor\n",
               log_id(this));
  if (ws_ != nullptr)
    ws_->is_registered(false);
  // The configured reactor comes first; without one the handler is removed from the reactor it
  // names itself, which the test above has shown not to be null.
  QEL_Reactor *const reactor =
      parts_.reactor != nullptr ? parts_.reactor : handler->reactor();
  if (reactor->remove_handler(handler, QEL_Event_Handler::READ_MASK |
                                           QEL_Event_Handler::DONT_CALL) ==
      -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::remove_handler - "
                 "reactor->remove_handler failed\n",
                 log_id(this));
    return -1;
  }
  // From now on the handler counts as unregistered: a second removal returns 0 early,
  // schedule_output_i() and cancel_output_i() return -1, and register_handler() may register it
  // anew. After a failed removal the pointer stays, so the removal can be tried again.
  handler->reactor(nullptr);
  return 0;
}

int ZOT_Transport::send_request(ZOT_Stub *, ZOT_ORB_Core *, ZOT_OutputCDR &,
                                ZOT_Message_Semantics, QEL_Time_Value *) {
  errno = ENOTSUP;
  return -1;
}

// Gives 0 or -1; a missing messaging object counts as a failure to marshal. The header goes into
// the caller's stream and nothing is sent here.
int ZOT_Transport::generate_request_header(ZOT_Operation_Details &details,
                                           ZOT_Target_Specification &spec,
                                           ZOT_OutputCDR &stream) {
  if (messaging_object_ != nullptr &&
      messaging_object_->generate_request_header(details, spec, stream) != -1)
    return 0;
  ZOTLIB_TRACE(0, LM_ERROR,
               "ZOT (%P|%t) - Transport[%d]::generate_request_header, error "
               "while marshalling the "
               "Request header\n",
               log_id(this));
  return -1;
}

int ZOT_Transport::generate_locate_request(ZOT_Target_Specification &spec,
                                           ZOT_Operation_Details &details,
                                           ZOT_OutputCDR &stream) {
  if (messaging_object_ != nullptr &&
      messaging_object_->generate_locate_request_header(details, spec,
                                                        stream) != -1)
    return 0;
  ZOTLIB_TRACE(0, LM_ERROR,
               "ZOT (%P|%t) - Transport[%d]::generate_locate_request, error "
               "while marshalling the "
               "LocateRequest header\n",
               log_id(this));
  return -1;
}

void ZOT_Transport::messaging_init(const ZOT_GIOP_Message_Version &version) {
  if (messaging_object_ == nullptr)
    return;
  // Every call asks, while other callers may be marshalling into the
  // stream (a connection shared by calls, or still being made): the
  // stream's version changes only when it differs, under the stream's
  // lock.
  const unsigned int wanted = static_cast<unsigned int>(version.major_version())
                                  << 8 |
                              version.minor_version();
  // Major and minor version are packed into one number so that a single atomic load compares both:
  // 1.2 gives 1 * 256 + 2 = 258. The acquire pairs with the release store below, so a caller that
  // finds its version here also sees the stream as init() left it.
  if (messaging_version_.load(std::memory_order_acquire) == wanted)
    return;
  QEL_Guard<QEL_Thread_Mutex> guard(output_cdr_mutex_);
  if (!guard.locked())
    return;
  messaging_object_->init(version.major_version(), version.minor_version());
  // Stored after init(): the other way round, a second caller could match the version, skip the
  // lock and marshal into a stream still set to the old one.
  messaging_version_.store(wanted, std::memory_order_release);
}

// Either stream may be null. A translator this transport does not have leaves the stream's setting
// as it is, whereas clear_translators() sets both to null whatever was there.
void ZOT_Transport::assign_translators(ZOT_InputCDR *input,
                                       ZOT_OutputCDR *output) {
  if (char_translator_ != nullptr) {
    if (input != nullptr)
      input->char_translator(char_translator_);
    if (output != nullptr)
      output->char_translator(char_translator_);
  }
  if (wchar_translator_ != nullptr) {
    if (input != nullptr)
      input->wchar_translator(wchar_translator_);
    if (output != nullptr)
      output->wchar_translator(wchar_translator_);
  }
}

void ZOT_Transport::clear_translators(ZOT_InputCDR *input,
                                      ZOT_OutputCDR *output) {
  if (input != nullptr) {
    input->char_translator(nullptr);
    input->wchar_translator(nullptr);
  }
  if (output != nullptr) {
    output->char_translator(nullptr);
    output->wchar_translator(nullptr);
  }
}

int ZOT_Transport::close_connection() {
  ZOT_Connection_Handler *const handler = connection_handler_i();
  if (handler == nullptr) {
    errno = ENOTCONN;
    return -1;
  }
  return handler->close_connection();
}

void ZOT_Transport::provide_handler(ZOT_Connection_Handler_Set &handlers) {
  ZOT_Connection_Handler *const handler = connection_handler_i();
  if (handler == nullptr)
    return;
  // Counted before the insertion, so that a handler is never in the set without its reference; the
  // branch below gives it back when the set did not take the handler.
  add_reference();
  // Kept only for a handler the set took.
  if (handlers.insert(handler) != 0)
    remove_reference();
}

bool ZOT_Transport::provide_blockable_handler(
    ZOT_Connection_Handler_Set &handlers) {
  // Three cases are left out: no wait strategy, a wait strategy that does not block, and a
  // connection opened in the server role.
  if (ws_ == nullptr || ws_->non_blocking() || opening_role_ == ZOT_SERVER_ROLE)
    return false;
  provide_handler(handlers);
  // True says that the transport qualifies, not that the set grew: the handler may have been in it
  // already, or there may be none.
  return true;
}

// A transport that is not connected yet gives true with nothing done; post_open() registers it
// later if messages were queued meanwhile. For a connected one a missing wait strategy counts as a
// failed registration.
bool ZOT_Transport::register_if_necessary() {
  if (is_connected() && (ws_ == nullptr || ws_->register_handler() == -1)) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::register_if_necessary, could "
                 "not register "
                 "the transport in the reactor.\n",
                 log_id(this));
    // The cache entry goes first, so that the cache no longer offers this transport while it is
    // being closed.
    purge_entry();
    close_connection();
    return false;
  }
  return true;
}

// The transport keeps no count of its own: its references are those of its event handler, so the
// two live and die together.
QEL_Event_Handler::Reference_Count ZOT_Transport::add_reference() {
  return event_handler_i()->add_reference();
}

QEL_Event_Handler::Reference_Count ZOT_Transport::remove_reference() {
  return event_handler_i()->remove_reference();
}

// False means that the connection cannot be used: either the handler lock could not be taken, or
// queued messages had no reactor to send them, in which case the connection is closed here. With
// an empty queue no registration is attempted.
bool ZOT_Transport::post_open(size_t id) {
  ZOTLIB_TRACE(9, LM_DEBUG,
               "ZOT (%P|%t) - Transport::post_open, tport id changed from %d "
               "to %d\n",
               log_id(this), static_cast<int>(id));
  id_.store(id, std::memory_order_relaxed);
  bool queued = false;
  {
    QEL_Guard<QEL_Lock> guard(*handler_lock_);
    if (!guard.locked())
      return false;
    is_connected_.store(true, std::memory_order_release);
    // A oneway queues while connecting under this lock and is sent from
    // now on: whatever was queued is here now, and nothing is queued
    // after this look, which would wait for a flush nobody schedules.
    queued = head_ != nullptr;
  }
  // Messages queued while connecting: the reactor is needed to send them
  // (a wait strategy already registered says so with 1).
  if (queued) {
    if (ws_ == nullptr || ws_->register_handler() == -1) {
      ZOTLIB_TRACE(
          0, LM_ERROR,
          "ZOT (%P|%t) - Transport[%d]::post_open , could not register the "
          "transport in the reactor.\n",
          log_id(this));
      purge_entry();
      close_connection();
      return false;
    }
    // Set by format_queue_message() when the buffering limits were reached during connecting.
    // Output could not be scheduled then, so it is scheduled now, once.
    if (flush_in_post_open_) {
      ZOT_Flushing_Strategy *const flushing = flushing_strategy();
      if (flushing == nullptr)
        throw CORBA::INTERNAL();
      flush_in_post_open_ = false;
      flushing->schedule_output(this);
    }
  }
  // The cache lock is taken only now, without the handler lock.
  cache_post_open();
  return true;
}

void ZOT_Transport::pre_close() {
  // Without the lock, before any: a sender holding it sees the closure as
  // soon as it looks.
  is_connected_.store(false, std::memory_order_release);
  ZOTLIB_TRACE(9, LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::pre_close\n",
               log_id(this));
  // Done before the guard below: the cache takes the handler lock inside its own, so calling it
  // with the handler lock held could deadlock with a thread that is in the cache.
  cache_pre_close();
  QEL_Guard<QEL_Lock> guard(*handler_lock_);
  if (guard.locked())
    cleanup_queue_i();
}

void ZOT_Transport::send_connection_closed_notifications() {
  {
    QEL_Guard<QEL_Lock> guard(*handler_lock_);
    if (!guard.locked())
      return;
    // When pre_close() has emptied the queue already, this finds nothing and returns at once.
    cleanup_queue_i();
  }
  // Without the handler lock: the waiting calls' dispatchers wake their
  // threads, which may use the transport at once.
  if (tms_ != nullptr)
    tms_->connection_closed();
}

bool ZOT_Transport::idle_after_send() {
  return tms_ != nullptr && tms_->idle_after_send();
}

bool ZOT_Transport::idle_after_reply() {
  return tms_ != nullptr && tms_->idle_after_reply();
}

// A transport with requests still waiting for replies must stay. Without a multiplexing strategy
// there is nothing to wait for, so it may go.
bool ZOT_Transport::can_be_purged() {
  return tms_ == nullptr || !tms_->has_request();
}

// The transport cache. Every step takes the cache lock without holding the
// handler lock (the cache takes the handler lock inside its own).

int ZOT_Transport::purge_entry() {
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::purge_entry, entry is %@\n",
               log_id(this), static_cast<void *>(cache_map_entry_.load()));
  ZOT::Transport_Cache_Manager *const cache = parts_.transport_cache;
  // No cache counts as success here, since there is no entry to remove; make_idle() and
  // update_transport() give -1 in the same case.
  return cache != nullptr ? cache->remove_entry(cache_map_entry_) : 0;
}

int ZOT_Transport::make_idle() {
  ZOTLIB_TRACE(3, LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::make_idle\n",
               log_id(this));
  ZOT::Transport_Cache_Manager *const cache = parts_.transport_cache;
  return cache != nullptr ? cache->mark_idle(cache_map_entry_) : -1;
}

int ZOT_Transport::update_transport() {
  ZOT::Transport_Cache_Manager *const cache = parts_.transport_cache;
  return cache != nullptr ? cache->touch_entry(cache_map_entry_) : -1;
}

int ZOT_Transport::recache_transport(
    ZOT_Transport_Descriptor_Interface *descriptor) {
  // The old entry goes before the new one is stored, so that the transport is not found under its
  // former descriptor. If storing then fails, the transport is left without an entry.
  if (purge_entry() == -1)
    return -1;
  ZOT::Transport_Cache_Manager *const cache = parts_.transport_cache;
  if (cache == nullptr)
    return -1;
  // The cache reads is-connected under the handler lock, inside its own.
  return cache->store_transport(descriptor, this, ZOT::ENTRY_IDLE_AND_PURGABLE);
}

void ZOT_Transport::cache_post_open() {
  ZOT::Transport_Cache_Manager *const cache = parts_.transport_cache;
  // A null entry means that the transport was not put in the cache, so there is no state to
  // update.
  if (cache == nullptr ||
      cache_map_entry_.load(std::memory_order_acquire) == nullptr) {
    ZOTLIB_TRACE(
        9, LM_DEBUG,
        "ZOT (%P|%t) - Transport[%d]::post_open, cache_map_entry_ is 0\n",
        log_id(this));
    return;
  }
  cache->mark_connected(cache_map_entry_, true);
  cache->reset_entry_state(cache_map_entry_, ZOT::ENTRY_IDLE_AND_PURGABLE);
}

void ZOT_Transport::cache_pre_close() {
  ZOT::Transport_Cache_Manager *const cache = parts_.transport_cache;
  if (cache == nullptr)
    return;
  cache->mark_connected(cache_map_entry_, false);
  purge_entry();
}

void ZOT_Transport::cleanup_queue_i() {
  if (head_ == nullptr)
    return;
  ZOTLIB_TRACE(
      4, LM_DEBUG,
      "ZOT (%P|%t) - Transport[%d]::cleanup_queue_i, cleaning up complete "
      "queue\n",
      log_id(this));
  int count = 0;
  size_t bytes = 0;
  while (head_ != nullptr) {
    ZOT_Queued_Message *const message = head_;
    ++count;
    // Asked before the state change and destroy(), after which a heap node may no longer exist.
    bytes += message->message_length();
    // Tells a waiting sender that the connection is gone. A node on that sender's stack is only
    // unlinked and stripped of what it owns: destroy() does not free its memory, and the sender's
    // own Unlink_On_Exit later finds it already out of the queue.
    message->state_changed(ZOT_LF_Event::LFS_CONNECTION_CLOSED);
    dequeue_i(message);
    message->destroy();
  }
  // The connection closes: nobody reads it again.
  input_paused_.store(false, std::memory_order_relaxed);
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::cleanup_queue_i, discarded %d "
               "messages, %u bytes.\n",
               log_id(this), count, static_cast<unsigned>(bytes));
}

bool ZOT_Transport::queue_is_empty() {
  QEL_Guard<QEL_Lock> guard(*handler_lock_);
  if (!guard.locked())
    return false;
  return head_ == nullptr;
}

// The send entry

int ZOT_Transport::send_message_shared(ZOT_Stub *stub,
                                       ZOT_Message_Semantics message_semantics,
                                       const QEL_Message_Block *message_block,
                                       QEL_Time_Value *max_wait_time,
                                       QEL_OutputCDR *stream) {
  if (message_block == nullptr) {
    errno = EINVAL;
    return -1;
  }
  int result = -1;
  {
    // Held for the whole send, so that the bytes of two messages cannot mix. A send that has to
    // wait for a flush gives the lock up for that time in flush_unlocked().
    QEL_Guard<QEL_Lock> guard(*handler_lock_);
    if (!guard.locked())
      return -1;
    const size_t message_length = message_block->length();
    switch (message_semantics.type_) {
    case ZOT_Message_Semantics::SEND_TWOWAY:
      // Its reply must be read, however much waits to go out.
      if (input_paused_.load(std::memory_order_relaxed))
        resume_input_i();
      result = send_synchronous_message_i(message_block, max_wait_time);
      break;
    case ZOT_Message_Semantics::SEND_REPLY:
      result = send_reply_message_i(message_block, max_wait_time, stream);
      break;
    case ZOT_Message_Semantics::SEND_ONEWAY:
      result = send_asynchronous_message_i(stub, message_block, max_wait_time);
      break;
    default:
      // Returns past the close below: nothing was written, so an unknown kind of message does not
      // cost the connection.
      errno = EINVAL;
      return -1;
    }
    if (result != -1)
      stats_->messages_sent(message_length);
  }
  if (result == -1) {
    // A message cut off part-way leaves the peer unable to frame the next
    // one: the connection is not used again. The caller branches on why
    // the send failed (ETIME).
    QEL_Errno_Guard keep_errno;
    // Called once the guard above has gone, because steps of a close such as pre_close() take the
    // cache lock and then the handler lock themselves.
    close_connection();
  }
  return result;
}

template <class FLUSH>
bool ZOT_Transport::flush_unlocked(FLUSH flush, int &result) {
  // Acquiring the reverse lock releases the handler lock, and releasing it takes the handler lock
  // back. The caller must hold the handler lock on entry. Other threads may send, drain or clear
  // the queue during the flush, so a heap node seen before the call may be gone after it.
  QEL_Reverse_Lock<QEL_Lock> reverse(*handler_lock_);
  // Retakes the lock on every way out, exceptions included.
  QEL_Guard<QEL_Reverse_Lock<QEL_Lock>> unlocked(reverse);
  if (!unlocked.locked())
    return false;
  result = flush();
  // Callers look for ETIME after a flush, so taking the lock back must not change errno.
  QEL_Errno_Guard keep_errno;
  // Released by hand and not left to the destructor, so that a failure to get the handler lock
  // back reaches the caller as false. `result` then still holds what the flush returned.
  return unlocked.release() != -1;
}

// Takes the caller's stack node out of the queue on every way out (the
// handler lock is held again by then); a node already out stays out.
class ZOT_Transport::Unlink_On_Exit {
public:
  Unlink_On_Exit(ZOT_Transport &transport, ZOT_Queued_Message &message)
      : transport_(transport), message_(message) {}
  // The guard is declared after its message in each send path, so it is destroyed first and the
  // node is still alive when it leaves the queue.
  ~Unlink_On_Exit() { transport_.dequeue_i(&message_); }
  Unlink_On_Exit(const Unlink_On_Exit &) = delete;
  Unlink_On_Exit &operator=(const Unlink_On_Exit &) = delete;

private:
  ZOT_Transport &transport_;
  ZOT_Queued_Message &message_;
};

// The hot path of every send: `inline` lets the compiler fold these into
// the send entry despite the library's default symbol interposition.
inline ssize_t ZOT_Transport::write_vector_i(iovec *iov, int iovcnt,
                                             size_t &bytes_transferred,
                                             Drain_Constraints const *dc) {
  // With a mapped output allocator configured the vector goes through sendfile(), which needs
  // constraints even when the caller has none, hence the default ones. A null `dc` comes from
  // write_at_once_i() and means no timeout.
  if (parts_.mmap_allocator != nullptr)
    return sendfile(parts_.mmap_allocator, iov, iovcnt, bytes_transferred,
                    dc != nullptr ? *dc : Drain_Constraints());
  return send(iov, iovcnt, bytes_transferred,
              dc != nullptr ? io_timeout(*dc) : nullptr);
}

// Tries one write past the queue. 1: the whole message went out. 0: part of it or nothing was
// taken, and the rest is still to be sent. -1: the write failed. -2: nothing was tried, because
// the message has no bytes or too many blocks. The queue must be empty, or this message would
// overtake those already waiting.
inline int ZOT_Transport::write_at_once_i(const QEL_Message_Block *mb,
                                          size_t &bytes_transferred) {
  bytes_transferred = 0;
  QEL_Message_Block *const first = const_cast<QEL_Message_Block *>(mb);
  if (first->cont() == nullptr) {
    // The common case: a message in one block.
    const size_t length = first->length();
    if (length == 0)
      return -2;
    iovec one = {first->rd_ptr(), length};
    const ssize_t retval = write_vector_i(&one, 1, bytes_transferred, nullptr);
    if (retval <= 0) {
      bytes_transferred = 0;
      // A full socket is no failure: 0 sends the caller on to the queue. Any other error, and a
      // write that returns 0, ends in -1.
      return retval == -1 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
    sent_byte_count_ = bytes_transferred;
    // The block remembers how far it went. Of 100 bytes with 40 taken, the read position moves on
    // by 40 and the result is 0; a node queued over the same block then starts at byte 40 with 60
    // to go.
    first->rd_ptr(bytes_transferred);
    return bytes_transferred == length ? 1 : 0;
  }
  iovec iov[AT_ONCE_ENTRIES];
  int iovcnt = 0;
  size_t total = 0;
  for (const QEL_Message_Block *b = mb; b != nullptr; b = b->cont()) {
    const size_t length = b->length();
    if (length == 0)
      continue;
    // The 17th block with data gives up before anything is written, so the caller can queue the
    // message from its start. Empty blocks do not count towards the 16.
    if (iovcnt == AT_ONCE_ENTRIES)
      return -2;
    iov[iovcnt].iov_base = b->rd_ptr();
    iov[iovcnt].iov_len = length;
    ++iovcnt;
    total += length;
  }
  if (iovcnt == 0)
    return -2;
  const ssize_t retval =
      write_vector_i(iov, iovcnt, bytes_transferred, nullptr);
  if (retval == -1) {
    bytes_transferred = 0;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
  if (retval == 0)
    return -1;
  sent_byte_count_ = bytes_transferred;
  // The caller's read positions move as a queued node's would.
  size_t count = bytes_transferred;
  for (const QEL_Message_Block *b = mb; b != nullptr && count > 0;
       b = b->cont()) {
    QEL_Message_Block *const block = const_cast<QEL_Message_Block *>(b);
    const size_t length = block->length();
    // Blocks of 10, 20 and 30 bytes with 25 written: the steps are 10 and 15, the third block is
    // not touched, and the result is 0 because 25 is not 60.
    const size_t step = length < count ? length : count;
    block->rd_ptr(step);
    count -= step;
  }
  return bytes_transferred == total ? 1 : 0;
}

inline int
ZOT_Transport::send_synchronous_message_i(const QEL_Message_Block *mb,
                                          QEL_Time_Value *max_wait_time) {
  size_t written = 0;
  if (can_write_at_once_i()) {
    const int n = write_at_once_i(mb, written);
    // Both 0 and -2 go on to the queue. `written` goes along, because a later timeout is judged by
    // whether any byte of the message has left.
    if (n == 1 || n == -1)
      return n;
  }
  return send_synchronous_queued_i(mb, written, max_wait_time);
}

int ZOT_Transport::send_synchronous_queued_i(const QEL_Message_Block *mb,
                                             size_t already_written,
                                             QEL_Time_Value *max_wait_time) {
  // The message's full size. Of 100 bytes with 30 already written the blocks hold 70, and 70 + 30
  // = 100; the 70 bytes the node reports can then never pass for an untouched message below.
  const size_t total_length = mb->total_length() + already_written;
  ZOT_Synch_Queued_Message synch_message(mb, parts_.leader_follower);
  // A request's caller holds the output lock until this returns, and the
  // node leaves the queue before then: the shared stream it may read from
  // is not written meanwhile.
  synch_message.sender_waits();
  enqueue_i(&synch_message);
  Unlink_On_Exit unlink(*this, synch_message);

  const int n = send_synch_message_helper_i(synch_message, max_wait_time);
  if (n == -1) {
    // Nothing of the message has left only if the node still holds its full size. Then the peer
    // has seen no part of it and the exception can be thrown; otherwise -1 makes the caller close
    // the connection.
    if (errno == ETIME && synch_message.message_length() == total_length) {
      ZOTLIB_TRACE(2, LM_DEBUG,
                   "ZOT (%P|%t) - Transport[%d]::send_synchronous_message_i, "
                   "timeout encountered "
                   "before any bytes sent\n",
                   log_id(this));
      throw_send_timeout();
    }
    return -1;
  }
  if (n == 1)
    return 1;

  ZOT_Flushing_Strategy *const flushing = flushing_strategy();
  // Some data is left: output is scheduled first, then this thread waits in the flush below.
  // Without a strategy nobody would send the rest, so that fails as well.
  if (flushing == nullptr || flushing->schedule_output(this) == -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::send_synchronous_message_i, "
                 "error while scheduling "
                 "flush - %m\n",
                 log_id(this));
    return -1;
  }
  int result = -1;
  // The wait runs without the handler lock, so that another thread can drain the queue and
  // complete this node. The node may be shared like that because this stack frame stays until the
  // flush returns.
  if (!flush_unlocked(
          [&] {
            return flushing->flush_message(this, &synch_message, max_wait_time);
          },
          result) ||
      result == -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::send_synchronous_message_i, "
                 "error while sending "
                 "message - %m\n",
                 log_id(this));
    return -1;
  }
  return 1;
}

inline int ZOT_Transport::send_reply_message_i(const QEL_Message_Block *mb,
                                               QEL_Time_Value *max_wait_time,
                                               QEL_OutputCDR *stream) {
  if (can_write_at_once_i()) {
    size_t written = 0;
    const int n = write_at_once_i(mb, written);
    // The count of bytes written is not passed on: a reply that runs out of time gives -1 and not
    // the timeout exception, so nobody asks whether part of it went out.
    if (n == 1 || n == -1)
      return n;
  }
  return send_reply_queued_i(mb, max_wait_time, stream);
}

int ZOT_Transport::send_reply_queued_i(const QEL_Message_Block *mb,
                                       QEL_Time_Value *max_wait_time,
                                       QEL_OutputCDR *stream) {
  // Not marked with sender_waits(), as this thread does not wait for the reply to leave. If a
  // drain stops inside it and its blocks belong to the shared output stream, the node copies its
  // rest; adopt_rest() then clones that copy.
  ZOT_Synch_Queued_Message synch_message(mb, parts_.leader_follower);
  enqueue_i(&synch_message);
  {
    // The inner scope takes the stack node out before the lasting node is queued. With both in the
    // queue the same bytes would be sent twice.
    Unlink_On_Exit unlink(*this, synch_message);
    const int n = send_synch_message_helper_i(synch_message, max_wait_time);
    if (n == -1 || n == 1)
      return n;
    ZOTLIB_TRACE(3, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::send_reply_message_i, preparing "
                 "to add to queue "
                 "before leaving\n",
                 log_id(this));
  }
  // The reply must outlive this call: its rest takes its place, made of
  // the stream's own blocks where it can be. Without memory for it the
  // reply would be lost while the connection stays open and the client
  // waits: fail, so that the connection closes.
  QEL_Allocator *const allocator = parts_.message_buffer_allocator;
  ZOT_Queued_Message *const message =
      stream != nullptr ? synch_message.adopt_rest(*stream, allocator)
                        : synch_message.clone(allocator);
  if (message == nullptr)
    return -1;
  enqueue_i(message);

  ZOT_Flushing_Strategy *const flushing = flushing_strategy();
  const int result = flushing != nullptr ? flushing->schedule_output(this) : -1;
  if (result == -1) {
    ZOTLIB_TRACE(5, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::send_reply_message_i, dequeuing "
                 "msg due to "
                 "schedule_output failure\n",
                 log_id(this));
    dequeue_i(message);
    // After schedule_output() failed the node has been taken out of the queue, so this is the last
    // chance to free it.
    message->destroy();
    // Nobody would send the rest: the client would wait for a reply
    // that never comes on a connection that stays open.
    return -1;
  }
  int ignored = 0;
  // This flush has no time limit and its own result is ignored, as the reply is already in the
  // queue. `message` must not be used from here on: the flush may have sent and destroyed it.
  if (result == ZOT_Flushing_Strategy::FLUSH_NOW &&
      !flush_unlocked([&] { return flushing->flush_transport(this, nullptr); },
                      ignored))
    return -1;
  return 1;
}

// Drains the queue from its head, so messages queued earlier go out before this one. 1: the
// message is sent, even if later ones are not. 0: part of it waits. -1: the drain failed and the
// message is out of the queue.
int ZOT_Transport::send_synch_message_helper_i(ZOT_Queued_Message &message,
                                               QEL_Time_Value *max_wait_time) {
  const Drain_Constraints dc(max_wait_time,
                             using_blocking_io_for_synch_messages());
  const Drain_Result result = drain_queue_i(dc);
  if (result == Drain_Result::DRAIN_FAILED) {
    // Taking it out here and again in the caller's Unlink_On_Exit does no harm, as a node already
    // out stays out.
    dequeue_i(&message);
    return -1;
  }
  if (result == Drain_Result::DRAIN_EMPTIED || message.all_data_sent())
    return 1;
  return 0;
}

int ZOT_Transport::send_message_block_chain(const QEL_Message_Block *mb,
                                            size_t &bytes_transferred,
                                            QEL_Time_Value *max_wait_time) {
  bytes_transferred = 0;
  if (mb == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_Guard<QEL_Lock> guard(*handler_lock_);
  if (!guard.locked())
    return -1;
  return send_message_block_chain_i(mb, bytes_transferred,
                                    Drain_Constraints(max_wait_time, true));
}

// Sends the chain through the queue with a node on the stack, which is gone from the queue on
// return; a caller that wants the rest sent must queue it anew. The result speaks of the queue and
// not of the chain: 1 when the queue is empty, 0 when something is left. Whether the chain went
// out shows in bytes_transferred.
int ZOT_Transport::send_message_block_chain_i(const QEL_Message_Block *mb,
                                              size_t &bytes_transferred,
                                              Drain_Constraints const &dc) {
  const size_t total_length = mb->total_length();
  ZOT_Synch_Queued_Message synch_message(mb, parts_.leader_follower);
  enqueue_i(&synch_message);
  Unlink_On_Exit unlink(*this, synch_message);
  const Drain_Result result = drain_queue_i(dc);
  // Worked out from what is left, so it is right after a failure too: of 100 bytes with 60 still
  // in the node, 40 were sent.
  bytes_transferred = total_length - synch_message.message_length();
  if (result == Drain_Result::DRAIN_FAILED)
    return -1;
  if (result == Drain_Result::DRAIN_EMPTIED)
    return 1;
  return 0;
}

int ZOT_Transport::send_asynchronous_message_i(ZOT_Stub *stub,
                                               const QEL_Message_Block *mb,
                                               QEL_Time_Value *max_wait_time) {
  ZOT::Transport_Queueing_Strategy *const queueing = queueing_strategy_of(stub);
  // A message may be written at once only when none waits before it and the strategy does not
  // insist on queueing; otherwise it would overtake earlier ones.
  const bool try_sending_first =
      head_ == nullptr && (queueing == nullptr || !queueing->must_queue(true));
  bool timeout_after_partial_send = false;

  if (try_sending_first) {
    const size_t total_length = mb->total_length();
    ZOTLIB_TRACE(6, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::send_asynchronous_message_i, "
                 "trying to send the "
                 "message (ml = %d)\n",
                 log_id(this), static_cast<int>(total_length));
    size_t byte_count = 0;
    // -2 stands for "not tried" and leads to the drain below. A direct write that was cut short
    // gives 0 and does not try again: its rest is queued.
    int n = can_write_at_once_i() ? write_at_once_i(mb, byte_count) : -2;
    if (n == -2)
      n = send_message_block_chain_i(mb, byte_count,
                                     Drain_Constraints(max_wait_time, false));
    // Running out of time and a full socket are not fatal here, as what is left can still be
    // queued; the two are told apart below.
    if (n == -1 && errno != ETIME && errno != EAGAIN) {
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Transport[%d]::send_asynchronous_message_i, "
                   "fatal error in "
                   "send_message_block_chain_i - %m\n",
                   log_id(this));
      return -1;
    }
    if (byte_count == total_length)
      return 0;
    if (n == -1 && errno == ETIME) {
      if (byte_count == 0) {
        ZOTLIB_TRACE(
            2, LM_DEBUG,
            "ZOT (%P|%t) - Transport[%d]::send_asynchronous_message_i, timeout "
            "encountered "
            "before any bytes sent\n",
            log_id(this));
        throw_send_timeout();
      }
      // The message cannot be withdrawn any more, so the timeout is not thrown. The rest is queued
      // first, and the timeout is reported after that.
      timeout_after_partial_send = true;
    }
    ZOTLIB_TRACE(6, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::send_asynchronous_message_i, "
                 "partial send %d / %d "
                 "bytes\n",
                 log_id(this), static_cast<int>(byte_count),
                 static_cast<int>(total_length));
    // Passes the blocks that went out whole, so that the copy starts with unsent data. Some is
    // certain to be left, as byte_count is below the total.
    while (mb != nullptr && mb->length() == 0)
      mb = mb->cont();
    // A started message goes first and never expires: it must not be cut.
    const bool nothing_sent = byte_count == 0;
    if (queue_message_i(mb, nothing_sent ? max_wait_time : nullptr,
                        nothing_sent) == -1) {
      ZOTLIB_TRACE(0, LM_DEBUG,
                   "ZOT (%P|%t) - Transport[%d]::send_asynchronous_message_i, "
                   "cannot queue message "
                   "for  - %m\n",
                   log_id(this));
      return -1;
    }
  } else if (queue_message_i(mb, max_wait_time, true) == -1) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::send_asynchronous_message_i, "
                 "cannot queue message for "
                 " - %m\n",
                 log_id(this));
    return -1;
  }
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::send_asynchronous_message_i, "
               "message is queued\n",
               log_id(this));

  if (timeout_after_partial_send) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::send_asynchronous_message_i, "
                 "timeout after partial "
                 "send, closing.\n",
                 log_id(this));
    // Set again because the log calls and the allocation above may have changed it. The -1 makes
    // send_message_shared() close the connection, as the message was cut part-way.
    errno = ETIME;
    return -1;
  }

  bool must_flush = false;
  const bool constraints_reached =
      check_buffering_constraints_i(stub, queueing, must_flush);
  ZOT_Flushing_Strategy *const flushing = flushing_strategy();
  // A message whose first try stopped short needs output scheduled even when no limit is reached,
  // or its rest could stay unsent. One that was queued without a try is left to wait for the
  // limits.
  if ((constraints_reached || try_sending_first) && flushing != nullptr &&
      flushing->schedule_output(this) == ZOT_Flushing_Strategy::FLUSH_NOW)
    must_flush = true;
  if (!must_flush || flushing == nullptr)
    return 0;

  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::send_asynchronous_message_i, "
               "flushing transport.\n",
               log_id(this));
  const size_t sent_byte = sent_byte_count_;
  int result = -1;
  if (!flush_unlocked(
          [&] { return flushing->flush_transport(this, max_wait_time); },
          result))
    return -1;
  if (result == -1) {
    if (errno == ETIME && sent_byte == sent_byte_count_) {
      ZOTLIB_TRACE(2, LM_DEBUG,
                   "ZOT (%P|%t) - Transport[%d]::send_asynchronous_message_i, "
                   "2 timeout encountered "
                   "before any bytes sent\n",
                   log_id(this));
      throw_send_timeout();
    }
    return -1;
  }
  return 0;
}

// The node comes from the heap and belongs to the queue: whoever takes it out must call destroy().
// `max_wait_time` limits how long it may wait there, and null means that it does not expire. With
// `back` false it goes in front of the others, as the rest of a started message must.
int ZOT_Transport::queue_message_i(const QEL_Message_Block *mb,
                                   QEL_Time_Value *max_wait_time, bool back) {
  ZOT_Asynch_Queued_Message *const message = new (std::nothrow)
      ZOT_Asynch_Queued_Message(mb, parts_.leader_follower, max_wait_time,
                                nullptr, true);
  if (message == nullptr || !message->has_buffer()) {
    delete message;
    errno = ENOMEM;
    return -1;
  }
  enqueue_i(message, back);
  return 0;
}

// The result says whether output should be scheduled; must_flush says whether the caller has to
// flush the queue itself before it returns. Without a queueing strategy the result is true each
// time, and the flush starts once the queued bytes exceed the bound: with a bound of 1000, 1000
// bytes still wait and 1001 do not.
bool ZOT_Transport::check_buffering_constraints_i(
    ZOT_Stub *stub, ZOT::Transport_Queueing_Strategy *queueing,
    bool &must_flush) {
  if (queueing == nullptr) {
    // No sync scope: the oneway waits in the queue for the reactor, but
    // not without bound; past the backlog bound its caller flushes the
    // queue as with "transport".
    must_flush = queued_bytes_.load(std::memory_order_relaxed) >
                 parts_.output_backlog_bound;
    return true;
  }
  // Counted only for a strategy that weighs them: a queue of thousands of
  // small oneways is otherwise walked once for every oneway added.
  size_t message_count = 0;
  size_t total_bytes = 0;
  for (ZOT_Queued_Message *i = head_; i != nullptr; i = i->next()) {
    ++message_count;
    total_bytes += i->message_length();
  }
  bool set_timer = false;
  QEL_Time_Value new_deadline;
  const bool constraints_reached = queueing->buffering_constraints_reached(
      stub, message_count, total_bytes, must_flush, current_deadline_,
      set_timer, new_deadline);
  if (set_timer && is_connected()) {
    current_deadline_ = new_deadline;
    const QEL_Time_Value delay = new_deadline - QEL_OS::gettimeofday();
    cancel_flush_timer();
    QEL_Reactor *const reactor = event_handler_i()->reactor();
    if (reactor != nullptr)
      flush_timer_id_ =
          reactor->schedule_timer(&transport_timer_, &current_deadline_, delay);
  }
  return constraints_reached;
}

void ZOT_Transport::cancel_flush_timer() {
  // -1 stands for no timer pending, so the reactor is asked only about a timer that was really
  // scheduled.
  if (flush_timer_id_ == -1)
    return;
  QEL_Reactor *const reactor = event_handler_i()->reactor();
  if (reactor != nullptr)
    reactor->cancel_timer(flush_timer_id_, nullptr, 1);
  reset_flush_timer();
}

void ZOT_Transport::reset_flush_timer() {
  flush_timer_id_ = -1;
  current_deadline_ = QEL_Time_Value::zero;
}

int ZOT_Transport::format_queue_message(ZOT_OutputCDR &stream,
                                        QEL_Time_Value *max_wait_time,
                                        ZOT_Stub *stub) {
  if (messaging_object_ == nullptr ||
      messaging_object_->format_message(stream, stub, nullptr) == -1)
    return -1;
  {
    QEL_Guard<QEL_Lock> guard(*handler_lock_);
    if (!guard.locked())
      return -1;
    // Tested under the lock that post_open() holds while it marks the connection open. The message
    // is thus either queued before that and found there, or sent below like any other.
    if (!is_connected()) {
      if (queue_message_i(stream.begin(), max_wait_time, true) == -1)
        return -1;
      bool must_flush = false;
      // Joined with the earlier value, so that a later small message does not undo a limit reached
      // before. must_flush is not used, as nothing can be flushed before the connection is open.
      flush_in_post_open_ |= check_buffering_constraints_i(
          stub, queueing_strategy_of(stub), must_flush);
      return 0;
    }
  }
  // Opened meanwhile: post_open has looked at the queue already, and the
  // message goes as any oneway on an open connection.
  return send_message_shared(
             stub, ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_ONEWAY),
             stream.begin(), max_wait_time, &stream) == -1
             ? -1
             : 0;
}

// Draining

const QEL_Time_Value *
ZOT_Transport::io_timeout(Drain_Constraints const &dc) const {
  // A write on a socket that blocks waits in any case: within the
  // caller's time, not for ever.
  return dc.block_on_io() || writes_wait() ? dc.timeout() : nullptr;
}

// The allocator is not used here: the vector takes the ordinary send(), with the same rule for the
// timeout.
ssize_t ZOT_Transport::sendfile(ZOT_MMAP_Allocator *, iovec *iov, int iovcnt,
                                size_t &bytes_transferred,
                                Drain_Constraints const &dc) {
  return send(iov, iovcnt, bytes_transferred, io_timeout(dc));
}

bool ZOT_Transport::using_blocking_io_for_synch_messages() const {
  return writes_wait();
}

// Writes as much of the queue as the socket takes. DRAIN_EMPTIED: nothing is left. DRAIN_PROGRESS:
// data went out but some remains. DRAIN_BLOCKED: the socket takes nothing now. DRAIN_FAILED: the
// connection is no longer fit to write to. The caller holds the handler lock.
Drain_Result ZOT_Transport::drain_queue_i(Drain_Constraints const &dc) {
  // Counts the bytes of this drain alone; drain_queue_helper() adds to it after each write.
  sent_byte_count_ = 0;
  // The socket took nothing at the last try and has not been reported
  // writable since: a send queues behind and leaves the writing to the
  // output event it has asked for, instead of walking up to a vector's
  // worth of queued messages for a write that would take nothing again.
  if (socket_full_ && !dc.block_on_io() && head_ != nullptr)
    return Drain_Result::DRAIN_BLOCKED;
  iovec iov[IOV_MAX_ENTRIES];
  int iovcnt = 0;
  QEL_Time_Value now = ZOT_Asynch_Queued_Message::clock_now();

  ZOT_Queued_Message *i = head_;
  while (i != nullptr) {
    // Checked before the message is put in the vector, so no entry points into it when it is
    // destroyed. Entries of earlier messages stay valid.
    if (i->is_expired(now)) {
      ZOTLIB_TRACE(3, LM_DEBUG,
                   "ZOT (%P|%t) - Transport[%d]::drain_queue_i, Discarding "
                   "expired queued message.\n",
                   log_id(this));
      // Read now, because destroy() may free the node that holds the link.
      ZOT_Queued_Message *const next = i->next();
      i->state_changed(ZOT_LF_Event::LFS_TIMEOUT);
      dequeue_i(i);
      i->destroy();
      backlog_shrunk_i();
      i = next;
      continue;
    }
    i->fill_iov(IOV_MAX_ENTRIES, iovcnt, iov);
    // There is still room, so the next message joins the same write. With 1500 messages of one
    // block each, the first vector takes 1024 and is written; if all of it goes out, the walk
    // starts again with the 476 left, and those are written after the loop.
    if (iovcnt != IOV_MAX_ENTRIES) {
      i = i->next();
      continue;
    }
    // A full vector goes out; the walk starts over at the head, where the
    // first message not completely written resumes.
    const Drain_Result result = drain_queue_helper(iovcnt, iov, dc);
    ZOTLIB_TRACE(
        4, LM_DEBUG,
        "ZOT (%P|%t) - Transport[%d]::drain_queue_i, helper retval = %d\n",
        log_id(this), static_cast<int>(result.value()));
    if (result != Drain_Result::DRAIN_EMPTIED)
      return result;
    now = ZOT_Asynch_Queued_Message::clock_now();
    i = head_;
  }
  if (iovcnt != 0) {
    const Drain_Result result = drain_queue_helper(iovcnt, iov, dc);
    if (result != Drain_Result::DRAIN_EMPTIED)
      return result;
  }
  if (head_ == nullptr) {
    // The timer is there to flush a queue that waits for more; with nothing queued it has no
    // purpose.
    cancel_flush_timer();
    return Drain_Result::DRAIN_EMPTIED;
  }
  // The last write took only part of its vector. The loop does not try again here, so the caller
  // must schedule output or flush.
  return Drain_Result::DRAIN_PROGRESS;
}

// DRAIN_EMPTIED means only that the write took some bytes; drain_queue_i() looks at head_ to learn
// whether the queue is empty. On success iovcnt goes back to 0, ready for the next vector.
Drain_Result ZOT_Transport::drain_queue_helper(int &iovcnt, iovec iov[],
                                               Drain_Constraints const &dc) {
  // Whatever happens, the time spent comes off the caller's time.
  QEL_Countdown_Time countdown(dc.timeout());
  size_t byte_count = 0;
  const ssize_t retval = write_vector_i(iov, iovcnt, byte_count, &dc);
  // Done before cleanup_queue(), which may free the blocks that the vector points into.
  if (ZOT_debug_level > 9)
    dump_iov(iov, iovcnt, retval > 0 ? static_cast<size_t>(retval) : 0);
  if (retval == 0) {
    ZOTLIB_TRACE(
        4, LM_DEBUG,
        "ZOT (%P|%t) - Transport[%d]::drain_queue_helper, send() returns 0\n",
        log_id(this));
    return Drain_Result::DRAIN_FAILED;
  }
  if (retval == -1) {
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::drain_queue_helper, error "
                 "during send() (errno: %d) - "
                 "%m\n",
                 log_id(this), errno);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Lets later drains that do not block return at once, until a write succeeds or
      // drain_queue() is called.
      socket_full_ = true;
      return Drain_Result::DRAIN_BLOCKED;
    }
    return Drain_Result::DRAIN_FAILED;
  }
  socket_full_ = false;
  cleanup_queue(byte_count);
  // The entries may point into messages destroyed just now, so the vector must be filled afresh.
  iovcnt = 0;
  sent_byte_count_ += byte_count;
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::drain_queue_helper, byte_count = "
               "%d, head_is_empty = "
               "%d\n",
               log_id(this), static_cast<int>(byte_count), head_ == nullptr);
  return Drain_Result::DRAIN_EMPTIED;
}

// Shares the written bytes out from the head. Messages of 100, 50 and 80 bytes with 120 written:
// the first takes 100 and is destroyed, the second takes 20 and keeps 30, the third is not
// reached. The caller holds the handler lock.
void ZOT_Transport::cleanup_queue(size_t byte_count) {
  while (head_ != nullptr && byte_count > 0) {
    ZOT_Queued_Message *const i = head_;
    ZOTLIB_TRACE(
        4, LM_DEBUG,
        "ZOT (%P|%t) - Transport[%d]::cleanup_queue, byte_count = %d\n",
        log_id(this), static_cast<int>(byte_count));
    // The count is passed by reference, and the message takes its own share off it.
    i->bytes_transferred(byte_count);
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::cleanup_queue, after transfer, "
                 "bc = %d, all_sent = "
                 "%d, ml = %d\n",
                 log_id(this), static_cast<int>(byte_count), i->all_data_sent(),
                 static_cast<int>(i->message_length()));
    if (i->all_data_sent()) {
      dequeue_i(i);
      i->destroy();
    } else if (byte_count == 0) {
      // Partly written: its rest must not point into the shared output
      // stream, which the next message overwrites. Its blocks are only
      // compared with the node's, so the stream's write position is not
      // stored: another thread may be marshalling into it under the
      // output CDR lock, which this one does not hold.
      ZOT_OutputCDR *const stream = out_stream();
      if (stream != nullptr)
        i->copy_if_necessary(stream->first_block());
    }
  }
  backlog_shrunk_i();
}

// The locked way in, for output events and flushes. DRAIN_EMPTIED does not leave this method: it
// is turned into DRAIN_PROGRESS once output has been cancelled, so callers must not wait for it as
// the sign of an empty queue.
Drain_Result ZOT_Transport::drain_queue(Drain_Constraints const &dc) {
  QEL_Guard<QEL_Lock> guard(*handler_lock_);
  if (!guard.locked())
    return Drain_Result::DRAIN_FAILED;
  // The output event, or a flushing strategy that waited for the socket
  // itself: it may take data again.
  socket_full_ = false;
  const Drain_Result result = drain_queue_i(dc);
  if (result == Drain_Result::DRAIN_EMPTIED) {
    // With nothing left to send, further output events would only report a writable socket over
    // and over.
    if (ZOT_Flushing_Strategy *const flushing = flushing_strategy())
      flushing->cancel_output(this);
    return Drain_Result::DRAIN_PROGRESS;
  }
  return result;
}

Drain_Result ZOT_Transport::handle_output(Drain_Constraints const &dc) {
  if (ZOT_debug_level > 3) {
    const QEL_Time_Value *const t = dc.timeout();
    ZOTLIB_TRACE(3, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::handle_output - block_on_io=%d, "
                 "timeout=%d.%06d\n",
                 log_id(this), dc.block_on_io(),
                 t != nullptr ? static_cast<int>(t->sec()) : -1,
                 t != nullptr ? static_cast<int>(t->usec()) : -1);
  }
  const Drain_Result result = drain_queue(dc);
  ZOTLIB_TRACE(
      3, LM_DEBUG,
      "ZOT (%P|%t) - Transport[%d]::handle_output, drain_queue returns %d/%d\n",
      log_id(this), static_cast<int>(result.value()), errno);
  return result;
}

int ZOT_Transport::schedule_output_i() {
  QEL_Event_Handler *const handler = event_handler_i();
  QEL_Reactor *const reactor = handler->reactor();
  if (reactor == nullptr) {
    ZOTLIB_TRACE(
        1, LM_ERROR,
        "ZOT (%P|%t) - Transport[%d]::schedule_output_i, no reactor,returning "
        "-1\n",
        log_id(this));
    return -1;
  }
  QEL_Event_Handler *const found = reactor->find_handler(handler->get_handle());
  // find_handler() hands out a reference. It is dropped at once, because the pointer is only
  // compared from here on and not followed.
  if (found != nullptr)
    found->remove_reference();
  // The handle number may belong to another handler by now, and waking that one would be wrong.
  // Finding none is accepted and goes on to the wakeup call.
  if (found != nullptr && found != handler) {
    ZOTLIB_TRACE(3, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::schedule_output_i event handler "
                 "not found in "
                 "reactor,returning -1\n",
                 log_id(this));
    return -1;
  }
  ZOTLIB_TRACE(3, LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::schedule_output_i\n",
               log_id(this));
  return reactor->schedule_wakeup(handler, QEL_Event_Handler::WRITE_MASK);
}

int ZOT_Transport::cancel_output_i() {
  ZOTLIB_TRACE(3, LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::cancel_output_i\n",
               log_id(this));
  QEL_Event_Handler *const handler = event_handler_i();
  QEL_Reactor *const reactor = handler->reactor();
  if (reactor == nullptr)
    return -1;
  return reactor->cancel_wakeup(handler, QEL_Event_Handler::WRITE_MASK);
}

int ZOT_Transport::handle_timeout(const QEL_Time_Value &, const void *act) {
  ZOTLIB_TRACE(6, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::handle_timeout, timer expired\n",
               log_id(this));
  // The timer was scheduled with this member's address as its argument, so any other value belongs
  // to a timer this transport did not set.
  if (act != &current_deadline_)
    return -1;
  ZOT_Flushing_Strategy *flushing = nullptr;
  {
    QEL_Guard<QEL_Lock> guard(*handler_lock_);
    // The timer may have been cancelled while this thread waited for the lock; then there is
    // nothing left to do.
    if (!guard.locked() || flush_timer_id_ == -1)
      return 0;
    // This timer has fired, so its id is forgotten before anyone can try to cancel it.
    reset_flush_timer();
    flushing = flushing_strategy();
  }
  if (flushing == nullptr)
    return 0;
  // Past the guard's scope: a flush may wait, and drain_queue() takes the handler lock itself.
  if (flushing->schedule_output(this) == ZOT_Flushing_Strategy::FLUSH_NOW &&
      flushing->flush_transport(this, nullptr) == -1)
    return -1;
  return 0;
}

// Shows only the bytes that were sent, not the whole vector. With 700 bytes sent from buffers of
// 600 and 400, the first is dumped in pieces of 512 and 88, the second shows its first 100, and
// the loop ends because nothing is left to show.
void ZOT_Transport::dump_iov(iovec *iov, int iovcnt, size_t current_transfer) {
  static const char location[] = "drain_queue_helper";
  // One dump stays together in the log.
  const int locked = QEL_Log_Msg::acquire();
  ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::%s, sending %d buffers\n",
             log_id(this), location, iovcnt);
  for (int i = 0; i != iovcnt && current_transfer != 0; ++i) {
    const size_t iov_len =
        iov[i].iov_len < current_transfer ? iov[i].iov_len : current_transfer;
    current_transfer -= iov_len;
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::%s, buffer %d/%d has %d bytes\n",
               log_id(this), location, i, iovcnt, static_cast<int>(iov_len));
    for (size_t offset = 0; offset < iov_len; offset += 512) {
      const size_t piece = iov_len - offset < 512 ? iov_len - offset : 512;
      char header[128];
      std::snprintf(header, sizeof header, "ZOT - Transport[%u]::%s (%u/%u)",
                    static_cast<unsigned>(id()), location,
                    static_cast<unsigned>(offset),
                    static_cast<unsigned>(iov_len));
      QEL_Log_Category_TSS *const record = ZOT_log_category().per_thr_obj();
      if (record != nullptr && record->log_priority_enabled(LM_DEBUG))
        record->logger()->log_hexdump(
            LM_DEBUG, static_cast<const char *>(iov[i].iov_base) + offset,
            piece, header, record);
    }
  }
  ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::%s, end of data\n",
             log_id(this), location);
  // The log lock is given back only if it was really taken; 0 is success.
  if (locked == 0)
    QEL_Log_Msg::release();
}
