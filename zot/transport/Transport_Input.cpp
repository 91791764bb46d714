// The transport's input path: reading, framing, queueing and dispatching
// received GIOP messages (see handle_input in Transport.h).

#include "zot/transport/Transport.h"

#include <cerrno>
#include <cstring>

#include "qel/Allocator.h"
#include "qel/CDR_Base.h"
#include "qel/Message_Block.h"
#include "qel/Reactor.h"
#include "zot/types/Debug.h"
#include "zot/standard/GIOP.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/giop/Queued_Data.h"
#include "zot/transport/Input_Buffer_Keeper.h"
#include "zot/transport/Resume_Handle.h"
#include "zot/transport/Wait_Strategy.h"

namespace {

// 1024 octets of data, and 8 to align them.
constexpr size_t read_buffer_size = 1024 + QEL_CDR::MAX_ALIGNMENT;
constexpr size_t header_length = ZOT_GIOP_Message_State::HEADER_LENGTH;
// What process_queue_head and handle_input_parse_data return, besides 0
// and -1, once the reactor has given the connection's input to another
// thread: from then on this upcall touches none of the input state.
constexpr int handed_off = 2;

// Only the side that opened a connection sends Requests on it, unless the
// two ends agreed on bidirectional GIOP: otherwise any server a client
// calls could call into the client's own objects.
bool takes_requests(const ZOT_Transport &transport) {
  return transport.opened_as() != ZOT_CLIENT_ROLE ||
         transport.bidirectional_flag() != -1;
}

} // namespace

void ZOT_Transport::replace_messaging_object(ZOT_GIOP_Message_Base *messaging) {
  delete messaging_object_;
  messaging_object_ = messaging;
}

int ZOT_Transport::handle_input(ZOT_Resume_Handle &rh,
                                QEL_Time_Value *max_wait_time) {
  ZOTLIB_TRACE(3, LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::handle_input\n",
               static_cast<int>(id()));
  if (messaging_object_ == nullptr)
    return -1; // never made: no memory
  notification_refused_ = false;
  // Mostly nothing waits in the queue: straight to the read.
  const int head =
      incoming_message_queue_.queue_length() == 0 ? 1 : process_queue_head(rh);
  if (head == -1) {
    ZOTLIB_TRACE(2, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::handle_input, error while "
                 "parsing the head of the queue\n",
                 static_cast<int>(id()));
    return -1;
  }
  if (head == handed_off)
    return 0;
  if (head == 0)
    return drain_refused_queue(rh);
  // Nothing read waits to be served: where the input stops while the peer
  // leaves too much of the output unread.
  if (backlog_over_bound() && pause_input_for_backlog(rh))
    return 0;
  ZOT_Queued_Data *const top = incoming_message_stack_.top();
  if (top != nullptr && top->missing_data() != ZOT_MISSING_DATA_UNDEFINED) {
    const int r = handle_input_missing_data(rh, max_wait_time, top);
    if (r == -1 && connection_closed_on_read())
      return end_of_input(rh); // the message begun never ends
    if (r == -1) {
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Transport[%d]::handle_input, error "
                   "consolidating incoming message\n",
                   static_cast<int>(id()));
      return -1;
    }
    return r == 0 ? drain_refused_queue(rh) : 0;
  }
  const int parsed = handle_input_parse_data(rh, max_wait_time);
  if (parsed == -1 && connection_closed_on_read())
    return end_of_input(rh);
  if (parsed == -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::handle_input, error parsing "
                 "incoming message\n",
                 static_cast<int>(id()));
    return -1;
  }
  if (parsed == handed_off)
    return 0;
  return body_follows(rh, max_wait_time) ? handle_input(rh, max_wait_time)
                                         : drain_refused_queue(rh);
}

bool ZOT_Transport::reads_never_block(const QEL_Time_Value *max_wait_time) {
  // Accepted connections and those of a reactor-driven wait are
  // non-blocking; a read with a time limit waits for readiness first.
  return max_wait_time == nullptr && (opened_as() == ZOT_SERVER_ROLE ||
                                      (ws_ != nullptr && ws_->non_blocking()));
}

