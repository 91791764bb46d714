/*
 * Carries GIOP messages over one connection's socket and exchanges the listen points that let a
 * connection serve both directions. An outgoing request passes from send_request to send_message,
 * which formats it and gives it to the base's shared send path; send, sendfile and recv do the raw
 * transfers on the connection handler's handle. The ORB's collaborators are gathered by parts_of
 * before the base is constructed. For bidirectional use, set_bidir_context_info collects points
 * through get_listen_point into a request's service context, and tear_listen_point_list decodes
 * such a list on the receiving side.
 */
#include "zot/iiop/IIOP_Transport.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>
#include <sys/socket.h>

#include "qel/OS_Errno.h"
#include "qel/QEL.h"
#include "qel/Time_Value.h"
#include "zot/transport/Acceptor.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/orb/Client_Strategy_Factory.h"
#include "zot/types/Debug.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/standard/IIOP.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/standard/IOP.h"
#include "zot/iiop/IIOP_Connection_Handler.h"
#include "zot/cdr/InputCDR.h"
#include "zot/server/Messaging_Parts.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/orb/Resource_Factory.h"
#include "zot/transport/Sendfile_Writer.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/transport/Wait_Strategy.h"

namespace {

// The service context of bidirectional IIOP's listen points.
constexpr IOP::ServiceId bi_dir_iiop = 5;

} // namespace

ZOT_IIOP_Transport::ZOT_IIOP_Transport(ZOT_IIOP_Connection_Handler *handler,
                                       ZOT_ORB_Core *orb_core)
    : ZOT_Transport(0, orb_core, 512, parts_of(orb_core)), handler_(handler) {}

ZOT_IIOP_Transport::~ZOT_IIOP_Transport() = default;

ZOT_Transport::Parts ZOT_IIOP_Transport::parts_of(ZOT_ORB_Core *orb_core) {
  Parts parts;
  // The lane and both factories are tested one by one below, so an absent one leaves just its own
  // entries at their defaults.
  if (orb_core == nullptr)
    return parts;
  parts.reactor = orb_core->reactor();
  parts.leader_follower = orb_core->leader_follower();
  if (ZOT_Thread_Lane_Resources *const lane = orb_core->lane_resources()) {
    parts.transport_cache = lane->transport_cache();
    parts.message_buffer_allocator = lane->transport_message_buffer_allocator();
    parts.mmap_allocator = lane->output_cdr_mmap_allocator();
  }
  parts.flushing_strategy = orb_core->flushing_strategy();
  if (ZOT_Client_Strategy_Factory *const cf = orb_core->client_factory()) {
    // The closures here and below keep raw pointers to a factory or the core, so those must
    // outlive any call made through the parts.
    parts.make_wait_strategy = [cf](ZOT_Transport *t) {
      return cf->create_wait_strategy(t);
    };
    parts.make_mux_strategy = [cf](ZOT_Transport *t) {
      return cf->create_transport_mux_strategy(t);
    };
    parts.use_cleanup_options = cf->use_cleanup_options();
  }
  if (ZOT_Resource_Factory *const rf = orb_core->resource_factory())
    parts.make_handler_lock = [rf] {
      return rf->create_cached_connection_lock();
    };
  // A oneway is sent as its stub's sync scope says: with the ORB's default
  // scope ("transport") it is on the wire when its call returns.
  parts.queueing_strategy =
      [orb_core](ZOT_Stub *stub) -> ZOT::Transport_Queueing_Strategy * {
    // Without a scope from the hook the result is null, so whoever calls this must expect no
    // strategy.
    bool has_scope = false;
    CORBA::Short scope = 0;
    orb_core->call_sync_scope_hook(stub, has_scope, scope);
    return has_scope ? orb_core->get_transport_queueing_strategy(stub, scope)
                     : nullptr;
  };
  parts.single_read_optimization =
      orb_core->orb_params()->single_read_optimization() != 0;
  parts.messaging = ZOT::messaging_parts_of(orb_core);
  return parts;
}

int ZOT_IIOP_Transport::handle() const {
  // The stream's own handle: no virtual call on every transfer.
  return handler_ == nullptr ? -1 : handler_->peer().get_handle();
}

ssize_t ZOT_IIOP_Transport::send(iovec *iov, int iovcnt,
                                 size_t &bytes_transferred,
                                 const QEL_Time_Value *timeout) {
  const int h = handle();
  int flags = 0;
  ssize_t n = -1;
  // The comma expression sets MSG_DONTWAIT before the wait, so flags stays 0 only for an untimed
  // call. If the wait fails, sendmsg is skipped and n keeps its -1. The flag matters even after
  // readiness: writable means some room, and a blocking call with more data than that could
  // outlast the timeout.
  if (timeout == nullptr ||
      (flags = MSG_DONTWAIT, QEL::handle_ready(h, timeout, 0, 1, 0)) != -1) {
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = static_cast<size_t>(iovcnt);
    n = QEL_OS::restart_on_eintr(
        [&] { return QEL::sendmsg(h, &message, flags); });
  }
  // A short write counts as success: given buffers of 100 and 50 bytes of which the socket takes
  // 120, the result is 120 and the caller must go on from byte 20 of the second. On 0 or -1
  // bytes_transferred keeps the caller's value.
  if (n > 0) {
    bytes_transferred = static_cast<size_t>(n);
    return n;
  }
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Transport[%d]::send, send failure "
               "(errno: %d) - %m\n",
               static_cast<int>(id()), errno);
  return n;
}

