/*
 * Runs one IIOP connection from socket set-up to release, between the reactor's callbacks and the
 * transport bound by the constructor. open() applies the socket options, rejects a connection
 * joined to itself, gives the handle to the transport with post_open() and only then signals
 * success. Input and output events go to the shared handler half; a failed output and a connect
 * time-out both lead to closing here. Closing is split: close_connection() sets the linger option
 * before the shared close, while the destructor deletes the transport and then closes the socket.
 * Two further methods key the transport in the connection cache, by the peer's address or by a
 * listen point the client sent.
 */
#include "zot/iiop/IIOP_Connection_Handler.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <new>
#include <sys/socket.h>

#include "qel/Dynamic_Service_T.h"
#include "qel/INET_Addr.h"
#include "qel/QEL.h"
#include "zot/transport/Base_Transport_Property.h"
#include "zot/orb/BiDir_Adapter.h"
#include "zot/types/Debug.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/iiop/IIOP_Transport.h"
#include "zot/types/Exception.h"
#include "zot/transport/LF_Event.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Protocols_Hooks.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/transport/Wait_Strategy.h"

namespace {

// The ORB's protocols hooks, when a component supplies them (none of this
// system does).
ZOT_Protocols_Hooks *protocols_hooks(ZOT_ORB_Core *orb_core) {
  // A handler made with the thread-manager constructor has no ORB core, so a null core counts as
  // having no hooks.
  if (orb_core == nullptr)
    return nullptr;
  return QEL_Dynamic_Service<ZOT_Protocols_Hooks>::instance(
      orb_core->configuration(),
      orb_core->orb_params()->protocols_hooks_name());
}

// Only for options whose value is a plain int, because the size passed is that of the parameter.
// Options with a structure, such as SO_LINGER, need set_option() directly.
int set_int_option(QEL_SOCK_Stream &peer, int level, int option, int value) {
  return peer.set_option(level, option, &value, sizeof value);
}

} // namespace

ZOT_IIOP_Connection_Handler::ZOT_IIOP_Connection_Handler(ZOT_ORB_Core *orb_core)
    : svc_handler_type(orb_core != nullptr ? orb_core->thr_mgr() : nullptr,
                       nullptr, nullptr),
      ZOT_Connection_Handler(orb_core) {
  ZOT_IIOP_Transport *const t =
      new (std::nothrow) ZOT_IIOP_Transport(this, orb_core);
  // A constructor cannot return a failure, so the handler is left without a transport; open()
  // tests for that and returns -1.
  if (t == nullptr) {
    errno = ENOMEM;
    return;
  }
  ZOTLIB_TRACE(9, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Connection_Handler[%d]::"
               "IIOP_Connection_Handler, this=%@\n",
               static_cast<int>(t->id()), this);
  transport(t);
}

ZOT_IIOP_Connection_Handler::ZOT_IIOP_Connection_Handler(
    QEL_Thread_Manager *thr_mgr)
    : svc_handler_type(thr_mgr, nullptr, nullptr),
      ZOT_Connection_Handler(nullptr) {}

ZOT_IIOP_Connection_Handler::~ZOT_IIOP_Connection_Handler() {
  ZOT_Transport *const t = transport();
  ZOTLIB_TRACE(9, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Connection_Handler[%d]::"
               "~IIOP_Connection_Handler, this=%@, transport=%@\n",
               t != nullptr ? static_cast<int>(t->id()) : 0, this, t);
  // The transport goes first, while the socket is still open. Deleting null is harmless, which
  // covers a handler that never got a transport.
  delete t;
  if (release_os_resources() == -1)
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - IIOP_Connection_Handler::"
                 "~IIOP_Connection_Handler, release_os_resources() "
                 "failed %m\n");
}

ZOT_IIOP_Transport *ZOT_IIOP_Connection_Handler::iiop_transport() const {
  // The cast is unchecked and relies on the constructor having bound a ZOT_IIOP_Transport. Null
  // stays null.
  return static_cast<ZOT_IIOP_Transport *>(transport());
}

