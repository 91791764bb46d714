#ifndef ZOT_TRANSPORT_H
#define ZOT_TRANSPORT_H

// The protocol-independent half of one connection. A protocol transport
// derives from it and supplies the raw socket input and output and the
// link to its connection handler; it also implements send_message of
// ZOT_Message_Sender, as which the GIOP layer below sees it.
//
// Every byte the connection sends goes through send_message_shared: a
// twoway or a reply is written straight from the caller's blocks when the
// socket takes it, else queued behind earlier messages (a synchronous node
// on the caller's stack; a reply that outlives its call takes over its
// stream's blocks and copies only what it cannot own); oneways are copied
// when they must wait. The queue drains in gather writes of up to 1024
// buffers, in queue order, under the handler lock; the flushing strategy
// decides who drains it when the socket is full.
//
// Lock order: the output CDR mutex before the handler lock; the cache lock
// before the handler lock, and no cache lock is taken while the handler
// lock is held.
//
// Here: the object, its reactor registration, opening and closing (through
// the connection handler) with their cache steps, its cache entry, the
// whole output path, the input path (Transport_Input.cpp), the output
// backlog's hold on the input (Transport_Backlog.cpp) and the answers to a
// peer that finished sending (Transport_Half_Close.cpp). Sending from the
// mapped output allocator with sendfile is not wired in yet.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <sys/uio.h>

#include "qel/Basic_Stats.h"
#include "qel/Event_Handler.h"
#include "qel/Message_Block.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Value.h"
#include "qel/Unbounded_Set_Ex.h"
#include "zot/types/Basic_Types.h"
#include "zot/giop/GIOP_Parts.h"
#include "zot/giop/Incoming_Message_Queue.h"
#include "zot/giop/Incoming_Message_Stack.h"
#include "zot/requests/Message_Sender.h"
#include "zot/requests/Transport_Selection_Guard.h"
#include "zot/transport/Input_Buffer_Keeper.h"
#include "zot/transport/Transport_Cache_Manager_Fwd.h"
#include "zot/transport/Wait_Strategy.h"

class QEL_Allocator;
class QEL_Lock;
class QEL_Message_Block;
class QEL_OutputCDR;
class QEL_Reactor;
class QEL_Char_Codeset_Translator;
class QEL_WChar_Codeset_Translator;
class ZOT_Connection_Handler;
class ZOT_GIOP_Message_Version;
class ZOT_InputCDR;
class ZOT_Operation_Details;
class ZOT_Target_Specification;
class ZOT_Flushing_Strategy;
class ZOT_Leader_Follower;
class ZOT_MMAP_Allocator;
class ZOT_ORB_Core;
class ZOT_Queued_Message;
class ZOT_Resume_Handle;
class ZOT_Transport;
class ZOT_Transport_Mux_Strategy;

namespace ZOT {

class Transport_Queueing_Strategy;

namespace Transport {

// What one drain of the output queue may do: `timeout` is the caller's
// remaining time (null: no limit), which every write step counts down;
// `block_on_io` makes every write wait for the socket within it.
class Drain_Constraints {
public:
  Drain_Constraints() = default;
  Drain_Constraints(QEL_Time_Value *timeout, bool block_on_io)
      : timeout_(timeout), block_on_io_(block_on_io) {}
  QEL_Time_Value *timeout() const { return timeout_; }
  bool block_on_io() const { return block_on_io_; }

private:
  QEL_Time_Value *timeout_ = nullptr;
  bool block_on_io_ = false;
};

// The outcome of a drain.
class Drain_Result {
public:
  enum Drain_Result_Enum {
    DRAIN_FAILED = -1, // the connection failed
    DRAIN_PROGRESS = 0,
    DRAIN_EMPTIED = 1, // the queue is empty (one write step: it wrote)
    DRAIN_BLOCKED = 2  // the socket would block
  };
  Drain_Result(Drain_Result_Enum value) : value_(value) {}
  Drain_Result_Enum value() const { return value_; }
  bool operator==(Drain_Result other) const { return value_ == other.value_; }
  bool operator!=(Drain_Result other) const { return value_ != other.value_; }
  bool operator==(Drain_Result_Enum other) const { return value_ == other; }
  bool operator!=(Drain_Result_Enum other) const { return value_ != other; }

private:
  Drain_Result_Enum value_;
};

// The traffic counters of one connection.
class Stats {
public:
  virtual ~Stats() = default;
  void messages_sent(size_t message_length);
  void messages_received(size_t message_length);
  int64_t messages_sent() const { return messages_sent_; }
  int64_t messages_received() const { return messages_received_; }
  const QEL_Basic_Stats &bytes_sent() const { return bytes_sent_; }
  const QEL_Basic_Stats &bytes_received() const { return bytes_received_; }
  const QEL_Time_Value &opened_since() const { return opened_since_; }
  void opened_since(const QEL_Time_Value &tv) { opened_since_ = tv; }

private:
  int64_t messages_received_ = 0;
  int64_t messages_sent_ = 0;
  QEL_Basic_Stats bytes_received_;
  QEL_Basic_Stats bytes_sent_;
  QEL_Time_Value opened_since_;
};

} // namespace Transport
} // namespace ZOT