bool ZOT_Transport::body_follows(const ZOT_Resume_Handle &rh,
                                 const QEL_Time_Value *max_wait_time) {
  // A header just read announced a body that is still on its way: its
  // first part is most likely there already.
  if (rh.resumed() || incoming_message_queue_.queue_length() != 0 ||
      !reads_never_block(max_wait_time))
    return false;
  const ZOT_Queued_Data *const top = incoming_message_stack_.top();
  return top != nullptr && top->missing_data() != 0 &&
         top->missing_data() != ZOT_MISSING_DATA_UNDEFINED;
}

int ZOT_Transport::drain_refused_queue(ZOT_Resume_Handle &rh) {
  // A resumed handle gave the input to whichever thread the reactor picks:
  // nothing of it is this upcall's to read any more.
  if (rh.resumed())
    return 0;
  // Nobody was asked to serve what is queued: this upcall does, keeping
  // the handle suspended until the last message goes.
  while (notification_refused_ && incoming_message_queue_.queue_length() != 0) {
    notification_refused_ = false;
    const int r = process_queue_head(rh);
    if (r != 0)
      return r == -1 ? -1 : 0;
  }
  return 0;
}

int ZOT_Transport::notify_reactor_now() {
  ZOTLIB_TRACE(
      0, LM_DEBUG,
      "ZOT (%P|%t) - Transport[%d]::notify_reactor, notify to Reactor\n",
      static_cast<int>(id()));
  QEL_Reactor *const reactor = parts_.reactor;
  QEL_Event_Handler *const eh = event_handler_i();
  if (reactor == nullptr || eh == nullptr ||
      reactor->notify(eh, QEL_Event_Handler::READ_MASK) == -1) {
    ZOTLIB_TRACE(2, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::notify_reactor, notify to the "
                 "reactor failed..\n",
                 static_cast<int>(id()));
    return -1;
  }
  return 1;
}

void ZOT_Transport::count_received(const ZOT_Queued_Data *qd) {
  if (stats_ != nullptr)
    stats_->messages_received(qd->msg_block()->length());
}

// Lives on the stack of serve_message: the last message to end after the
// peer finished sending has the connection closed once its answers are
// out.
class ZOT_Transport::In_Service {
public:
  explicit In_Service(ZOT_Transport &transport) : transport_(transport) {
    transport_.in_service_.fetch_add(1);
  }
  ~In_Service() {
    if (transport_.in_service_.fetch_sub(1) == 1 &&
        transport_.peer_finished_.load())
      transport_.close_when_answered();
  }
  In_Service(const In_Service &) = delete;
  In_Service &operator=(const In_Service &) = delete;

private:
  ZOT_Transport &transport_;
};

inline int ZOT_Transport::serve_message(ZOT_Queued_Data *qd,
                                        ZOT_Resume_Handle &rh, bool *notified) {
  // Counted before another thread may take over the input, and read the
  // end of the stream.
  count_received(qd);
  const In_Service in_service(*this);
  // A Request of GIOP 1.2 carries service contexts, listen points among
  // them.
  const ZOT_GIOP_Message_Version &version = qd->giop_version();
  if (qd->msg_type() == GIOP::Request &&
      (version.major_version() > 1 || version.minor_version() >= 2) &&
      awaits_listen_points())
    return serve_claiming_request(qd, rh, notified);
  if (notified != nullptr)
    *notified = notify_or_resume(rh);
  return process_parsed_messages(qd, rh, false);
}

bool ZOT_Transport::notify_or_resume(ZOT_Resume_Handle &rh) {
  if (incoming_message_queue_.queue_length() == 0) {
    rh.set_flag(ZOT_Resume_Handle::RESUME_ON_EXIT);
    return false;
  }
  ZOTLIB_TRACE(
      0, LM_DEBUG,
      "ZOT (%P|%t) - Transport[%d]::process_queue_head, notify reactor\n",
      static_cast<int>(id()));
  if (ws_ == nullptr || !ws_->is_registered())
    return false;
  // Refused, the queue is this upcall's to serve: the handle stays
  // suspended meanwhile all the same.
  rh.set_flag(ZOT_Resume_Handle::KEEP_SUSPENDED);
  // Read by a lone waiter, the handle is suspended first, as the reactor's
  // upcall has it: the notified thread is then the only one reading.
  if (rh.suspend() == -1 || notify_reactor_now() == -1) {
    notification_refused_ = true;
    return false;
  }
  return true;
}

