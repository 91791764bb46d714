/*
 * Opens client connections, singly or as a staggered race over several endpoints, and turns the
 * outcome into one transport that is ready to use or still pending. make_connection() and
 * make_parallel_connection() both start attempts through begin_connection(), where -1 with errno
 * EWOULDBLOCK means pending, and pass them to complete_connection(), which picks the winner or
 * waits for it. A started handler carries a creation reference that its caller must drop or pass
 * on. Callers read errno as part of the result, so several clean-up steps run under a guard that
 * keeps it. open() has to come first, because it builds the strategies the connects use.
 */
#include "zot/iiop/IIOP_Connector.h"

#include <cerrno>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

#include "qel/Guard_T.h"
#include "qel/OS_Errno.h"
#include "zot/transport/Connect_Strategy.h"
#include "zot/types/Debug.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/transport/LF_Multi_Event.h"
#include "zot/transport/Profile_Slots.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Parameters.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/types/SystemException.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/transport/Transport_Descriptor_Interface.h"

namespace {

// Drops each handler's creation reference when the scope ends.
class Handler_Array_Guard {
public:
  // Borrows the array and does not copy it, so the array must outlive the guard, and its first
  // `count` entries must not be null.
  Handler_Array_Guard(ZOT_IIOP_Connection_Handler **handlers,
                      unsigned int count)
      : handlers_(handlers), count_(count) {}
  ~Handler_Array_Guard() {
    // Dropping the last reference closes a socket, which may change errno while the caller still
    // needs the value from the connect.
    const QEL_Errno_Guard keep;
    for (unsigned int i = 0; i < count_; ++i)
      handlers_[i]->remove_reference();
  }

private:
  ZOT_IIOP_Connection_Handler **handlers_;
  unsigned int count_;
};

// One handler's creation reference, unless released.
class Handler_Holder {
public:
  // Null is accepted, since a failed connect may leave no handler behind.
  explicit Handler_Holder(ZOT_IIOP_Connection_Handler *h) : h_(h) {}
  ~Handler_Holder() {
    if (h_ != nullptr) {
      const QEL_Errno_Guard keep;
      h_->remove_reference();
    }
  }
  // Hands the reference on: the destructor then drops nothing.
  void release() { h_ = nullptr; }

private:
  ZOT_IIOP_Connection_Handler *h_;
};

bool transport_connected(ZOT_Transport *t) {
  // The connection state is read under the handler lock. If the lock cannot be taken the answer is
  // false, which is good enough here, as it only chooses a word in a log line.
  QEL_Guard<QEL_Lock> guard(t->handler_lock());
  return guard.locked() && t->is_connected();
}

} // namespace

ZOT_IIOP_Connector::ZOT_IIOP_Connector() : ZOT_Connector(0) {}

ZOT_IIOP_Connector::~ZOT_IIOP_Connector() {
  // After close() both pointers are null, so these deletes then do nothing.
  delete concurrency_;
  delete creation_;
}