// The flush timer's event handler: a field of the transport it serves.
class ZOT_Transport_Timer : public QEL_Event_Handler {
public:
  explicit ZOT_Transport_Timer(ZOT_Transport *transport)
      : transport_(transport) {}
  int handle_timeout(const QEL_Time_Value &current_time,
                     const void *act) override;

private:
  ZOT_Transport *const transport_;
};

// Connection handlers collected from transports (with a transport
// reference each) to be closed together.
typedef QEL_Unbounded_Set<ZOT_Connection_Handler *> ZOT_Connection_Handler_Set;

// The opening role of a transport.
enum ZOT_Connection_Role {
  ZOT_UNSPECIFIED_ROLE = 0,
  ZOT_SERVER_ROLE = 1, // accepted
  ZOT_CLIENT_ROLE = 2  // connected
};

class ZOT_Transport : public ZOT_Message_Sender {
public:
  // The output backlog above which the connection stops being read (see
  // "the output backlog" below).
  static constexpr size_t default_output_backlog_bound = 1024 * 1024;

  // What the transport takes from its ORB, handed in by the side that makes
  // it (the ORB core's factories sit above the transport, which so never
  // asks the ORB core itself). Everything may be absent.
  struct Parts {
    // The ORB's reactor, for input registration.
    QEL_Reactor *reactor = nullptr;
    // The lane's leader/follower, which completes queued messages.
    ZOT_Leader_Follower *leader_follower = nullptr;
    // The ORB's flushing strategy (not for a connection whose socket
    // blocks: see flushing_strategy()).
    ZOT_Flushing_Strategy *flushing_strategy = nullptr;
    // The client strategy factory's: the transport's own wait and mux
    // strategies, and its cleanup option.
    std::function<ZOT_Wait_Strategy *(ZOT_Transport *)> make_wait_strategy;
    std::function<ZOT_Transport_Mux_Strategy *(ZOT_Transport *)>
        make_mux_strategy;
    bool use_cleanup_options = false;
    // The resource factory's handler lock (owned by the transport); null:
    // a thread mutex.
    std::function<QEL_Lock *()> make_handler_lock;
    // The queueing strategy of a stub's synchronisation scope; null when
    // the stub has none (or there is no function).
    std::function<ZOT::Transport_Queueing_Strategy *(ZOT_Stub *)>
        queueing_strategy;
    // Where copies of replies that must wait are made (null: the heap).
    QEL_Allocator *message_buffer_allocator = nullptr;
    // Input: one read fills the whole read buffer, possibly with several
    // messages ("-ORBSingleReadOptimization"); otherwise the header is
    // read first and the body straight into a node of its size.
    bool single_read_optimization = true;
    // The largest input buffer the connection keeps between messages
    // (ZOT_Input_Buffer_Keeper): 0 keeps none; tests set small bounds.
    size_t kept_input_buffer_size = ZOT_Input_Buffer_Keeper::kept_bound;
    // The same for the blocks the replies it sends grow into.
    size_t kept_reply_buffer_size = ZOT_Input_Buffer_Keeper::kept_bound;
    // The output backlog above which the connection stops being read.
    size_t output_backlog_bound = default_output_backlog_bound;
    // The transport cache of the lane the transport belongs to.
    ZOT::Transport_Cache_Manager *transport_cache = nullptr;
    // The lane's output CDR buffer allocator when it is the mapped one:
    // every write then goes through `sendfile`.
    ZOT_MMAP_Allocator *mmap_allocator = nullptr;
    // What the connection's messaging object takes from the ORB.
    ZOT_GIOP_Parts messaging;
  };

  // Construction order: the messaging object (without memory: errno
  // ENOMEM and construction stops, leaving no messaging object and no
  // strategies), the wait and mux strategies, the statistics
  // (CORBA::NO_MEMORY without memory).
  ZOT_Transport(CORBA::ULong tag, ZOT_ORB_Core *orb_core, size_t input_cdr_size,
                const Parts &parts);
  // Without any of the ORB's parts.
  ZOT_Transport(CORBA::ULong tag, ZOT_ORB_Core *orb_core,
                size_t input_cdr_size);
  ~ZOT_Transport() override;

  ZOT_Transport(const ZOT_Transport &) = delete;
  ZOT_Transport &operator=(const ZOT_Transport &) = delete;

  // The socket side, supplied by the protocol transport.