int ZOT_Transport::process_queue_head(ZOT_Resume_Handle &rh) {
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::process_queue_head, %d enqueued\n",
               static_cast<int>(id()),
               static_cast<int>(incoming_message_queue_.queue_length()));
  ZOT_Queued_Data *const qd = incoming_message_queue_.dequeue_head();
  if (qd == nullptr)
    return 1;
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::process_queue_head, the size of "
               "the queue is [%d]\n",
               static_cast<int>(id()),
               static_cast<int>(incoming_message_queue_.queue_length()));
  bool notified = false;
  const int r = serve_message(qd, rh, &notified);
  if (!notified) {
    recycle(qd, rh);
    return r;
  }
  ZOT_Queued_Data::release(qd); // the spare is the other thread's now
  return r == -1 ? -1 : handed_off;
}

int ZOT_Transport::handle_input_missing_data(ZOT_Resume_Handle &rh,
                                             QEL_Time_Value *max_wait_time,
                                             ZOT_Queued_Data *q_data) {
  if (q_data == nullptr)
    return -1;
  ZOTLIB_TRACE(
      3, LM_DEBUG,
      "ZOT (%P|%t) - Transport[%d]::handle_input_missing_data_message, enter "
      "(missing data == %d)\n",
      static_cast<int>(id()), static_cast<int>(q_data->missing_data()));
  // The rest of a long message may take several reads: not while leading.
  rh.end_lead();
  QEL_Message_Block &mb = *q_data->msg_block();
  // A large body arrives faster than the reactor can come back for each
  // part of it: read on while the socket has more and cannot make this
  // thread wait. The buffer grows with what arrives.
  const bool read_on = reads_never_block(max_wait_time);
  do {
    const size_t missing = static_cast<size_t>(q_data->missing_data());
    if (mb.space() == 0 && make_body_room(mb, missing) == -1)
      return -1;
    const size_t room = mb.space() < missing ? mb.space() : missing;
    recv_buffer_size_ = room;
    const ssize_t n = recv(mb.wr_ptr(), room, max_wait_time);
    if (n <= 0)
      return static_cast<int>(n);
    ZOTLIB_TRACE(
        3, LM_DEBUG,
        "ZOT (%P|%t) - Transport[%d]::handle_input_missing_data_message, read "
        "bytes %d\n",
        static_cast<int>(id()), static_cast<int>(n));
    mb.wr_ptr(static_cast<size_t>(n));
    q_data->missing_data(q_data->missing_data() - n);
  } while (read_on && q_data->missing_data() != 0);
  if (q_data->missing_data() != 0)
    return 0;
  ZOT_Queued_Data *complete = nullptr;
  if (incoming_message_stack_.pop(complete) == -1)
    return -1;
  return consolidate_process_message(complete, rh) == -1 ? -1 : 0;
}

int ZOT_Transport::handle_input_parse_data(ZOT_Resume_Handle &rh,
                                           QEL_Time_Value *max_wait_time) {
  ZOTLIB_TRACE(3, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::handle_input_parse_data, enter\n",
               static_cast<int>(id()));
  if (spare_) {
    // The read goes straight into the spare node: a message longer than
    // the read then stays where it was read.
    Spare spare(spare_.release());
    const int r = parse_read(rh, max_wait_time, *spare->msg_block(), spare);
    if (r != handed_off && !rh.resumed() && spare &&
        spare->msg_block()->data_block() != nullptr &&
        spare->msg_block()->data_block()->reference_count() == 1) {
      QEL_CDR::mb_align(spare->msg_block());
      spare_ = std::move(spare);
    }
    return r;
  }
  // A view of the stack: whatever outlives this upcall is copied off it
  // (ZOT_Queued_Data::duplicate, QEL_CDR::grow, make_body_room).
  alignas(16) char buffer[read_buffer_size];
  // Copies of the block take their buffers from the connection's keeper
  // (the default allocator without one), their block objects from the
  // default allocator; the block itself is never freed by one (its scope
  // ends it).
  QEL_Allocator *const allocator = QEL_Allocator::instance();
  QEL_Allocator *const buffers =
      input_buffers_ != nullptr ? input_buffers_ : allocator;
  QEL_Data_Block db(sizeof buffer, QEL_Message_Block::MSG_DATA, buffer, buffers,
                    nullptr, QEL_Message_Block::DONT_DELETE, allocator);
  QEL_Message_Block mb(&db, QEL_Message_Block::DONT_DELETE);
  QEL_CDR::mb_align(&mb);
  Spare none;
  return parse_read(rh, max_wait_time, mb, none);
}