ssize_t
ZOT_IIOP_Transport::sendfile(ZOT_MMAP_Allocator *allocator, iovec *iov,
                             int iovcnt, size_t &bytes_transferred,
                             ZOT::Transport::Drain_Constraints const &dc) {
  if (!ZOT::sendfile_covers(allocator, iov, iovcnt))
    return send(iov, iovcnt, bytes_transferred, io_timeout(dc));
  return ZOT::sendfile_vector(handle(), *allocator, iov, iovcnt,
                              bytes_transferred, io_timeout(dc),
                              static_cast<long>(id()));
}

ssize_t ZOT_IIOP_Transport::recv(char *buffer, size_t length,
                                 const QEL_Time_Value *timeout) {
  // Cleared before anything can fail, so a time-out or error in this call is not mistaken for a
  // closure found by an earlier read.
  connection_closed_on_read(false);
  const int h = handle();
  int flags = 0;
  ssize_t n = -1;
  if (timeout == nullptr ||
      (flags = MSG_DONTWAIT, QEL::handle_ready(h, timeout, 1, 0, 0)) != -1)
    n = QEL_OS::restart_on_eintr(
        [&] { return QEL::recv(h, buffer, length, flags); });
  if (n == -1) {
    if (ZOT_debug_level > 4 && errno != ETIME)
      ZOTLIB_LOG(LM_DEBUG,
                 "ZOT (%P|%t) - IIOP_Transport[%d]::recv, read failure - %m "
                 "errno %d\n",
                 static_cast<int>(id()), errno);
    // Readiness can be stale by the time recv runs, so EWOULDBLOCK becomes 0, meaning nothing yet,
    // while ETIME or ECONNRESET gives -1.
    return errno == EWOULDBLOCK ? 0 : -1;
  }
  // On a stream socket 0 bytes means the peer ended its side. It becomes -1 because 0 already
  // means nothing to read yet. A read of length 0 would look the same, so callers must offer room
  // for at least one byte.
  if (n == 0) {
    connection_closed_on_read(true);
    return -1;
  }
  return n;
}

// Ends both directions but leaves the descriptor open, so its number cannot be reused by this call
// while other threads still use it.
int ZOT_IIOP_Transport::shut_down_socket() {
  const int h = handle();
  if (h == -1) {
    errno = ENOTCONN;
    return -1;
  }
  return ::shutdown(h, SHUT_RDWR);
}

QEL_Event_Handler *ZOT_IIOP_Transport::event_handler_i() {
  return handler_;
}

ZOT_Connection_Handler *ZOT_IIOP_Transport::connection_handler_i() {
  return handler_;
}

int ZOT_IIOP_Transport::send_request(ZOT_Stub *stub, ZOT_ORB_Core *orb_core,
                                     ZOT_OutputCDR &stream,
                                     ZOT_Message_Semantics semantics,
                                     QEL_Time_Value *max_wait_time) {
  // The wait strategy is told first because a reply can arrive as soon as the request's bytes
  // leave.
  if (wait_strategy() == nullptr ||
      wait_strategy()->sending_request(orb_core, semantics) == -1)
    return -1;
  if (send_message(stream, stub, nullptr, semantics, max_wait_time) == -1)
    return -1;
  first_request_sent();
  return 0;
}

// A result of 1 covers a oneway that was merely queued as well as a message given to the shared
// send path, so it does not prove that bytes reached the socket.
int ZOT_IIOP_Transport::send_message(ZOT_OutputCDR &stream, ZOT_Stub *stub,
                                     ZOT_ServerRequest *request,
                                     ZOT_Message_Semantics semantics,
                                     QEL_Time_Value *max_wait_time) {
  // A oneway on a connection not open (yet) waits in the queue, whole or
  // each of its fragments, as the oneway invocation queues it.
  if (semantics.type_ == ZOT_Message_Semantics::SEND_ONEWAY && !is_connected())
    return format_queue_message(stream, max_wait_time, stub) == 0 ? 1 : -1;
  // Formatting has to come before sending, since it completes the header in the same blocks that
  // are then sent from stream.begin().
  ZOT_GIOP_Message_Base *const giop = messaging_object();
  if (giop == nullptr || giop->format_message(stream, stub, request) != 0)
    return -1;
  if (send_message_shared(stub, semantics, stream.begin(), max_wait_time,
                          &stream) == -1) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - IIOP_Transport[%d]::send_message, write "
                 "failure - %m\n",
                 static_cast<int>(id()));
    return -1;
  }
  return 1;
}