  // Writes a gather vector; the bytes written, 0, or -1 with errno (EAGAIN
  // when the socket would block, ETIME when `timeout` passed).
  virtual ssize_t send(iovec *iov, int iovcnt, size_t &bytes_transferred,
                       const QEL_Time_Value *timeout) = 0;
  // Writes a gather vector whose buffers may lie in `allocator`'s file;
  // results as for `send`. Base: `send` with the constraints' I/O
  // time-out.
  virtual ssize_t sendfile(ZOT_MMAP_Allocator *allocator, iovec *iov,
                           int iovcnt, size_t &bytes_transferred,
                           ZOT::Transport::Drain_Constraints const &dc);
  // Reads; 0 means nothing can be read now, -1 failure or end of stream.
  virtual ssize_t recv(char *buffer, size_t length,
                       const QEL_Time_Value *timeout) = 0;
  // Shuts the socket down both ways without closing it, taking no lock:
  // a thread blocked on it (in a send or a read, or waiting for it to be
  // writable) returns at once with a failure, and drops the locks it
  // holds, which the closing of the connection takes. The descriptor
  // stays open until the connection handler goes, so no other connection
  // takes its number while such a thread still uses it. 0, or -1 with
  // errno. Base: -1 (ENOTSUP), for transports without a socket.
  virtual int shut_down_socket();
  // Closes the connection through its connection handler and returns the
  // handler's result; -1 (ENOTCONN) without one.
  int close_connection() override;
  // The reactor handler of the connection.
  virtual QEL_Event_Handler *event_handler_i() = 0;
  // The connection's handler; null for a transport that has none (a
  // transport over a bare socket, which closes itself).
  virtual ZOT_Connection_Handler *connection_handler_i() { return nullptr; }
  // Fails (-1, EOPNOTSUPP): only bidirectional protocols take listen
  // points.
  virtual int tear_listen_point_list(ZOT_InputCDR &);
  // Whether the protocol and its ORB take a peer's listen points (a
  // claim of the connection for calls back); no here.
  virtual bool takes_listen_points() const { return false; }
  // Whether a request arriving now may claim the connection: it was
  // accepted here, neither side claimed it yet, and listen points are
  // taken.
  bool awaits_listen_points() const {
    return opening_role_ == ZOT_SERVER_ROLE && bidirectional_flag() == -1 &&
           takes_listen_points();
  }
  // Adds this side's listen points to a request; nothing here: only
  // bidirectional protocols have any.
  virtual void set_bidir_context_info(ZOT_Operation_Details &) {}
  virtual bool post_connect_hook() { return true; }
  // Writes the Request header of the messaging object's GIOP version into
  // `stream`: 0, or -1 (logged).
  // Sends a request an invocation wrote into `stream`: 0, or -1 (ETIME
  // when the time ran out). Base: -1 with ENOTSUP, for transports that
  // carry no requests.
  virtual int send_request(ZOT_Stub *stub, ZOT_ORB_Core *orb_core,
                           ZOT_OutputCDR &stream,
                           ZOT_Message_Semantics semantics,
                           QEL_Time_Value *max_wait_time);
  virtual int generate_request_header(ZOT_Operation_Details &details,
                                      ZOT_Target_Specification &spec,
                                      ZOT_OutputCDR &stream);
  // The same for a LocateRequest.
  int generate_locate_request(ZOT_Target_Specification &spec,
                              ZOT_Operation_Details &details,
                              ZOT_OutputCDR &stream);
  // The GIOP version the connection speaks, once known.
  void messaging_init(const ZOT_GIOP_Message_Version &version);

  // Sends a formatted message, the first block of its chain. -1: failure,
  // the connection has been closed; otherwise success: 1 for twoways and
  // replies, 0 for oneways. Raises CORBA::TIMEOUT (minor 0x5A4F053E,
  // COMPLETED_NO) when the time ran out before a byte went out; the
  // connection then stays open.
  // `stream`, when given, is the one whose first block `message_block`
  // is: a reply that has to wait in the queue takes over the stream's
  // blocks instead of a copy of them (the stream is left empty then).
  virtual int send_message_shared(ZOT_Stub *stub,
                                  ZOT_Message_Semantics message_semantics,
                                  const QEL_Message_Block *message_block,
                                  QEL_Time_Value *max_wait_time,
                                  QEL_OutputCDR *stream = nullptr);
  // Writes a chain through the queue with blocking I/O: 1 all written, 0
  // part (bytes_transferred tells how much), -1 failure.
  int send_message_block_chain(const QEL_Message_Block *message_block,
                               size_t &bytes_transferred,
                               QEL_Time_Value *max_wait_time = nullptr);
  // Formats and queues a message without trying to write it: a oneway on
  // a connection that is not yet open (post_open sends the queue). On one
  // opened meanwhile the message is sent as any oneway. 0 or -1.
  int format_queue_message(ZOT_OutputCDR &stream, QEL_Time_Value *max_wait_time,
                           ZOT_Stub *stub);

  // The reactor's output upcall and the flushing strategies drain the
  // queue through these.
  ZOT::Transport::Drain_Result
  handle_output(ZOT::Transport::Drain_Constraints const &dc);
  ZOT::Transport::Drain_Result
  drain_queue(ZOT::Transport::Drain_Constraints const &dc);
  int schedule_output_i();
  int cancel_output_i();
  // The flush timer's expiry; -1 for an act that is not this transport's.
  int handle_timeout(const QEL_Time_Value &current_time, const void *act);
  // Whether the output queue is empty (under the handler lock; a lock that
  // cannot be taken counts as not empty).
  bool queue_is_empty();

  // The time-out to give one write.
  const QEL_Time_Value *
  io_timeout(ZOT::Transport::Drain_Constraints const &dc) const;
  bool using_blocking_io_for_synch_messages() const;
  bool using_blocking_io_for_asynch_messages() const { return false; }