int ZOT_Transport::parse_read(ZOT_Resume_Handle &rh,
                              QEL_Time_Value *max_wait_time,
                              QEL_Message_Block &mb, Spare &owner) {
  if (header_length > mb.space())
    return -1;

  ZOT_Queued_Data *const top = incoming_message_stack_.top();
  const bool header_waits =
      top != nullptr && top->missing_data() == ZOT_MISSING_DATA_UNDEFINED;
  size_t recv_size = mb.space();
  if (!parts_.single_read_optimization)
    recv_size = header_waits ? header_length - top->msg_block()->length()
                             : header_length;
  const size_t kept = partial_message_.length();
  if (kept != 0) {
    if (kept > recv_size || mb.copy(partial_message_.rd_ptr(), kept) == -1)
      return -1;
    recv_size -= kept;
  }
  if (recv_size == 0) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::handle_input_parse_data, Error "
                 "- endless loop detection, closing connection",
                 static_cast<int>(id()));
    partial_message_.reset();
    return -1;
  }
  recv_buffer_size_ = recv_size;
  const ssize_t n = recv(mb.wr_ptr(), recv_size, max_wait_time);
  if (n == 0)
    return 0; // nothing now; the partial header stays
  partial_message_.reset();
  if (n < 0)
    return static_cast<int>(n);
  ZOTLIB_TRACE(
      3, LM_DEBUG,
      "ZOT (%P|%t) - Transport[%d]::handle_input_parse_data, read %d bytes\n",
      static_cast<int>(id()), static_cast<int>(n));
  mb.wr_ptr(static_cast<size_t>(n));

  if (header_waits) {
    if (messaging_object_->consolidate_node(top, mb) == -1) {
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Transport[%d]::handle_input_parse_data, "
                   "error consolidating message from input buffer\n",
                   static_cast<int>(id()));
      return -1;
    }
    if (top->missing_data() == 0) {
      ZOT_Queued_Data *complete = nullptr;
      incoming_message_stack_.pop(complete);
      if (consolidate_enqueue_message(complete) == -1)
        return -1;
    }
  } else {
    // The common case: the read starts with a message.
    ZOT_Queued_Data qd(&mb);
    size_t length = 0;
    if (messaging_object_->parse_next_message(qd, length) == -1)
      return -1;
    const ZOT_Missing_Data missing = qd.missing_data();
    if (missing == ZOT_MISSING_DATA_UNDEFINED)
      return keep_partial_header(mb);
    if (missing > 0) {
      ZOT_Queued_Data *const stacked = stack_incomplete(qd, owner);
      if (stacked == nullptr)
        return -1;
      incoming_message_stack_.push(stacked);
      return 0;
    }
    if (length > mb.length())
      return -1;
    if (qd.is_fragmented()) {
      ZOT_Queued_Data *const fragment = ZOT_Queued_Data::duplicate(qd);
      if (fragment == nullptr)
        return -1;
      fragment->msg_block()->wr_ptr(fragment->msg_block()->rd_ptr() + length);
      mb.rd_ptr(length);
      if (consolidate_enqueue_message(fragment) == -1)
        return -1;
    } else if (cancel_now(&qd)) {
      mb.rd_ptr(length);
    } else {
      // Whole and alone in its part of the read: dispatched in place.
      char *const start = mb.rd_ptr();
      if (mb.length() > length) {
        mb.rd_ptr(length);
        if (handle_input_parse_extra_messages(mb) == -1)
          return -1;
        mb.rd_ptr(start);
        mb.wr_ptr(start + length);
      }
      bool notified = false;
      if (serve_message(&qd, rh, &notified) == -1)
        return -1;
      return notified ? handed_off : 0;
    }
  }
  if (mb.length() != 0 && handle_input_parse_extra_messages(mb) == -1)
    return -1;
  const int head = process_queue_head(rh);
  return head == 1 ? 0 : head;
}

namespace {

// The largest buffer the spare node keeps: a larger one goes back to the
// connection's keeper, which keeps one large buffer within its bound.
constexpr size_t spare_limit = ZOT_Input_Buffer_Keeper::smallest_kept;

} // namespace