int ZOT_IIOP_Connector::open(ZOT_ORB_Core *core) {
  orb_core(core);
  if (create_connect_strategy() == -1)
    return -1;
  creation_ = new (std::nothrow) Creation_Strategy(core->thr_mgr(), core);
  concurrency_ = new (std::nothrow) Concurrency_Strategy(core);
  // Whichever strategy was made stays in its member after a failure, and close() or the destructor
  // frees it.
  if (creation_ == nullptr || concurrency_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  return base_connector_.open(core->reactor(), creation_, &connect_strategy_,
                              concurrency_, 0);
}

int ZOT_IIOP_Connector::close() {
  delete concurrency_;
  delete creation_;
  // Cleared so that a second close() or the destructor does not delete them again.
  concurrency_ = nullptr;
  creation_ = nullptr;
  return base_connector_.close();
}

// Returns 0 for a protocol name this connector takes and -1 otherwise. The length is compared as
// well as the letters, so "IIOP:" and "iioploc:" pass, while "iiopx:" (length 5) and "iiop"
// without a colon do not.
int ZOT_IIOP_Connector::check_prefix(const char *text) {
  if (text == nullptr || *text == '\0')
    return -1;
  const char *const colon = std::strchr(text, ':');
  if (colon == nullptr)
    return -1;
  const size_t n = static_cast<size_t>(colon - text);
  // An empty protocol name is IIOP in the object-URL syntax.
  if (n == 0 || (n == 4 && ::strncasecmp(text, "iiop", 4) == 0) ||
      (n == 7 && ::strncasecmp(text, "iioploc", 7) == 0))
    return 0;
  return -1;
}

ZOT_Profile *ZOT_IIOP_Connector::make_profile() {
  ZOT_Profile *const profile = new (std::nothrow) ZOT_IIOP_Profile(orb_core());
  // Reported as an exception, so callers of make_profile() never get null.
  if (profile == nullptr)
    throw CORBA::NO_MEMORY(0x5A4F000C, CORBA::COMPLETED_NO);
  return profile;
}

ZOT_Profile *ZOT_IIOP_Connector::create_profile(ZOT_InputCDR &cdr) {
  return ZOT::decoded_profile(new (std::nothrow) ZOT_IIOP_Profile(orb_core()),
                              cdr);
}

ZOT_IIOP_Endpoint *ZOT_IIOP_Connector::remote_endpoint(ZOT_Endpoint *ep) {
  // The tag is checked before the cast; a null, foreign or differently typed endpoint gives null,
  // which callers treat as an endpoint they cannot use.
  if (ep == nullptr || ep->tag() != 0)
    return nullptr;
  return dynamic_cast<ZOT_IIOP_Endpoint *>(ep);
}

int ZOT_IIOP_Connector::set_validate_endpoint(ZOT_Endpoint *endpoint) {
  ZOT_IIOP_Endpoint *const ep = remote_endpoint(endpoint);
  if (ep == nullptr)
    return -1;
  // An address of another family is taken as a host name that did not resolve, so there is nothing
  // to connect to.
  if (ep->object_addr().get_type() == AF_INET)
    return 0;
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - IIOP connection failed.\n     This "
               "is most likely due to a hostname lookup "
               "failure.\n");
  return -1;
}

// Starts one connect, trying further local ports when one is unusable. It returns 0 when
// connected, or -1 with errno, where EWOULDBLOCK means still pending. `handler` may be set even on
// failure, and the caller then has to drop its reference.
int ZOT_IIOP_Connector::begin_connection(ZOT_IIOP_Connection_Handler *&handler,
                                         ZOT::Profile_Transport_Resolver *r,
                                         ZOT_IIOP_Endpoint *ep,
                                         QEL_Time_Value *timeout) {
  const QEL_INET_Addr &remote = ep->object_addr();
  const ZOT_ORB_Parameters &params = *orb_core()->orb_params();
  const CORBA::UShort base = params.iiop_client_port_base();
  QEL_INET_Addr local(base, static_cast<uint32_t>(INADDR_ANY));
  // Binding to the preferred network's local address steers the connection through that interface;
  // otherwise the system picks the address.
  if (ep->is_preferred_network())
    local.set(base, ep->preferred_network());
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Connector::begin_connection, to <%C:%d> "
               "which should %s\n",
               ep->host(), static_cast<int>(ep->port()),
               r->blocked_connect() ? "block" : "nonblock");
  QEL_Synch_Options options;
  active_connect_strategy()->synch_options(timeout, options);
  handler = nullptr;
  // A base port of 0 lets the system choose, so one attempt is enough. A base of 5000 with a span
  // of 3 tries 5000 to 5003, four attempts in all.
  const unsigned int span = base != 0 ? params.iiop_client_port_span() : 0;
  int result = -1;
  for (unsigned int i = 0; i <= span; ++i) {
    const uint16_t port = static_cast<uint16_t>(base + i);
    local.set_port_number(port);
    if (ZOT_debug_level > 0 && port != 0)
      ZOTLIB_LOG(LM_DEBUG,
                 "ZOT (%P|%t) - IIOP_Connector::begin_connection, "
                 "trying local port %d\n",
                 static_cast<int>(port));
    result =
        base_connector_.connect(handler, remote, options, local, 0, O_RDWR, 0);
    // Only EINVAL and EADDRINUSE move on to the next port. Success, a pending connect and a
    // refusal all end the loop, since another local port would not change them.
    if (result == 0 || (errno != EINVAL && errno != EADDRINUSE))
      break;
    // That local port cannot be used: the next one.
    if (handler != nullptr) {
      // The failed handler is dropped and cleared, so the next connect() starts without one. errno
      // is kept because after the last port it is what the caller tests.
      const QEL_Errno_Guard keep;
      handler->remove_reference();
      handler = nullptr;
    }
  }
  return result;
}