  // Registration with the ORB's reactor for input.
  virtual int register_handler();
  virtual int remove_handler();
  // Once connected, makes sure the wait strategy has the handler
  // registered; on failure the connection is closed and false returned.
  bool register_if_necessary();
  // The transport lives and dies with its reactor handler: the count is
  // the handler's.
  QEL_Event_Handler::Reference_Count add_reference();
  QEL_Event_Handler::Reference_Count remove_reference();
  // Adds the connection handler to `handlers` with a transport reference,
  // which whoever closes the handlers drops; nothing without a handler.
  void provide_handler(ZOT_Connection_Handler_Set &handlers);
  // The same for a handler whose closing may block: false (nothing added)
  // for a non-blocking wait strategy and for an accepted connection.
  bool provide_blockable_handler(ZOT_Connection_Handler_Set &handlers);
  // Once the connection is open: takes `id` (the handle), registers when
  // messages wait, and is connected. False on failure.
  bool post_open(size_t id);
  // Closing: not connected any more, queued messages fail.
  void pre_close();
  // Under the handler lock, the queue's messages fail; then the mux
  // strategy fails the waiting calls. Nothing when the lock cannot be
  // taken.
  void send_connection_closed_notifications();
  // The mux strategy's view: whether the transport went idle after a send
  // (after a reply), and whether no request waits on it any more.
  bool idle_after_send();
  bool idle_after_reply();
  bool can_be_purged();

  // --- the transport cache ---
  //
  // The lane's cache (null when the maker gave none).
  ZOT::Transport_Cache_Manager *transport_cache_manager() const {
    return parts_.transport_cache;
  }
  // Leaves the cache: 0, or -1 when the cache lock failed. 0 when not
  // cached.
  int purge_entry();
  // The entry becomes idle and purgable (a lookup may hand it out again):
  // 0, or -1 when not cached or the lock failed.
  int make_idle();
  // Stamps the transport as just used (before every input and output
  // upcall): 0, or -1 when not cached or the lock failed.
  int update_transport();
  // Moves the transport to a new key (an accepted connection that becomes
  // usable for calls back to the peer): the cache's bind result, -1 when
  // the lock failed.
  int recache_transport(ZOT_Transport_Descriptor_Interface *descriptor);
  // The transport's entry; written by the cache under its lock.
  ZOT::Cache_Entry_Slot &cache_map_entry() { return cache_map_entry_; }
  // The purging strategy's stamp (least recently used first); 64-bit so
  // that it never wraps.
  uint64_t purging_order() const { return purging_order_; }
  void purging_order(uint64_t order) { purging_order_ = order; }