ZOT_Queued_Data *ZOT_Transport::stack_incomplete(ZOT_Queued_Data &qd,
                                                 Spare &owner) {
  QEL_Message_Block &mb = *qd.msg_block();
  const size_t missing = static_cast<size_t>(qd.missing_data());
  if (owner) {
    // Read into a node already: it becomes the message's.
    if (make_body_room(mb, missing) == -1)
      return nullptr;
    owner->missing_data(qd.missing_data());
    owner->state(qd.state());
    return owner.release();
  }
  if (spare_ && spare_->msg_block()->space() >= mb.length() + missing) {
    ZOT_Queued_Data *const reused = spare_.release();
    reused->msg_block()->copy(mb.rd_ptr(), mb.length());
    reused->missing_data(qd.missing_data());
    reused->state(qd.state());
    mb.rd_ptr(mb.length());
    return reused;
  }
  if (make_body_room(mb, missing) == -1)
    return nullptr;
  return ZOT_Queued_Data::duplicate(qd);
}

namespace {

// What a body may take beyond the octets already in its block before more
// of it arrives.
constexpr size_t first_body_room = 64 * 1024;

// The octets a block can hold from its buffer's start, as a data block's
// sizes allow.
size_t block_capacity(size_t capacity) {
  const size_t largest = 0xFFFFFFFFu;
  return capacity < largest ? capacity : largest;
}

} // namespace

int ZOT_Transport::make_body_room(QEL_Message_Block &mb, size_t missing) {
  if (mb.space() >= missing)
    return 0;
  QEL_Data_Block *const db = mb.data_block();
  if (db == nullptr) {
    errno = EINVAL;
    return -1;
  }
  ZOT_Input_Buffer_Keeper *const keeper = input_buffers_;
  if (keeper == nullptr)
    return ZOT_Queued_Data::make_room(mb, missing);
  const size_t read = static_cast<size_t>(mb.rd_ptr() - mb.base());
  const size_t written = static_cast<size_t>(mb.wr_ptr() - mb.base());
  const size_t length = written - read;
  // The body's whole buffer when the kept one has it (no fresh memory);
  // otherwise growth in step with what came so far.
  const size_t whole = length + missing + QEL_CDR::MAX_ALIGNMENT;
  size_t wanted = 2 * mb.size();
  if (wanted < length + first_body_room)
    wanted = length + first_body_room;
  if (keeper->kept_capacity() >= whole || wanted > whole)
    wanted = whole;
  const bool own =
      db->allocator_strategy() == keeper &&
      ((db->flags() | mb.flags()) & QEL_Message_Block::DONT_DELETE) == 0 &&
      db->reference_count() == 1;
  if (own) {
    // Grown where it is, or moved with its octets (kept at their offsets,
    // so the read position keeps its alignment).
    void *const buffer = keeper->grow(db->base(), written, read + wanted);
    if (buffer == nullptr)
      return -1;
    // The old buffer is the keeper's concern now: the block only takes the
    // new one, whole.
    db->set_flags(QEL_Message_Block::DONT_DELETE);
    db->base(static_cast<char *>(buffer),
             block_capacity(ZOT_Input_Buffer_Keeper::capacity(buffer)), 0);
    return 0;
  }
  // A view of the stack, or storage shared or not the keeper's: the unread
  // octets move to a buffer of the keeper.
  void *const buffer = keeper->malloc(wanted);
  if (buffer == nullptr)
    return -1;
  QEL_Data_Block *const fresh = QEL_Data_Block::make(
      block_capacity(ZOT_Input_Buffer_Keeper::capacity(buffer)),
      QEL_Message_Block::MSG_DATA, static_cast<const char *>(buffer), keeper,
      nullptr, 0, db->data_block_allocator());
  if (fresh == nullptr) {
    keeper->free(buffer);
    errno = ENOMEM;
    return -1;
  }
  char *const start =
      QEL_CDR::ptr_align_binary(fresh->base(), QEL_CDR::MAX_ALIGNMENT);
  std::memcpy(start, mb.rd_ptr(), length);
  mb.data_block(fresh); // releases the old one unless mb is a view
  mb.rd_ptr(start);
  mb.wr_ptr(start + length);
  mb.clr_flags(QEL_Message_Block::DONT_DELETE);
  return 0;
}

void ZOT_Transport::recycle(ZOT_Queued_Data *qd, const ZOT_Resume_Handle &rh) {
  // Once the handle was resumed the spare slot, like the rest of the input
  // state, may be another thread's; so may a duplicate of the block.
  QEL_Message_Block *const mb = qd->msg_block();
  if (rh.resumed() || spare_ || mb == nullptr || mb->cont() != nullptr ||
      (mb->flags() & QEL_Message_Block::DONT_DELETE) != 0 ||
      mb->data_block() == nullptr || mb->size() > spare_limit ||
      mb->data_block()->reference_count() != 1) {
    ZOT_Queued_Data::release(qd);
    return;
  }
  QEL_CDR::mb_align(mb);
  qd->missing_data(0);
  spare_.reset(qd);
}