ZOT_Transport *
ZOT_IIOP_Connector::make_connection(ZOT::Profile_Transport_Resolver *r,
                                    ZOT_Transport_Descriptor_Interface &desc,
                                    QEL_Time_Value *timeout) {
  ZOT_IIOP_Endpoint *ep = remote_endpoint(desc.endpoint());
  if (ep == nullptr)
    return nullptr;
  ZOT_IIOP_Connection_Handler *handler = nullptr;
  const int result =
      begin_connection(handler, r, ep, attempt_timeout(r, timeout));
  // Takes the reference before the result is looked at, so each failing return below drops it.
  Handler_Holder holder(handler);
  if (result == -1 && errno != EWOULDBLOCK) {
    ZOTLIB_TRACE(1, LM_ERROR,
                 "ZOT (%P|%t) - IIOP_Connector::make_connection, "
                 "connection to <%C:%d> failed (%p)\n",
                 ep->host(), static_cast<int>(ep->port()), "errno");
    return nullptr;
  }
  ZOT_LF_Multi_Event mev;
  mev.add_event(handler);
  // The single handler and endpoint are passed by address as arrays of one, so this shares the
  // completion code of the race.
  ZOT_Transport *const transport =
      complete_connection(result, desc, &handler, &ep, 1, r, &mev, timeout);
  if (transport == nullptr) {
    ZOTLIB_TRACE(1, LM_ERROR,
                 "ZOT (%P|%t) - IIOP_Connector::make_connection, "
                 "connection to <%C:%d> completed unsuccessfully\n",
                 ep->host(), static_cast<int>(ep->port()));
    return nullptr;
  }
  // The creation reference now belongs to the connection.
  holder.release();
  return transport;
}

QEL_Time_Value *
ZOT_IIOP_Connector::attempt_timeout(ZOT::Profile_Transport_Resolver *r,
                                    QEL_Time_Value *timeout) {
  // A blocked connect waits through the reactor for its time-out and then
  // cancels every attempt still pending. A timer per attempt, armed with
  // the same time-out a little earlier, would instead close the attempts
  // first, and the caller would hear of refused connections, not of time:
  // it would go on to the next profile after its own time had run out.
  QEL_Synch_Options options;
  active_connect_strategy()->synch_options(timeout, options);
  // Null means that the attempt gets no timer of its own. Both conditions must hold; otherwise the
  // caller's own pointer comes back, which lets make_parallel_connection() compare the two
  // pointers to learn which was chosen.
  return r->blocked_connect() && options[QEL_Synch_Options::USE_REACTOR]
             ? nullptr
             : timeout;
}