int ZOT_IIOP_Transport::get_listen_point(
    IIOP::ListenPointList &listen_point_list, ZOT_Acceptor *acceptor) {
  // The cast also yields null for a null acceptor, so that case ends in -1 too.
  ZOT_IIOP_Acceptor *const iiop = dynamic_cast<ZOT_IIOP_Acceptor *>(acceptor);
  if (iiop == nullptr)
    return -1;
  const std::vector<QEL_INET_Addr> &addresses = iiop->addresses();
  // The smaller count bounds the index: 3 endpoints with 2 addresses give 2 points.
  const size_t count =
      std::min<size_t>(iiop->endpoint_count(), addresses.size());
  for (size_t i = 0; i < count; ++i) {
    std::string host;
    if (iiop->hostname(orb_core(), addresses[i], host) == -1) {
      ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - IIOP_Transport::get_listen_point, "
                           "could not resolve local host name\n");
      return -1;
    }
    // Appends at the old length: with 2 points present, index is 2 and the length becomes 3. The
    // reference is taken after the growth, which may move the elements.
    const CORBA::ULong index = listen_point_list.length();
    listen_point_list.length(index + 1);
    IIOP::ListenPoint &point = listen_point_list[index];
    point.host = host.c_str();
    point.port = addresses[i].get_port_number();
    ZOTLIB_TRACE(4, LM_DEBUG, "ZOT (%P|%t) - Listen_Point_List[%d] = <%C:%d>\n",
                 static_cast<int>(index), point.host.in(),
                 static_cast<int>(point.port));
  }
  return 1;
}

void ZOT_IIOP_Transport::set_bidir_context_info(
    ZOT_Operation_Details &details) {
  ZOT_Thread_Lane_Resources *const lane =
      orb_core() != nullptr ? orb_core()->lane_resources() : nullptr;
  ZOT_Acceptor_Registry *const registry =
      lane != nullptr ? lane->acceptor_registry() : nullptr;
  // The list is local, so points gathered before a failure are dropped with it and the request
  // carries no partial list.
  IIOP::ListenPointList listen_point_list;
  if (registry != nullptr)
    for (ZOT_Acceptor_Registry::iterator i = registry->begin();
         i != registry->end(); ++i) {
      // Acceptors with another tag are skipped, since a -1 from get_listen_point for one of them
      // would abandon the whole list.
      if ((*i)->tag() != tag())
        continue;
      if (get_listen_point(listen_point_list, *i) == -1) {
        ZOTLIB_TRACE(0, LM_ERROR,
                     "ZOT (%P|%t) - IIOP_Transport::"
                     "set_bidir_context_info, error getting "
                     "listen_point\n");
        return;
      }
    }
  if (listen_point_list.length() == 0) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - IIOP_Transport::set_bidir_context_info, "
                 "listen_point list is empty, client should send a list "
                 "with at least one point\n");
    return;
  }
  ZOT_OutputCDR cdr;
  // A CDR encapsulation opens with its byte-order octet, which tear_listen_point_list reads first
  // on the other side. The && chain stops at the first failed write, so a half-written list is not
  // attached.
  if (cdr.write_octet(QEL_CDR::BYTE_ORDER_NATIVE) && (cdr << listen_point_list))
    details.request_service_context().set_context_i(bi_dir_iiop, cdr);
}

bool ZOT_IIOP_Transport::takes_listen_points() const {
  return orb_core() != nullptr && orb_core()->bidir_giop_policy();
}

int ZOT_IIOP_Transport::tear_listen_point_list(ZOT_InputCDR &in) {
  // Only a server under the BiDir policy takes claims, and only on a
  // connection it accepted whose direction is still open: a client's own
  // connection (a reply's context) or one already decided keeps its
  // request-id parity and its place in the cache.
  if (!awaits_listen_points()) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - IIOP_Transport[%d]::tear_listen_point_list, "
                 "listen points ignored (policy %d, role %d, flag %d)\n",
                 static_cast<int>(id()), takes_listen_points(),
                 static_cast<int>(opened_as()), bidirectional_flag());
    return 0;
  }
  CORBA::Octet byte_order = 0;
  if (!in.read_octet(byte_order))
    return -1;
  // 0 is big-endian, anything else little-endian.
  in.reset_byte_order(byte_order == 0 ? 0 : 1);
  // The list is decoded whole before the flag is switched, so a malformed one returns -1 without
  // this call having decided the direction.
  IIOP::ListenPointList listen_list;
  if (!(in >> listen_list))
    return -1;
  // This side receives the listen points; a claim made meanwhile by this
  // side's own request stands.
  if (!switch_bidirectional_flag(-1, 0))
    return 0;
  return handler_ == nullptr ? -1
                             : handler_->process_listen_point_list(listen_list);
}