int ZOT_Transport::keep_partial_header(QEL_Message_Block &mb) {
  const size_t n = mb.length();
  if (partial_message_.size() == 0 &&
      partial_message_.init(header_length) == -1)
    return -1;
  partial_message_.reset();
  if (n > partial_message_.space() ||
      partial_message_.copy(mb.rd_ptr(), n) == -1)
    return -1;
  mb.rd_ptr(n);
  return 0;
}

int ZOT_Transport::handle_input_parse_extra_messages(QEL_Message_Block &mb) {
  while (mb.length() != 0) {
    ZOT_Queued_Data *qd = nullptr;
    if (messaging_object_->extract_next_message(mb, qd) == -1)
      return -1;
    if (qd == nullptr)
      return 0;
    if (qd->missing_data() != 0)
      incoming_message_stack_.push(qd);
    else if (consolidate_enqueue_message(qd) == -1)
      return -1;
  }
  return 0;
}

bool ZOT_Transport::cancel_now(ZOT_Queued_Data *qd) {
  if (qd->msg_type() != GIOP::CancelRequest)
    return false;
  // A cancel takes effect where it stands in the stream: fragments read
  // after it in the same read must not be joined first.
  if (messaging_object_->discard_fragmented_message(qd) == -1)
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::process_parsed_messages, error "
                 "processing CancelRequest\n",
                 static_cast<int>(id()));
  return true;
}

int ZOT_Transport::admit_complete(ZOT_Queued_Data *qd, const char *operation) {
  if (qd->missing_data() != 0) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) - Transport[%d]::%C, missing data\n",
                 static_cast<int>(id()), operation);
    ZOT_Queued_Data::release(qd);
    return -1;
  }
  if (cancel_now(qd)) {
    ZOT_Queued_Data::release(qd);
    return 0;
  }
  return 1;
}

int ZOT_Transport::join_fragments(ZOT_Queued_Data *qd, ZOT_Queued_Data *&msg,
                                  const char *operation) {
  const int r = messaging_object_->consolidate_fragmented_message(qd, msg);
  if (r == 0 && msg == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::%C, error, consolidated "
                 "message is NULL\n",
                 static_cast<int>(id()), operation);
    return -1;
  }
  return r;
}

int ZOT_Transport::consolidate_enqueue_message(ZOT_Queued_Data *qd) {
  const char *const operation = "consolidate_enqueue_message";
  const int admitted = admit_complete(qd, operation);
  if (admitted != 1)
    return admitted;
  if (!qd->is_fragmented())
    return incoming_message_queue_.enqueue_tail(qd);
  ZOT_Queued_Data *msg = nullptr;
  const int r = join_fragments(qd, msg, operation);
  return r == 0 ? incoming_message_queue_.enqueue_tail(msg) : r == 1 ? 0 : -1;
}

int ZOT_Transport::consolidate_process_message(ZOT_Queued_Data *qd,
                                               ZOT_Resume_Handle &rh) {
  const char *const operation = "consolidate_process_message";
  const int admitted = admit_complete(qd, operation);
  if (admitted != 1)
    return admitted;
  if (!qd->is_fragmented()) {
    const int r = serve_message(qd, rh, nullptr);
    recycle(qd, rh);
    if (r == -1)
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Transport[%d]::consolidate_process_message, "
                   "error processing message\n",
                   static_cast<int>(id()));
    return r;
  }
  ZOT_Queued_Data *msg = nullptr;
  const int r = join_fragments(qd, msg, operation);
  if (r != 0)
    return r == 1 ? 0 : -1;
  const int dispatched = serve_message(msg, rh, nullptr);
  ZOT_Queued_Data::release(msg);
  if (dispatched == -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::consolidate_process_message, "
                 "error processing consolidated message\n",
                 static_cast<int>(id()));
    return -1;
  }
  return 0;
}