  CORBA::ULong tag() const { return tag_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  ZOT_GIOP_Message_Base *messaging_object() const override {
    return messaging_object_;
  }
  // The connection as the GIOP layer's sender (ZOT_Message_Sender).
  size_t connection_id() const override { return id(); }
  int send_octets(const QEL_Message_Block *chain,
                  size_t &bytes_transferred) override;
  int generate_reply_header(ZOT_OutputCDR &cdr,
                            ZOT_Pluggable_Reply_Params_Base &params) override;
  int generate_exception_reply(ZOT_OutputCDR &cdr,
                               ZOT_Pluggable_Reply_Params_Base &params,
                               const CORBA::Exception &ex) override;
  void assign_codeset_translators(ZOT_InputCDR *input,
                                  ZOT_OutputCDR *output) override {
    assign_translators(input, output);
  }
  QEL_Allocator *reply_buffer_allocator() override { return reply_buffers_; }
  int dispatch_reply(ZOT_Pluggable_Reply_Params &params) override;
  ZOT_Wait_Strategy *wait_strategy() const { return ws_; }
  ZOT_Transport_Mux_Strategy *tms() const { return tms_; }
  // How log lines name the transport: its address until the connection
  // gives it a handle.
  size_t id() const { return id_.load(std::memory_order_relaxed); }
  void id(size_t id) { id_.store(id, std::memory_order_relaxed); }
  bool is_connected() const {
    return is_connected_.load(std::memory_order_acquire);
  }
  ZOT_Connection_Role opened_as() const { return opening_role_; }
  void opened_as(ZOT_Connection_Role role) { opening_role_ = role; }
  // Read by request-id allocation in any thread, moved by the threads
  // that send and read service contexts: atomic.
  int bidirectional_flag() const {
    return bidirectional_flag_.load(std::memory_order_acquire);
  }
  void bidirectional_flag(int flag) {
    bidirectional_flag_.store(flag, std::memory_order_release);
  }
  // Moves the flag from `from` to `to` when it is still `from`: only one
  // side's claim (sent or received listen points) ever wins.
  bool switch_bidirectional_flag(int from, int to) {
    return bidirectional_flag_.compare_exchange_strong(
        from, to, std::memory_order_acq_rel);
  }
  bool first_request() const { return first_request_; }
  void first_request_sent() { first_request_ = false; }
  // Puts back a flag saved before a message that does not count.
  void first_request(bool first) { first_request_ = first; }
  bool connection_closed_on_read() const { return connection_closed_on_read_; }
  void connection_closed_on_read(bool closed) {
    connection_closed_on_read_ = closed;
  }
  ZOT::Transport::Stats *stats() const { return stats_; }

  // The code-set translators agreed for the connection (not owned; null:
  // none), given to the streams that read and write its messages.
  QEL_Char_Codeset_Translator *char_translator() const {
    return char_translator_;
  }
  QEL_WChar_Codeset_Translator *wchar_translator() const {
    return wchar_translator_;
  }
  void char_translator(QEL_Char_Codeset_Translator *t) { char_translator_ = t; }
  void wchar_translator(QEL_WChar_Codeset_Translator *t) {
    wchar_translator_ = t;
  }
  bool translators_set() const { return translators_set_; }
  void translators_set(bool set) { translators_set_ = set; }
  // Gives the connection's translators to whichever streams are not null;
  // a stream keeps its own where the connection has none.
  void assign_translators(ZOT_InputCDR *input, ZOT_OutputCDR *output);
  // Takes both translators away from whichever streams are not null.
  void clear_translators(ZOT_InputCDR *input, ZOT_OutputCDR *output);
  // Held while marshalling into the shared output stream and sending it.
  QEL_Thread_Mutex &output_cdr_lock() { return output_cdr_mutex_; }
  // The messaging object's output stream; null without one.
  ZOT_OutputCDR *out_stream();
  // Bytes written since the start of the current drain.
  size_t sent_byte_count() const { return sent_byte_count_; }
  // The flush timer: pending while the id is not -1.
  long flush_timer_id() const { return flush_timer_id_; }
  const QEL_Time_Value &current_deadline() const { return current_deadline_; }
  const Parts &parts() const { return parts_; }

  // Serialises all sends and guards the output queue; the flushing
  // strategies look at the queue under it.
  QEL_Lock &handler_lock() { return *handler_lock_; }

  // --- input ---
  //
  // The reactor suspends the handle for an input upcall, or a lone waiter
  // that leads the group reads it itself (ZOT_Leader_Follower), so one
  // thread at a time runs the input path and it takes no lock. One upcall
  // serves, in this order: a queued message; else the missing body octets of
  // the stacked message; else a new read, cut into messages. A read that yields
  // several messages dispatches the first and queues the others; the reactor is
  // notified so that another thread takes the next one while the handle stays
  // suspended (a lone waiter suspends it first). A message that
  // arrives whole in one read is dispatched straight from the read buffer on
  // the stack. A request that may claim the connection for calls back
  // hands the input on only once its header is read (request_header_read).

  // 0 to stay registered, -1 when the connection must be closed.
  virtual int handle_input(ZOT_Resume_Handle &rh,
                           QEL_Time_Value *max_wait_time = nullptr);
  // Called by the server side once a request's header is read (its
  // service contexts processed), before its servant runs. A GIOP 1.2
  // Request that may claim the connection for calls back
  // (awaits_listen_points) keeps the connection's input in its thread
  // until then: a request after it, served by another thread, would
  // otherwise call the peer back before the claim is filed and connect to
  // the peer's published endpoint. The input is handed on here; nothing
  // for any other request.
  void request_header_read() {
    // Set only while a thread holds the input: a relaxed look suffices,
    // as the holder itself set it, and any other thread holds nothing.
    if (input_held_.load(std::memory_order_relaxed))
      release_held_input();
  }
  // Asks the reactor for another input upcall on this connection: 1, or
  // -1 when the reactor refuses (then the current upcall serves the queue
  // itself).
  int notify_reactor_now();
  // What waits between upcalls.
  const ZOT_Incoming_Message_Queue &incoming_message_queue() const {
    return incoming_message_queue_;
  }
  const ZOT::Incoming_Message_Stack &incoming_message_stack() const {
    return incoming_message_stack_;
  }
  // Received octets that do not make a whole header yet.
  size_t partial_message_length() const { return partial_message_.length(); }
  // The octets asked of the latest read.
  size_t recv_buffer_size() const { return recv_buffer_size_; }
  // Where the input path's buffers come from and the large one the
  // connection keeps between messages; null only when it could not be made
  // (then the process allocator serves, and nothing is kept).
  const ZOT_Input_Buffer_Keeper *input_buffers() const {
    return input_buffers_;
  }
  // The same for the blocks of the replies written for the connection
  // (reply_buffer_allocator).
  const ZOT_Input_Buffer_Keeper *reply_buffers() const {
    return reply_buffers_;
  }

  // --- the output backlog ---
  //
  // A peer that sends requests and reads none of the replies would have
  // them wait in the output queue without limit. Once the queue holds more
  // than the bound (Parts::output_backlog_bound; a single larger message
  // is still queued whole), counted as the memory its messages hold (their
  // nodes, blocks and buffers with their headers: a reply of 28 octets
  // holds about ten times that), the reactor's upcall that would read
  // next takes the connection's read events out of the reactor instead
  // and gives the handle back: write events go on, the queue drains as
  // the peer takes it, no thread waits for the peer and other connections
  // are served. Once the peer has taken the queue down to half the bound,
  // the thread whose write did it asks for read events again, and the
  // input goes on where it stopped (a message begun waits in the input's
  // state; the upcall stops only with no complete message waiting to be
  // served). While a call of this process waits for its reply on the
  // connection (a call back over a bidirectional connection) the input
  // does not stop, and a call sent restarts it: requests that arrive
  // meanwhile are served and their replies queued beyond the bound, for
  // that call's time. Otherwise beyond the bound wait at most the replies
  // of the requests being served when the input stopped and of those read
  // together with them. A connection's own thread (thread-per-connection)
  // never stops this way: it waits in its blocking write of a reply, and
  // reads nothing meanwhile. The state changes under the handler lock.

  // The memory the output queue holds (ZOT_Queued_Message::footprint).
  size_t queued_bytes() const {
    return queued_bytes_.load(std::memory_order_relaxed);
  }
  // Whether the input stopped for the backlog.
  bool input_paused() const {
    return input_paused_.load(std::memory_order_relaxed);
  }

  // --- a peer that finished sending ---
  //
  // A peer may shut its sending side down and read on (a half-close): the
  // requests read before the end of its stream are still answered. When
  // the reactor's upcall on an accepted connection reads that end while a
  // message is being served or replies wait in the output queue, the
  // connection's read events leave the reactor (as for the backlog) and
  // the connection stays open; it closes once no message is in service
  // and the queue is empty. The thread whose message ends last, or the
  // upcall that read the end when none was in service, asks for an output
  // upcall, and the output upcall that finds everything answered and
  // written (all_answered) closes the connection. The end of the stream
  // closes the connection at once with nothing due, on a connection this
  // side opened, where a call of this process waits for its reply (none
  // can come any more), and when read by a connection's own thread (which
  // serves and writes every request before it reads on); so do a reset
  // and a failed read or write. A message is in service from its framing
  // to the end of its dispatch (serve_message): counted before another
  // thread can read the input on, so the thread that reads the end sees
  // every message read before it.

  // Whether the end of the peer's stream was read while answers were due.
  bool peer_finished() const { return peer_finished_.load(); }
  // Whether the peer finished sending and everything it asked for is
  // answered and written: the output upcall then closes the connection.
  bool all_answered();

protected:
  // Replaces the messaging object (the old one is deleted), for protocols
  // and doubles that process requests and replies their own way.
  void replace_messaging_object(ZOT_GIOP_Message_Base *messaging);

private:
  // The cache steps of post_open (the entry connected and idle) and of
  // pre_close (the entry not connected, then removed).
  void cache_post_open();
  void cache_pre_close();
  // Closes the input and reply buffer keepers (each drops the transport's
  // reference).
  void close_buffer_keepers();

  int process_queue_head(ZOT_Resume_Handle &rh);
  int handle_input_missing_data(ZOT_Resume_Handle &rh,
                                QEL_Time_Value *max_wait_time,
                                ZOT_Queued_Data *q_data);
  int handle_input_parse_data(ZOT_Resume_Handle &rh,
                              QEL_Time_Value *max_wait_time);
  int handle_input_parse_extra_messages(QEL_Message_Block &message_block);
  // Whether a read without `max_wait_time` returns at once when nothing is
  // there (the socket is non-blocking).
  bool reads_never_block(const QEL_Time_Value *max_wait_time);
  // Whether this upcall may go straight on to the body of the message
  // whose header it read.
  bool body_follows(const ZOT_Resume_Handle &rh,
                    const QEL_Time_Value *max_wait_time);
  int consolidate_enqueue_message(ZOT_Queued_Data *qd);
  int consolidate_process_message(ZOT_Queued_Data *qd, ZOT_Resume_Handle &rh);
  // `held`: the input stays with this thread until the request's header
  // is read (serve_message).
  int process_parsed_messages(ZOT_Queued_Data *qd, ZOT_Resume_Handle &rh,
                              bool held);
  // Counts a complete message and dispatches it. With `notified` the rest
  // of the input is handed on first (notify_or_resume; true in
  // `notified` when another thread owns it from then on), except for a
  // request that may claim the connection (awaits_listen_points): that one
  // is served by serve_claiming_request, which hands the input on once
  // the request's header is read (Input_Hold).
  inline int serve_message(ZOT_Queued_Data *qd, ZOT_Resume_Handle &rh,
                           bool *notified);
  int serve_claiming_request(ZOT_Queued_Data *qd, ZOT_Resume_Handle &rh,
                             bool *notified);
  // With messages still queued, the reactor is notified and the handle
  // kept suspended for the thread it sends (true: from then on that
  // thread owns the input state); with none, the handle may be resumed.
  bool notify_or_resume(ZOT_Resume_Handle &rh);
  // A request's input upcall keeping the connection's input until the
  // request's header is read; defined in Transport_Input.cpp.
  class Input_Hold;
  // Hands the input on when the calling thread holds it.
  void release_held_input();
  void count_received(const ZOT_Queued_Data *qd);
  // What every completed message passes first: one still missing data is
  // refused (-1), a CancelRequest applied (0); 1 when it goes on. A node
  // that does not go on is released.
  int admit_complete(ZOT_Queued_Data *qd, const char *operation);
  // The GIOP layer's joining of fragments: 1 while more are to come, 0
  // with the whole message in `msg`, -1.
  int join_fragments(ZOT_Queued_Data *qd, ZOT_Queued_Data *&msg,
                     const char *operation);
  // Applies a CancelRequest at once (true), in stream order.
  bool cancel_now(ZOT_Queued_Data *qd);
  // Serves the queue in this upcall when the reactor refused to.
  int drain_refused_queue(ZOT_Resume_Handle &rh);
  // Keeps the octets of an incomplete header for the next read.
  int keep_partial_header(QEL_Message_Block &mb);
  // A message longer than the read: its node, made or recycled, holds
  // what came and has room for the rest. Null when no memory.
  typedef std::unique_ptr<ZOT_Queued_Data, ZOT_Queued_Data_Release> Spare;
  // Cuts what one read brings into `mb` (the read buffer on the stack, or
  // the block of the spare node `owner`) into messages.
  int parse_read(ZOT_Resume_Handle &rh, QEL_Time_Value *max_wait_time,
                 QEL_Message_Block &mb, Spare &owner);
  ZOT_Queued_Data *stack_incomplete(ZOT_Queued_Data &qd, Spare &owner);
  // Room in a message's block for the next part of its body, of which
  // `missing` octets are still to come: the whole of it when the block or
  // the connection's kept buffer holds that much, else as much again as
  // the block holds, at least 64 KiB more. A size read from the wire is
  // never allocated before the octets arrive. 0, or -1 (ENOMEM).
  int make_body_room(QEL_Message_Block &mb, size_t missing);
  // Releases a dispatched node, or keeps it for the next message too long
  // for one read when nobody else holds its data and the handle was not
  // resumed (the input still this upcall's).
  void recycle(ZOT_Queued_Data *qd, const ZOT_Resume_Handle &rh);

  // The output backlog (Transport_Backlog.cpp). Whether it may stop the
  // input: looked at without the lock, decided under it.
  bool backlog_over_bound() const {
    return input_paused_.load(std::memory_order_relaxed) ||
           queued_bytes_.load(std::memory_order_relaxed) >
               parts_.output_backlog_bound;
  }
  // Stops the input of the reactor's upcall `rh` for the backlog (true:
  // the handle went back to the reactor without read events), unless the
  // backlog went down meanwhile or a call waits for its reply here.
  bool pause_input_for_backlog(ZOT_Resume_Handle &rh);
  // Whether a call of this process waits for its reply on the connection.
  bool awaits_reply() const;
  // Asks for read events again (the handler lock held).
  void resume_input_i();
  // Restarts the input once the backlog is down to half the bound (the
  // handler lock held).
  void backlog_shrunk_i() {
    if (input_paused_.load(std::memory_order_relaxed) &&
        queued_bytes_.load(std::memory_order_relaxed) <=
            parts_.output_backlog_bound / 2)
      resume_input_i();
  }
  // A peer that finished sending (Transport_Half_Close.cpp). The end of
  // the stream read by the upcall `rh`: 0 when the connection stays open
  // for the answers due, -1 when it closes now.
  int end_of_input(ZOT_Resume_Handle &rh);
  // Whether answers are still due, stopping the read events then (the
  // handler lock taken).
  bool hold_for_answers();
  // The last message in service after the end of the stream ended: the
  // output upcall is asked to close the connection.
  void close_when_answered();
  // Counts a message in service while it lives (serve_message).
  class In_Service;

  // The output queue's links with its octets counted (the handler lock
  // held); a message not in the queue is left alone.
  void enqueue_i(ZOT_Queued_Message *message, bool back = true);
  void dequeue_i(ZOT_Queued_Message *message);
  void count_queued_i(size_t added, size_t taken) {
    const size_t queued = queued_bytes_.load(std::memory_order_relaxed) + added;
    queued_bytes_.store(queued > taken ? queued - taken : 0,
                        std::memory_order_relaxed);
  }

private:
  using Drain_Constraints = ZOT::Transport::Drain_Constraints;
  using Drain_Result = ZOT::Transport::Drain_Result;

  // Inline: defined and used only in the transport's own source, where
  // they fold into the send entry.
  inline int send_synchronous_message_i(const QEL_Message_Block *mb,
                                        QEL_Time_Value *max_wait_time);
  inline int send_reply_message_i(const QEL_Message_Block *mb,
                                  QEL_Time_Value *max_wait_time,
                                  QEL_OutputCDR *stream);
  // The ways through the queue, when the message was not written at once
  // (`already_written` bytes of it were).
  int send_synchronous_queued_i(const QEL_Message_Block *mb,
                                size_t already_written,
                                QEL_Time_Value *max_wait_time);
  int send_reply_queued_i(const QEL_Message_Block *mb,
                          QEL_Time_Value *max_wait_time, QEL_OutputCDR *stream);
  int send_asynchronous_message_i(ZOT_Stub *stub, const QEL_Message_Block *mb,
                                  QEL_Time_Value *max_wait_time);
  // Whether the socket blocks: a connection this side opened for a wait
  // strategy that reads it blocking (RW); accepted ones never do.
  bool socket_blocks() const {
    return ws_ != nullptr && !ws_->non_blocking() &&
           opening_role_ == ZOT_CLIENT_ROLE;
  }
  // Whether a write may wait for the socket: the socket blocks, or the
  // wait strategy serves no upcalls (MT_NOUPCALL) and so waits in the
  // write, within the caller's time, instead of in the event loop.
  bool writes_wait() const {
    return socket_blocks() || (ws_ != nullptr && !ws_->can_process_upcalls());
  }
  // Who writes the queue out when the socket does not take a message at
  // once: the ORB's flushing strategy, but for a socket that blocks,
  // which no reactor watches, the caller, blocking
  // (ZOT_Unwatched_Flushing_Strategy).
  ZOT_Flushing_Strategy *flushing_strategy() const;
  // Whether a message may be written straight from its blocks: nothing
  // queued, and a write that does not wait.
  bool can_write_at_once_i() const {
    // Only a write that does not wait: one that may goes through the
    // queue, which counts the caller's time.
    return head_ == nullptr && !writes_wait();
  }
  // One write of the whole chain: 1 all written, 0 part or nothing (the
  // blocks' read positions moved past what went out), -1 failure, -2 not
  // tried (too many blocks for one small vector).
  inline int write_at_once_i(const QEL_Message_Block *mb,
                             size_t &bytes_transferred);
  int send_synch_message_helper_i(ZOT_Queued_Message &message,
                                  QEL_Time_Value *max_wait_time);
  int send_message_block_chain_i(const QEL_Message_Block *mb,
                                 size_t &bytes_transferred,
                                 Drain_Constraints const &dc);
  int queue_message_i(const QEL_Message_Block *mb,
                      QEL_Time_Value *max_wait_time, bool back);
  // The queueing strategy of `stub`'s sync scope; null when it has none.
  ZOT::Transport_Queueing_Strategy *queueing_strategy_of(ZOT_Stub *stub) const {
    return parts_.queueing_strategy ? parts_.queueing_strategy(stub) : nullptr;
  }
  bool check_buffering_constraints_i(ZOT_Stub *stub,
                                     ZOT::Transport_Queueing_Strategy *queueing,
                                     bool &must_flush);
  Drain_Result drain_queue_i(Drain_Constraints const &dc);
  Drain_Result drain_queue_helper(int &iovcnt, iovec iov[],
                                  Drain_Constraints const &dc);
  // One write of a vector within `dc` (null: at once, without waiting):
  // through `sendfile` with the mapped allocator, else `send`.
  inline ssize_t write_vector_i(iovec *iov, int iovcnt,
                                size_t &bytes_transferred,
                                Drain_Constraints const *dc);
  void cleanup_queue(size_t byte_count);
  void cleanup_queue_i();
  void reset_flush_timer();
  void cancel_flush_timer();
  // Runs `flush` with the handler lock released, its result in `result`;
  // false when the lock could not be released or retaken.
  template <class FLUSH> bool flush_unlocked(FLUSH flush, int &result);
  // Takes a caller's node out of the queue as its call ends.
  class Unlink_On_Exit;
  void dump_iov(iovec *iov, int iovcnt, size_t current_transfer);

  const CORBA::ULong tag_;
  ZOT_ORB_Core *const orb_core_;
  ZOT::Cache_Entry_Slot cache_map_entry_{nullptr};
  ZOT_Transport_Mux_Strategy *tms_ = nullptr;
  ZOT_Wait_Strategy *ws_ = nullptr;
  std::atomic<int> bidirectional_flag_{-1};
  // Whether a thread holds the input until a request's header is read
  // (Input_Hold).
  std::atomic<bool> input_held_{false};
  ZOT_Connection_Role opening_role_ = ZOT_UNSPECIFIED_ROLE;
  ZOT_Queued_Message *head_ = nullptr;
  ZOT_Queued_Message *tail_ = nullptr;
  // What the queue's messages hold, and whether the input stopped for it:
  // written under the handler lock, read by the input path without it.
  std::atomic<size_t> queued_bytes_{0};
  std::atomic<bool> input_paused_{false};
  // The messages in service, and whether the peer's end of stream was
  // read while answers were due: the thread that reads the end and the
  // one whose message ends last each write one and then read the other
  // (sequentially consistent), so at least one of them sees both.
  std::atomic<int> in_service_{0};
  std::atomic<bool> peer_finished_{false};
  QEL_Time_Value current_deadline_;
  long flush_timer_id_ = -1;
  ZOT_Transport_Timer transport_timer_;
  QEL_Lock *handler_lock_ = nullptr;
  // Set when the connection opens, possibly on the reactor thread of a
  // completing connect while the connecting thread logs it.
  std::atomic<size_t> id_;
  // Written and read under the cache lock.
  uint64_t purging_order_ = 0;
  size_t sent_byte_count_ = 0;
  // The last write of the queue found the socket full, and no drain from
  // outside the send paths (the output event, a flushing strategy) has
  // run since (handler lock).
  bool socket_full_ = false;
  // Cleared by pre_close without the handler lock.
  std::atomic<bool> is_connected_{false};
  bool connection_closed_on_read_ = false;
  ZOT_GIOP_Message_Base *messaging_object_ = nullptr;
  QEL_Char_Codeset_Translator *char_translator_ = nullptr;
  QEL_WChar_Codeset_Translator *wchar_translator_ = nullptr;
  bool translators_set_ = false;
  bool first_request_ = true;
  ZOT::Transport::Stats *stats_ = nullptr;
  bool flush_in_post_open_ = false;
  QEL_Thread_Mutex output_cdr_mutex_;
  // The GIOP version messaging_init gave the output stream (major << 8 |
  // minor), 0 before the first.
  std::atomic<unsigned int> messaging_version_{0};
  const Parts parts_;
  // Input; see handle_input. The keeper is closed with the transport;
  // buffers held beyond that (the members below, a caller's reply) go back
  // to it and are freed.
  ZOT_Input_Buffer_Keeper *input_buffers_ = nullptr;
  // Output: the blocks of replies, closed with the transport as the input
  // keeper is; a reply still queued then frees its blocks when sent.
  ZOT_Input_Buffer_Keeper *reply_buffers_ = nullptr;
  ZOT_Incoming_Message_Queue incoming_message_queue_;
  ZOT::Incoming_Message_Stack incoming_message_stack_;
  QEL_Message_Block partial_message_;
  size_t recv_buffer_size_ = 0;
  // The reactor refused the notification for queued messages.
  bool notification_refused_ = false;
  // A node of a dispatched message with a buffer under 64 KiB, kept so
  // that a stream of messages longer than a read does not allocate one for
  // each (larger buffers go back to the keeper).
  Spare spare_;
};

#endif // ZOT_TRANSPORT_H