// The ORB's parameters give the starting values, and the hooks, when present, may change them
// before any option is set. It dereferences the ORB core and the transport without a test, so
// open() checks both first.
int ZOT_IIOP_Connection_Handler::set_socket_options() {
  const ZOT_ORB_Parameters &params = *orb_core()->orb_params();
  ZOT_IIOP_Protocol_Properties props;
  props.send_buffer_size = params.snd_sock_size();
  props.recv_buffer_size = params.rcv_sock_size();
  props.no_delay = params.nodelay();
  props.keep_alive = params.keepalive();
  props.dont_route = params.dont_route();
  props.hop_limit = params.ip_hop_limit();
  if (ZOT_Protocols_Hooks *const hooks = protocols_hooks(orb_core())) {
    try {
      // The role decides which set of properties the hooks may adjust, so opened_as() must be
      // settled before open() runs. A CORBA exception from a hook fails the connection instead of
      // leaving through the reactor.
      if (transport()->opened_as() == ZOT_CLIENT_ROLE)
        hooks->client_protocol_properties(props);
      else
        hooks->server_protocol_properties(props);
    } catch (const CORBA::Exception &) {
      return -1;
    }
  }
  if (set_socket_option(peer(), props.send_buffer_size,
                        props.recv_buffer_size) == -1)
    return -1;
  // Set whatever the value: a peer's default is not ours.
  if (set_int_option(peer(), IPPROTO_TCP, TCP_NODELAY, props.no_delay) == -1)
    return -1;
  // Keep-alive and don't-route are best effort: a refusal is ignored, unlike one for the buffer
  // sizes, TCP_NODELAY or the hop limit. A negative hop limit leaves the system's own value in
  // place.
  if (props.keep_alive != 0)
    (void)set_int_option(peer(), SOL_SOCKET, SO_KEEPALIVE, 1);
  if (props.dont_route != 0)
    (void)set_int_option(peer(), SOL_SOCKET, SO_DONTROUTE, 1);
  // Linux refuses a hop limit of 0 (EINVAL), which then fails the open.
  if (props.hop_limit >= 0 &&
      set_int_option(peer(), IPPROTO_IP, IP_TTL, props.hop_limit) == -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - IIOP_Connection_Handler::open, "
                 "couldn't set hop limit\n\n");
    return -1;
  }
  return 0;
}

int ZOT_IIOP_Connection_Handler::open(void *) {
  ZOT_Transport *const t = transport();
  if (t == nullptr || orb_core() == nullptr || shared_open() == -1)
    return -1;
  if (set_socket_options() == -1)
    return -1;
  // Accepted connections are always non-blocking.
  const bool non_blocking =
      (t->wait_strategy() != nullptr && t->wait_strategy()->non_blocking()) ||
      t->opened_as() == ZOT_SERVER_ROLE;
  if (non_blocking && peer().enable(O_NONBLOCK) == -1)
    return -1;

  QEL_INET_Addr remote_addr, local_addr;
  if (peer().get_remote_addr(remote_addr) == -1 ||
      peer().get_local_addr(local_addr) == -1)
    return -1;
  // Handlers open on several threads at once: the address text goes on
  // this stack, not into the process-wide buffer of get_host_addr().
  char local_host[INET_ADDRSTRLEN] = "";
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Connection_Handler::open, The local addr "
               "is <%C:%d>\n",
               local_addr.get_host_addr(local_host, sizeof local_host),
               local_addr.get_port_number());
  // TCP can join a socket to itself when a connect to a port on the same host is given that very
  // port as its local one. Such a connection would only talk to itself, so it is refused.
  if (local_addr == remote_addr) {
    if (ZOT_debug_level > 0) {
      char remote[80] = "", local[80] = "";
      (void)remote_addr.addr_to_string(remote, sizeof remote);
      (void)local_addr.addr_to_string(local, sizeof local);
      ZOTLIB_LOG(LM_ERROR,
                 "ZOT(%P|%t) - IIOP_Connection_Handler::open, Holy Cow! The "
                 "remote addr and local addr are identical (%s == %s)\n",
                 remote, local);
    }
    return -1;
  }
  if (ZOT_debug_level > 0) {
    char client[80];
    if (remote_addr.addr_to_string(client, sizeof client) == -1)
      return -1;
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Connection_Handler::open, IIOP "
               "connection to peer <%s> on %d\n",
               client, get_handle());
  }
  // From here the transport takes the handle, widened to size_t, as its argument. This follows the
  // address checks, so a connection refused above never reaches post_open().
  if (!t->post_open(static_cast<size_t>(get_handle())))
    return -1;
  // Signalled last, so that a thread waiting on this event does not see success before the options
  // are set and post_open() has accepted the handle.
  if (ZOT_Leader_Follower *const lf = t->parts().leader_follower)
    state_changed(ZOT_LF_Event::LFS_SUCCESS, *lf);
  return 0;
}