// Lives on the stack of serve_claiming_request; the thread's innermost
// hold is where request_header_read finds it. Only the thread that owns
// the connection's input makes, releases and ends one.
class ZOT_Transport::Input_Hold {
public:
  Input_Hold(ZOT_Transport &transport, ZOT_Resume_Handle &rh, bool *notified)
      : transport_(transport), rh_(rh), notified_(notified), outer_(innermost) {
    innermost = this;
    transport_.input_held_.store(true, std::memory_order_relaxed);
  }
  // A request whose header was never read (refused, failed) hands the
  // input on as it ends.
  ~Input_Hold() { release(); }
  Input_Hold(const Input_Hold &) = delete;
  Input_Hold &operator=(const Input_Hold &) = delete;

  // The hold of this thread over `transport`'s input, if any.
  static Input_Hold *of(const ZOT_Transport *transport) {
    Input_Hold *const hold = innermost;
    return hold != nullptr && &hold->transport_ == transport ? hold : nullptr;
  }

  // Hands the queue and the handle on, once.
  void release() {
    if (!held_)
      return;
    held_ = false;
    innermost = outer_;
    // Cleared while the input is still this thread's: the next holder
    // sets it after the hand-over.
    transport_.input_held_.store(false, std::memory_order_relaxed);
    if (notified_ != nullptr)
      *notified_ = transport_.notify_or_resume(rh_);
    rh_.resume_handle();
  }

private:
  static thread_local Input_Hold *innermost;

  ZOT_Transport &transport_;
  ZOT_Resume_Handle &rh_;
  bool *const notified_;
  Input_Hold *const outer_;
  bool held_ = true;
};

thread_local ZOT_Transport::Input_Hold *ZOT_Transport::Input_Hold::innermost =
    nullptr;

int ZOT_Transport::serve_claiming_request(ZOT_Queued_Data *qd,
                                          ZOT_Resume_Handle &rh,
                                          bool *notified) {
  Input_Hold hold(*this, rh, notified);
  return process_parsed_messages(qd, rh, true);
}

void ZOT_Transport::release_held_input() {
  if (Input_Hold *const hold = Input_Hold::of(this))
    hold->release();
}

int ZOT_Transport::process_parsed_messages(ZOT_Queued_Data *qd,
                                           ZOT_Resume_Handle &rh, bool held) {
  ZOTLIB_TRACE(7, LM_DEBUG,
               "ZOT (%P|%t) - Transport[%d]::process_parsed_messages, entering "
               "(missing data == %d)\n",
               static_cast<int>(id()), static_cast<int>(qd->missing_data()));
  switch (qd->msg_type()) {
  case GIOP::Request:
  case GIOP::LocateRequest:
    // Refused as a message that makes no sense here, not while leading.
    if (!takes_requests(*this)) {
      rh.end_lead();
      return messaging_object_->refuse_message(
          this, "request on a connection this side opened");
    }
    // Input goes on in other threads while the servant runs, which may
    // take long: the connection is marked used first (not while leading).
    // A request that may claim the connection hands it on only once its
    // header is read (request_header_read).
    if (held)
      rh.end_lead();
    else
      rh.resume_handle();
    (void)update_transport();
    rh.marked_used();
    return messaging_object_->process_request_message(this, qd) == -1 ? -1 : 0;
  case GIOP::Reply:
  case GIOP::LocateReply: {
    rh.resume_handle();
    ZOT_Pluggable_Reply_Params params(this);
    if (messaging_object_->process_reply_message(params, qd) == -1) {
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Transport[%d]::process_parsed_messages, "
                   "error in process_reply_message - %m\n",
                   static_cast<int>(id()));
      return -1;
    }
    return 0;
  }
  case GIOP::CancelRequest:
    if (messaging_object_->discard_fragmented_message(qd) == -1)
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Transport[%d]::process_parsed_messages, "
                   "error processing CancelRequest\n",
                   static_cast<int>(id()));
    return 0;
  case GIOP::CloseConnection:
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - Transport[%d]::process_parsed_messages, "
                 "received CloseConnection message - %m\n",
                 static_cast<int>(id()));
    return -1;
  case GIOP::MessageError:
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Transport[%d]::process_parsed_messages, "
                 "received MessageError, closing connection\n",
                 static_cast<int>(id()));
    return -1;
  case GIOP::Fragment:
    // A Fragment that completed nothing.
    return 0;
  default:
    // A type GIOP does not know: the peer speaks something else. The
    // refusal is sent under the connection's lock, never while leading.
    rh.end_lead();
    return messaging_object_->refuse_message(this, "unknown message type");
  }
}