// Starts the endpoints one after another with a pause between them and stops as soon as one
// connects. What is still pending at the end of the list is left to complete_connection().
ZOT_Transport *ZOT_IIOP_Connector::make_parallel_connection(
    ZOT::Profile_Transport_Resolver *r,
    ZOT_Transport_Descriptor_Interface &desc, QEL_Time_Value *timeout) {
  ZOT_Endpoint *const root = desc.endpoint();
  const CORBA::ULong delay = orb_core()->orb_params()->parallel_connect_delay();
  timespec pause;
  // Splits milliseconds into seconds and nanoseconds: 1500 gives 1 s and 500000000 ns.
  pause.tv_sec = static_cast<time_t>(delay / 1000);
  pause.tv_nsec = static_cast<long>(delay % 1000) * 1000000L;
  // Starts at 1, so the arrays have one slot more than the filtered endpoints and are never of
  // length zero.
  unsigned int max_count = 1;
  for (ZOT_Endpoint *ep = root->next_filtered(orb_core(), nullptr);
       ep != nullptr; ep = ep->next_filtered(orb_core(), root))
    ++max_count;
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Connector::"
               "make_parallel_connection, to %d endpoints\n",
               static_cast<int>(max_count));
  std::unique_ptr<ZOT_IIOP_Connection_Handler *[]> handlers(
      new (std::nothrow) ZOT_IIOP_Connection_Handler *[max_count]);
  std::unique_ptr<ZOT_IIOP_Endpoint *[]> endpoints(
      new (std::nothrow) ZOT_IIOP_Endpoint *[max_count]);
  if (!handlers || !endpoints) {
    errno = ENOMEM;
    return nullptr;
  }
  ZOT_LF_Multi_Event mev;
  QEL_Time_Value *const per_attempt = attempt_timeout(r, timeout);
  int result = -1;
  unsigned int count = 0;
  for (ZOT_Endpoint *ep = root->next_filtered(orb_core(), nullptr);
       ep != nullptr && count < max_count;
       ep = ep->next_filtered(orb_core(), root)) {
    // Slots are filled at `count`, which grows only for a connected or pending attempt. A skipped
    // or failed endpoint leaves its slot to be overwritten, so the entries below `count` are
    // always live attempts.
    endpoints[count] = remote_endpoint(ep);
    handlers[count] = nullptr;
    if (endpoints[count] == nullptr)
      continue;
    result =
        begin_connection(handlers[count], r, endpoints[count], per_attempt);
    if (result == -1 && errno != EWOULDBLOCK) {
      // The array guard does not exist yet and will cover only counted slots, so the reference of
      // a failed attempt is dropped here.
      if (handlers[count] != nullptr)
        handlers[count]->remove_reference();
      continue;
    }
    // Counted before the break, so that an attempt that connects at once is the last entry. It is
    // not added to `mev`, and complete_connection() falls back on that last entry when the event
    // names no winner.
    ++count;
    if (result == 0)
      break;
    mev.add_event(handlers[count - 1]);
    if (ep->next() != nullptr) {
      QEL_OS::restart_on_eintr(
          [&pause] { return ::nanosleep(&pause, &pause); });
      // Looks whether an earlier attempt connected during the pause. If so, no further endpoint is
      // tried.
      result = active_connect_strategy()->poll(&mev);
      if (result != -1)
        break;
    }
  }
  if (count == 0)
    return nullptr;
  // Built only now that `count` is final. It is destroyed before the arrays declared above it, so
  // the handlers can still be read.
  Handler_Array_Guard guard(handlers.get(), count);
  ZOT_Transport *const transport = complete_connection(
      result, desc, handlers.get(), endpoints.get(), count, r, &mev, timeout);
  if (transport != nullptr) {
    // The guard drops the creation references of all attempts, the winner's included. This one
    // takes its place, as holder.release() does in make_connection().
    transport->add_reference();
  } else if (per_attempt != timeout) {
    // No timer ends what the failed race left pending.
    const QEL_Errno_Guard keep;
    // The guard has not run yet, so the handlers are still alive here.
    for (unsigned int i = 0; i < count; ++i)
      (void)check_connection_closure(handlers[i]);
  }
  return transport;
}