int ZOT_IIOP_Connection_Handler::close(unsigned long flags) {
  return close_handler(flags);
}

int ZOT_IIOP_Connection_Handler::handle_input(int handle) {
  return handle_input_eh(handle, this);
}

int ZOT_IIOP_Connection_Handler::handle_output(int handle) {
  // A failure is dealt with here by closing, and 0 is still returned, so the reactor is not told
  // of it through the result.
  if (handle_output_eh(handle, this) == -1)
    close_connection();
  return 0;
}

int ZOT_IIOP_Connection_Handler::handle_timeout(const QEL_Time_Value &,
                                                const void *) {
  // Keeps the handler alive while close() may drop the last other
  // reference.
  add_reference();
  const QEL_Event_Handler_var hold(this);
  const int result = close(0);
  // Set after close(0), so that the time-out is the last state recorded here, not whatever closing
  // recorded.
  set_state(ZOT_LF_Event::LFS_TIMEOUT);
  ZOTLIB_TRACE(9, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_IIOP_Connection_Handler[%d]::handle_timeout "
               "reset state to LFS_TIMEOUT\n",
               transport() != nullptr ? static_cast<int>(transport()->id())
                                      : 0);
  return result;
}

int ZOT_IIOP_Connection_Handler::handle_close(int, unsigned long) {
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_IIOP_Connection_Handler[%d]::handle_close "
               "called\n",
               transport() != nullptr ? static_cast<int>(transport()->id())
                                      : 0);
  return 0;
}

// With 0 seconds the next close drops unsent data and resets the connection; with more, close may
// wait that long for the data to go out. The type is written ::linger because this method hides
// the name.
void ZOT_IIOP_Connection_Handler::linger(int seconds) {
  ::linger lingering{1, seconds};
  if (peer().set_option(SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering) ==
      -1)
    ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) Unable to set SO_LINGER on %d\n",
                 get_handle());
}

int ZOT_IIOP_Connection_Handler::close_connection() {
  const int timeout =
      orb_core() != nullptr ? orb_core()->orb_params()->linger_timeout() : -1;
  // A time-out of -1, or no ORB core, leaves SO_LINGER untouched. Otherwise the low 16 bits are
  // used: 70000 becomes 4464, and 0 makes the close a reset. The option must be set before
  // close_connection_eh(), as it takes effect at the close.
  if (timeout != -1)
    linger(timeout & 0xFFFF);
  return close_connection_eh(this);
}

void ZOT_IIOP_Connection_Handler::abort() {
  // This only arms the reset and closes nothing; the caller must still close or cancel the
  // handler.
  linger(0);
}

int ZOT_IIOP_Connection_Handler::release_os_resources() {
  return peer().close();
}

int ZOT_IIOP_Connection_Handler::handle_write_ready(
    const QEL_Time_Value *timeout) {
  return QEL::handle_ready(get_handle(), timeout, 0, 1, 0);
}

int ZOT_IIOP_Connection_Handler::set_dscp_codepoint(int code) {
  // The code point fills the upper six bits of the type-of-service byte, above the two congestion
  // bits: 46 becomes 184.
  return set_tos(code << 2);
}

int ZOT_IIOP_Connection_Handler::set_dscp_codepoint(bool set_network_priority) {
  // With false, or without hooks, the byte set earlier stays as it is; it is not put back to 0.
  if (set_network_priority)
    if (ZOT_Protocols_Hooks *const hooks = protocols_hooks(orb_core()))
      set_tos(static_cast<int>(hooks->dscp_codepoint()) << 2);
  return 0;
}

int ZOT_IIOP_Connection_Handler::set_tos(int tos) {
  // The member holds the whole shifted byte, not the code point: after set_dscp_codepoint(46) it
  // is 184. It starts at 0, so asking a new handler for 0 makes no system call.
  if (tos == dscp_codepoint_)
    return 0;
  const int result = set_int_option(peer(), IPPROTO_IP, IP_TOS, tos);
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Connection_Handler::set_dscp_codepoint -> "
               "dscp: %x; result: %d; %C\n",
               tos, result, result == -1 ? "try running as superuser" : "");
  // Recorded only on success, so a refused value is tried again at the next request.
  if (result == 0)
    dscp_codepoint_ = tos;
  return 0;
}

int ZOT_IIOP_Connection_Handler::process_listen_point_list(
    IIOP::ListenPointList &listen_list) {
  if (listen_list.length() == 0) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - IIOP_Connection_Handler::"
                 "process_listen_point_list, Received list of size 0, check "
                 "client config.\n");
    return -1;
  }
  // Any client may claim any address: only an ORB whose bidirectional
  // library says the BiDir policy is BOTH takes the claim.
  ZOT_BiDir_Adapter *const bidir =
      orb_core() == nullptr
          ? nullptr
          : QEL_Dynamic_Service<ZOT_BiDir_Adapter>::instance(
                orb_core()->configuration(), "BiDirGIOP_Loader");
  // Without the adapter the claim is ignored as well. That is not an error: the connection goes on
  // under its present cache entry.
  if (bidir == nullptr || !bidir->honours_listen_points(orb_core())) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - IIOP_Connection_Handler::"
                 "process_listen_point_list, listen points ignored: the "
                 "BiDir policy is not BOTH\n");
    return 0;
  }
  // Only the first point is used.
  const IIOP::ListenPoint &point = listen_list[0];
  QEL_INET_Addr addr;
  (void)addr.set(point.port, point.host.in()); // unresolved: still cached
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Connection_Handler::"
               "process_listen_point_list, Listening port [%d] on [%C]\n",
               point.port, point.host.in());
  ZOT_IIOP_Endpoint endpoint(point.host.in(), point.port, addr, -1);
  ZOT_Base_Transport_Property descriptor(&endpoint);
  descriptor.set_bidir_flag(true);
  // The transport is made idle only once it is cached under the new key; if re-caching fails, it
  // is not made idle here.
  if (transport()->recache_transport(&descriptor) == -1)
    return -1;
  transport()->make_idle();
  return 0;
}

// The key is the address seen on the socket. For an accepted connection its port is the one the
// client connected from, not one it listens on, which is why process_listen_point_list() may later
// cache the transport under another address.
int ZOT_IIOP_Connection_Handler::add_transport_to_cache() {
  QEL_INET_Addr remote;
  if (transport() == nullptr || peer().get_remote_addr(remote) == -1)
    return -1;
  ZOT::Transport_Cache_Manager *const cache =
      transport()->transport_cache_manager();
  // A lane without a cache keeps no connections: nothing to do.
  if (cache == nullptr)
    return 0;
  // By the peer's dotted address, without a reverse lookup, when the ORB
  // asks for that.
  const int dotted = orb_core() != nullptr &&
                     orb_core()->orb_params()->incoming_by_dotted_decimal();
  ZOT_IIOP_Endpoint endpoint(remote, dotted);
  ZOT_Base_Transport_Property descriptor(&endpoint);
  return cache->store_transport(&descriptor, transport(),
                                ZOT::ENTRY_IDLE_AND_PURGABLE);
}