// Reduces one or more started attempts to a single transport, or null. A result other than -1
// means one has connected; otherwise it waits, with one form of the wait for a single attempt and
// another for a race. The handlers' creation references stay with the caller in every case.
ZOT_Transport *ZOT_IIOP_Connector::complete_connection(
    int result, ZOT_Transport_Descriptor_Interface &desc,
    ZOT_IIOP_Connection_Handler **handlers, ZOT_IIOP_Endpoint **endpoints,
    unsigned int count, ZOT::Profile_Transport_Resolver *r,
    ZOT_LF_Multi_Event *mev, QEL_Time_Value *timeout) {
  std::vector<ZOT_Transport *> transports;
  try {
    // Reserving first confines a failed allocation to this try block; the push_back() calls below
    // then need no more memory.
    transports.reserve(count);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return nullptr;
  }
  for (unsigned int i = 0; i < count; ++i)
    transports.push_back(handlers[i]->transport());
  ZOT::Transport_Cache_Manager *const cache = lane_cache();
  if (cache == nullptr)
    return nullptr;
  ZOT_Transport *transport = nullptr;
  if (result != -1) {
    // Connected at once, or a poll saw one complete: the race's winner
    // when it names one, else the last attempt.
    ZOT_LF_CH_Event *const won = mev->winner();
    transport =
        won != nullptr
            ? static_cast<ZOT_IIOP_Connection_Handler *>(won)->transport()
            : transports[count - 1];
    cleanup_pending(transport, transports.data(), count);
    // The descriptor must name the endpoint that really connected before it serves as the cache
    // key. In a race it came in with the root endpoint, which may not be the winner.
    for (unsigned int i = 0; i < count; ++i)
      if (transports[i] == transport)
        desc.reset_endpoint(endpoints[i]);
    // A connected transport that cannot be cached is closed and treated as a failed connection.
    if (cache->store_transport(&desc, transport) == -1) {
      for (unsigned int i = 0; i < count; ++i)
        if (transports[i] == transport)
          handlers[i]->close(0);
      transport = nullptr;
    }
  } else if (count == 1) {
    transport = transports[0];
    desc.reset_endpoint(endpoints[0]);
    if (!wait_for_connection_completion(r, desc, transport, timeout))
      ZOTLIB_TRACE(2, LM_ERROR,
                   "ZOT (%P|%t) - IIOP_Connector::complete_connection,"
                   " wait for completion failed for 1 pending "
                   "connect\n");
  } else if (!wait_for_connection_completion(r, transport, transports.data(),
                                             count, mev, timeout)) {
    ZOTLIB_TRACE(2, LM_ERROR,
                 "ZOT (%P|%t) - IIOP_Connector::complete_connection, "
                 "wait for completion failed for %d pending "
                 "connects\n",
                 static_cast<int>(count));
  }
  // The waits' return values only choose a log line; whether to go on depends on `transport`
  // alone. A failed store above also ends up here.
  if (transport == nullptr) {
    if (ZOT_debug_level > 3)
      for (unsigned int i = 0; i < count; ++i)
        ZOTLIB_LOG(LM_ERROR,
                   "ZOT (%P|%t) - IIOP_Connector::"
                   "complete_connection, connection to <%C:%d> "
                   "failed (%p)\n",
                   endpoints[i]->host(), static_cast<int>(endpoints[i]->port()),
                   "errno");
    return nullptr;
  }
  unsigned int w = 0;
  // Finds the attempt that owns the transport, because the steps below need its handler and
  // endpoint as well.
  while (w < count && transports[w] != transport)
    ++w;
  if (w == count)
    return nullptr;
  ZOT_IIOP_Connection_Handler *const handler = handlers[w];
  // Neither connected nor failed yet: the connect goes on after this call returns, and the handler
  // is marked so. The error exits below take the mark off again.
  if (!handler->successful() && !handler->error_detected() &&
      !handler->connection_pending())
    handler->connection_pending(true);
  if (handler->error_detected()) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - IIOP_Connector::make_connection, "
                 "transport in error before cache!\n");
    handler->connection_pending(false);
    return nullptr;
  }
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Connector::make_connection, new %s "
               "connection to <%C:%d> on Transport[%d]\n",
               transport_connected(transport) ? "connected" : "not connected",
               endpoints[w]->host(), static_cast<int>(endpoints[w]->port()),
               handler->get_handle());
  // A race that had to wait knows its winner only now. The transport is stored only when
  // reset_endpoint() returns true for the winning endpoint.
  if (count > 1 && desc.reset_endpoint(endpoints[w]) &&
      cache->store_transport(&desc, transport) == -1) {
    handler->close(0);
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) IIOP_Connector::make_connection, "
                 "could not add new connection to cache\n");
    return nullptr;
  }
  // Checked again because the connection can fail while it is being cached. By now there may be a
  // cache entry, which has to be purged so that no later request finds the dead transport.
  if (handler->error_detected()) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - IIOP_Connector::make_connection, "
                 "transport in error after cache!\n");
    handler->connection_pending(false);
    transport->purge_entry();
    return nullptr;
  }
  if (!transport->register_if_necessary())
    return nullptr;
  return transport;
}

int ZOT_IIOP_Connector::cancel_svc_handler(ZOT_Connection_Handler *handler) {
  ZOT_IIOP_Connection_Handler *const h =
      dynamic_cast<ZOT_IIOP_Connection_Handler *>(handler);
  if (h == nullptr)
    return -1;
  // Arms the zero linger before cancelling, since the option only counts if it is set before the
  // socket is closed. A null handler or one of another type has already been turned away with -1.
  h->abort();
  return base_connector_.cancel(h);
}
