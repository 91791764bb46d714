#include "zot/transport/Connector.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "qel/Guard_T.h"
#include "qel/OS_Errno.h"
#include "zot/transport/Base_Transport_Property.h"
#include "zot/transport/Connect_Strategy.h"
#include "zot/transport/Connection_Handler.h"
#include "zot/transport/Connector_Slots.h"
#include "zot/types/Debug.h"
#include "zot/transport/Endpoint.h"
#include "zot/transport/LF_Multi_Event.h"
#include "zot/transport/Profile_Slots.h"
#include "zot/types/SystemException.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/transport/Transport_Descriptor_Interface.h"
#include "zot/transport/Transport_Mux_Strategy.h"
#include "zot/transport/Wait_Strategy.h"

namespace {

typedef ZOT::Transport_Cache_Manager Cache;

// Unknown wait errors logged, process-wide.
int complain10times = 10;

bool handler_closed(const ZOT_Connection_Handler *h) {
  const int state = h->state();
  return state == ZOT_LF_Event::LFS_TIMEOUT ||
         state == ZOT_LF_Event::LFS_CONNECTION_CLOSED || h->is_closed();
}

bool connected(ZOT_Transport *t) {
  // A set flag needs no lock: it is atomic, stored with release once the
  // connection is set up, so its acquire load sees that set-up; closing
  // clears it without the lock anyway. A clear flag is looked at again
  // under the handler lock, as a completing connect sets it under it.
  if (t->is_connected())
    return true;
  QEL_Guard<QEL_Lock> guard(t->handler_lock());
  return guard.locked() && t->is_connected();
}

// Whether the lookup that found `t` connecting marked it busy for this
// caller (see find_transport): a caller that must not block claims a
// connection that carries one call at a time.
bool claimed_by_lookup(const ZOT_Transport &t, bool blocked) {
  return !blocked && (t.tms() == nullptr || !t.tms()->shared());
}

int transport_id(const ZOT_Transport *t) {
  return static_cast<int>(t->id());
}

// Gives a transport up unless dismissed: out of the cache, closed, its
// reference dropped.
class Transport_Cleanup {
public:
  explicit Transport_Cleanup(ZOT_Transport *t) : t_(t) {}
  ~Transport_Cleanup() {
    if (t_ != nullptr) {
      t_->purge_entry();
      t_->close_connection();
      t_->remove_reference();
    }
  }
  void dismiss() { t_ = nullptr; }

private:
  ZOT_Transport *t_;
};

// A connected transport found idle in the cache, registered with the
// reactor if it is not yet: the thread that opened it caches it before it
// registers it (and the entry turns idle as the connection completes), and
// a write that would block could not be flushed without the reactor. Null
// (the reference dropped, the connection closed) when that fails.
ZOT_Transport *watched(ZOT_Transport *t) {
  if (t->register_if_necessary())
    return t;
  t->remove_reference();
  return nullptr;
}

[[noreturn]] void bad_reference(CORBA::ULong minor) {
  throw CORBA::INV_OBJREF(minor, CORBA::COMPLETED_NO);
}

} // namespace

ZOT_Connector::ZOT_Connector(CORBA::ULong tag) : tag_(tag) {}

ZOT_Connector::~ZOT_Connector() = default;

ZOT_Profile *ZOT_Connector::corbaloc_scan(const char *address, size_t &length) {
  if (check_prefix(address) != 0)
    return nullptr;
  length = std::strcspn(address, ",/");
  return make_profile();
}

int ZOT_Connector::make_mprofile(const char *string, ZOT_MProfile &mprofile) {
  if (string == nullptr || *string == '\0')
    bad_reference(0x5A4F0011);
  if (check_prefix(string) != 0)
    return 1;
  ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) - ZOT_Connector::make_mprofile <%C>\n",
               string);
  const char *const sep = std::strstr(string, "://");
  if (sep == nullptr)
    bad_reference(0);
  const char *const addresses = sep + 3;
  const char *const delimiter = std::strchr(addresses, object_key_delimiter());
  if (delimiter == nullptr)
    bad_reference(0);
  CORBA::ULong count = 1;
  for (const char *p = addresses; p != delimiter; ++p)
    if (*p == ',')
      ++count;
  if (ZOT::reserve_profiles(mprofile, count) < static_cast<int>(count))
    bad_reference(0x5A4F0400);
  const char *begin = addresses;
  for (CORBA::ULong j = 0; j < count; ++j) {
    const char *end = j + 1 < count ? std::strchr(begin, ',') : delimiter;
    if (end == nullptr || end > delimiter)
      bad_reference(0);
    const std::string text = std::string(begin, end) + delimiter;
    if (ZOT::add_parsed_profile(mprofile, make_profile(), text.c_str()) == -1)
      bad_reference(0x5A4F0400);
    begin = end + 1;
  }
  return 0;
}

ZOT_Transport *
ZOT_Connector::parallel_connect(ZOT::Profile_Transport_Resolver *r,
                                ZOT_Transport_Descriptor_Interface *desc,
                                QEL_Time_Value *timeout) {
  if (!supports_parallel_connects()) {
    errno = ENOTSUP;
    return nullptr;
  }
  errno = 0;
  if (desc == nullptr)
    return nullptr;
  ZOT_Endpoint *const root = desc->endpoint();
  Cache *const cache = lane_cache();
  if (cache == nullptr)
    return nullptr;
  unsigned int usable = 0;
  for (ZOT_Endpoint *ep = root->next_filtered(orb_core_, nullptr);
       ep != nullptr; ep = ep->next_filtered(orb_core_, root)) {
    ZOT_Base_Transport_Property property(ep, false);
    ZOT_Transport *found = nullptr;
    size_t busy_count = 0;
    if (cache->find_transport(&property, found, busy_count) ==
        Cache::FOUND_AVAILABLE) {
      ZOTLIB_TRACE(0, LM_DEBUG,
                   "ZOT (%P|%t) - ZOT_Connector::parallel_connect: found a "
                   "transport [%d] busy_count = %d\n",
                   transport_id(found), static_cast<int>(busy_count));
      return watched(found);
    }
    if (found != nullptr)
      found->remove_reference();
    if (set_validate_endpoint(ep) == 0)
      ++usable;
  }
  if (usable == 0)
    return nullptr;
  ZOT_Transport *const raced = make_parallel_connection(r, *desc, timeout);
  if (raced == nullptr)
    return nullptr;
  // The winner entered the cache idle, where any caller may take it: claim
  // it through the cache like any connection (the descriptor now names the
  // winner's endpoint), so that it is this caller's alone.
  ZOT_Transport *const claimed = connect(r, desc, timeout);
  raced->remove_reference();
  return claimed;
}

int ZOT_Connector::set_validate_endpoint(ZOT_Endpoint *) {
  return -1;
}

ZOT_Transport *
ZOT_Connector::make_connection(ZOT::Profile_Transport_Resolver *,
                               ZOT_Transport_Descriptor_Interface &,
                               QEL_Time_Value *) {
  return nullptr;
}

int ZOT_Connector::cancel_svc_handler(ZOT_Connection_Handler *) {
  return -1;
}

ZOT_Transport *
ZOT_Connector::make_parallel_connection(ZOT::Profile_Transport_Resolver *,
                                        ZOT_Transport_Descriptor_Interface &,
                                        QEL_Time_Value *) {
  return nullptr;
}

ZOT_Transport *ZOT_Connector::connect(ZOT::Profile_Transport_Resolver *r,
                                      ZOT_Transport_Descriptor_Interface *desc,
                                      QEL_Time_Value *timeout) {
  Cache *const cache = lane_cache();
  if (desc == nullptr || cache == nullptr)
    return nullptr;
  for (;;) {
    ZOT_Transport *transport = nullptr;
    size_t busy_count = 0;
    // A caller that must not block may queue on a connection still being
    // made: one that carries a call at a time it claims.
    const bool blocked = ZOT::blocked_connect(*r);
    const Cache::Find_Result found =
        cache->find_transport(desc, transport, busy_count, !blocked);
    if (found == Cache::FOUND_AVAILABLE) {
      ZOTLIB_TRACE(0, LM_DEBUG,
                   "ZOT (%P|%t) - ZOT_Connector::connect: found a transport "
                   "[%d] busy_count = %d\n",
                   transport_id(transport), static_cast<int>(busy_count));
      ZOT_Connection_Handler *const handler = transport->connection_handler_i();
      if (handler->error_detected()) {
        ZOTLIB_TRACE(0, LM_DEBUG,
                     "ZOT (%P|%t) Transport_Connector::connect, "
                     "error in transport from cache\n");
        transport->close_connection();
        transport->purge_entry();
        transport->remove_reference();
        continue;
      }
      if (handler_closed(handler)) {
        ZOTLIB_TRACE(0, LM_DEBUG,
                     "ZOT (%P|%t) Transport_Connector::connect, "
                     "closed transport from cache\n");
        transport->purge_entry();
        transport->remove_reference();
        continue;
      }
      if (connected(transport))
        return watched(transport);
      Transport_Cleanup cleanup(transport);
      ZOT_Transport *waited = transport;
      if (!wait_for_connection_completion(r, *desc, waited, timeout)) {
        ZOTLIB_TRACE(2, LM_ERROR,
                     "ZOT (%P|%t) - Transport_Connector::connect, "
                     "wait for completion failed\n");
        return nullptr;
      }
      if (connected(transport) &&
          transport->wait_strategy()->register_handler() == -1) {
        ZOTLIB_TRACE(0, LM_ERROR,
                     "ZOT (%P|%t) - Transport_Connector::connect, could not "
                     "register the transport [%d]in the reactor.\n",
                     transport_id(transport));
        return nullptr;
      }
      cleanup.dismiss();
      return transport;
    }
    if (found == Cache::FOUND_CONNECTING) {
      // A caller that must not block queues on a connection still being
      // made, but not past the output backlog's bound: then it waits for
      // the connection as a blocked caller does (other threads too, on
      // this connection), and its message goes out behind the queue.
      const bool queue_full =
          transport->queued_bytes() > transport->parts().output_backlog_bound;
      if (!blocked && !queue_full) {
        ZOTLIB_TRACE(4, LM_DEBUG,
                     "ZOT (%P|%t) - Transport_Connector::non-"
                     "blocking:returning unconnected transport "
                     "[%d]\n",
                     transport_id(transport));
        return transport;
      }
      if (claimed_by_lookup(*transport, blocked))
        transport->make_idle(); // for the other waiters to claim
      ZOTLIB_TRACE(4, LM_DEBUG,
                   "ZOT (%P|%t) - Transport_Connector::waiting for "
                   "connection on transport [%d]\n",
                   transport_id(transport));
      errno = 0;
      const bool waited = wait_for_transport(r, transport, timeout, queue_full);
      // The caller's time ran out: looking again would wait again.
      const bool timed_out = !waited && errno == ETIME;
      if (waited && !transport->register_if_necessary()) {
        transport->remove_reference();
        return nullptr;
      }
      transport->remove_reference();
      if (timed_out) {
        errno = ETIME;
        return nullptr;
      }
      continue;
    }
    // FOUND_NONE or FOUND_BUSY. A busy transport is not waited on (it is
    // connected: its connection's wait would end at once); the cache says
    // when a connection may be opened or has changed.
    if (transport != nullptr)
      transport->remove_reference();
    if (!open_or_wait(r, *desc, *cache, timeout, !blocked))
      return nullptr;
  }
}

bool ZOT_Connector::open_or_wait(ZOT::Profile_Transport_Resolver *r,
                                 ZOT_Transport_Descriptor_Interface &desc,
                                 ZOT::Transport_Cache_Manager &cache,
                                 QEL_Time_Value *timeout, bool queueing) {
  if (set_validate_endpoint(desc.endpoint()) == -1)
    return false;
  cache.purge();
  // Counts the connection being opened until it is in the cache, so that
  // callers racing on the endpoint do not open more than the limit.
  Cache::Reservation reservation(cache, &desc);
  size_t counted = 0;
  const Cache::Reserve_Result reserved = cache.reserve(
      reservation, muxed_connection_limit(), timeout, counted, queueing);
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_Connector::connect: make_new_connection "
               "= %d busy_count = %d\n",
               static_cast<int>(reserved == Cache::RESERVED),
               static_cast<int>(counted));
  if (reserved != Cache::RESERVED)
    return reserved == Cache::LOOK_AGAIN; // GAVE_UP leaves errno (ETIME)
  ZOT_Transport *const made = make_connection(r, desc, timeout);
  if (made == nullptr) {
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) - Transport_Connector::connect, "
                 "make_connection failed\n");
    return false;
  }
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - Transport_Connector::connect, "
               "opening Transport[%d] in ZOT_CLIENT_ROLE\n",
               transport_id(made));
  if (!made->post_connect_hook()) {
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) - Post_connect_hook failed. "
                 "Purging transport[%d]\n",
                 transport_id(made));
    made->purge_entry();
  }
  // The protocol cached it: the next lookup finds it.
  made->remove_reference();
  return true;
}

size_t ZOT_Connector::muxed_connection_limit() const {
  int limit = 0;
  // A negative option compares as a huge unsigned limit.
  return orb_core_ == nullptr || !ZOT::max_muxed_connections(*orb_core_, limit)
             ? 0
             : static_cast<size_t>(static_cast<unsigned int>(limit));
}

bool ZOT_Connector::wait_for_transport(ZOT::Profile_Transport_Resolver *r,
                                       ZOT_Transport *transport,
                                       QEL_Time_Value *timeout,
                                       bool force_wait) {
  ZOT_Connection_Handler *const handler = transport->connection_handler_i();
  const int state = handler->state();
  if (state == ZOT_LF_Event::LFS_TIMEOUT) {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Connector::wait_for_transport, "
                 "transport [%d], Connection Timed out.\n",
                 transport_id(transport));
    transport->purge_entry();
    return false;
  }
  if (handler_closed(handler)) {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Connector::wait_for_transport, "
                 "transport [%d], Connection failed. (%d)\n",
                 transport_id(transport), errno);
    transport->purge_entry();
    transport->close_connection();
    return false;
  }
  if (state == ZOT_LF_Event::LFS_SUCCESS) {
    ZOTLIB_TRACE(5, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Connector::wait_for_transport, "
                 "transport [%d], connection is open: no wait.\n",
                 transport_id(transport));
    return true;
  }
  if (!force_wait && !ZOT::blocked_connect(*r)) {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Connector::wait_for_transport, "
                 "Connection not complete [%d] reset state to "
                 "LFS_CONNECTION_WAIT\n",
                 transport_id(transport));
    handler->set_state(ZOT_LF_Event::LFS_CONNECTION_WAIT);
    return true;
  }
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - ZOT_Connector::wait_for_transport, "
               "waiting on transport [%d]\n",
               transport_id(transport));
  // Forced or blocked, the caller waits as long as it allows: a wait cut
  // short would only send it looking again, and a follower's wait that
  // times out marks the connection timed out for every caller, who would
  // then drop it and open another one.
  if (active_connect_strategy_->wait(transport, timeout) != -1) {
    ZOTLIB_TRACE(5, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Connector::wait_for_transport, "
                 "transport [%d], wait completed ok.\n",
                 transport_id(transport));
    return true;
  }
  if (errno == ETIME) {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Connector::wait_for_transport, "
                 " timeout while waiting on transport [%d]\n",
                 transport_id(transport));
    return false;
  }
  if (ZOT_debug_level > 2 && complain10times > 0) {
    --complain10times;
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - ZOT_Connector::wait_for_transport, "
               " unknown error waiting on transport [%d] (%d)\n",
               transport_id(transport), errno);
  }
  transport->purge_entry();
  transport->close_connection();
  return false;
}

bool ZOT_Connector::wait_for_connection_completion(
    ZOT::Profile_Transport_Resolver *r,
    ZOT_Transport_Descriptor_Interface &desc, ZOT_Transport *&transport,
    QEL_Time_Value *timeout) {
  ZOT_Connection_Handler *const handler = transport->connection_handler_i();
  Cache *const cache = lane_cache();
  const int id = transport_id(transport);
  if (cache == nullptr) {
    transport = nullptr;
    return false;
  }
  const int state = handler->state();
  if (state == ZOT_LF_Event::LFS_SUCCESS) {
    if (cache->store_transport(&desc, transport) == -1) {
      ZOTLIB_TRACE(2, LM_DEBUG,
                   "ZOT (%P|%t) - Transport_Connector::"
                   "wait_for_connection_completion, transport "
                   "[%d], Failed to cache transport.\n",
                   id);
      transport = nullptr;
      return false;
    }
    return true;
  }
  if (state == ZOT_LF_Event::LFS_TIMEOUT) {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - Transport_Connector::"
                 "wait_for_connection_completion, transport [%d], "
                 "Connection timed out.\n",
                 id);
    errno = ETIME;
    transport = nullptr;
    return false;
  }
  if (handler_closed(handler)) {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - Transport_Connector::"
                 "wait_for_connection_completion, transport [%d], "
                 "Connection failed. (%d) %p\n",
                 id, errno, "");
    transport = nullptr;
    return false;
  }
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - Transport_Connector::"
               "wait_for_connection_completion, transport [%d], "
               "Connection not complete.\n",
               id);
  if (cache->store_transport(&desc, transport, ZOT::ENTRY_CONNECTING) == -1) {
    transport = nullptr;
    return false;
  }
  if (!ZOT::blocked_connect(*r)) {
    handler->set_state(ZOT_LF_Event::LFS_CONNECTION_WAIT);
    ZOTLIB_TRACE(9, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_Connector[%d]::"
                 "wait_for_connection_completion reset_state to "
                 "LFS_CONNECTION_WAIT\n",
                 id);
    return true;
  }
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - Transport_Connector::"
               "wait_for_connection_completion, going to wait for "
               "connection completion on transport[%d]\n",
               id);
  const int result = active_connect_strategy_->wait(transport, timeout);
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - Transport_Connector::"
               "wait_for_connection_completion, transport [%d], "
               "wait done result = %d\n",
               id, result);
  if (result != -1)
    return true;
  if (errno == ETIME) {
    // Without a time-out of the caller's no further attempt is made on
    // this connection. With one, the attempt may have no timer of its own
    // (the wait governs): it ends here rather than stay pending.
    if (timeout == nullptr) {
      transport->purge_entry();
    } else {
      const QEL_Errno_Guard keep;
      (void)check_connection_closure(handler);
    }
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - Transport_Connector::"
                 "wait_for_connection_completion, transport [%d], "
                 "Connection timed out.\n",
                 id);
    transport = nullptr;
    return false;
  }
  ZOTLIB_TRACE(2, LM_ERROR,
               "ZOT (%P|%t) - Transport_Connector::"
               "wait_for_connection_completion, transport [%d], "
               "wait for completion failed (%d) %p\n",
               id, errno, "");
  const int closure = check_connection_closure(handler);
  transport->purge_entry();
  if (closure == 0)
    return true;
  transport = nullptr;
  return false;
}

bool ZOT_Connector::wait_for_connection_completion(
    ZOT::Profile_Transport_Resolver *r, ZOT_Transport *&winner,
    ZOT_Transport **transports, unsigned int count, ZOT_LF_Multi_Event *mev,
    QEL_Time_Value *timeout) {
  if (ZOT_debug_level > 2) {
    std::string ids;
    for (unsigned int i = 0; i < count; ++i)
      ids += std::to_string(transport_id(transports[i])) +
             (i + 1 < count ? ", " : "]\n");
    ZOTLIB_LOG(LM_DEBUG,
               "ZOT (%P|%t) - Transport_Connector::"
               "wait_for_connection_completion, waiting for connection "
               "completion on %d transports, [%C",
               static_cast<int>(count), ids.c_str());
  }
  winner = nullptr;
  bool look = !ZOT::blocked_connect(*r);
  if (ZOT::blocked_connect(*r)) {
    if (active_connect_strategy_->wait(mev, timeout) != -1) {
      if (ZOT_LF_CH_Event *const won = mev->winner())
        winner = static_cast<ZOT_Connection_Handler *>(won)->transport();
      if (winner != nullptr)
        ZOTLIB_TRACE(2, LM_DEBUG,
                     "ZOT (%P|%t) - Transport_Connector::"
                     "wait_for_connection_completion, transport "
                     "[%d]\n",
                     transport_id(winner));
    } else if (errno == ETIME) {
      look = true;
    }
  } else {
    errno = ETIME;
  }
  if (look)
    for (unsigned int i = 0; i < count && winner == nullptr; ++i)
      if (!handler_closed(transports[i]->connection_handler_i()))
        winner = transports[i];
  {
    // The caller learns why the race ended, not how the losers went.
    const QEL_Errno_Guard keep;
    cleanup_pending(winner, transports, count);
  }
  if (winner == nullptr) {
    ZOTLIB_TRACE(2, LM_ERROR,
                 "ZOT (%P|%t) - Transport_Connector::"
                 "wait_for_connection_completion, failed\n");
    return false;
  }
  if (!ZOT::blocked_connect(*r) || connected(winner))
    return true;
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - Transport_Connector::"
               "wait_for_connection_completion, no connected "
               "transport for a blocked connection, cancelling "
               "connections and reverting things\n");
  const QEL_Errno_Guard keep;
  cancel_svc_handler(winner->connection_handler_i());
  winner = nullptr;
  return false;
}

void ZOT_Connector::cleanup_pending(ZOT_Transport *&winner,
                                    ZOT_Transport **transports,
                                    unsigned int count) {
  for (unsigned int i = 0; i < count; ++i)
    if (transports[i] != winner)
      (void)check_connection_closure(transports[i]->connection_handler_i());
}

int ZOT_Connector::check_connection_closure(ZOT_Connection_Handler *handler) {
  if (handler_closed(handler))
    return -1;
  if (cancel_svc_handler(handler) == -1)
    return -1;
  if (handler_closed(handler))
    return -1;
  if (handler->state() == ZOT_LF_Event::LFS_SUCCESS)
    return 0;
  handler->close_handler(0);
  return -1;
}

ZOT::Transport_Cache_Manager *ZOT_Connector::lane_cache() const {
  return orb_core_ == nullptr ? nullptr : ZOT::lane_transport_cache(*orb_core_);
}

int ZOT_Connector::create_connect_strategy() {
  if (!active_connect_strategy_)
    active_connect_strategy_.reset(ZOT::new_connect_strategy(*orb_core_));
  return active_connect_strategy_ ? 0 : -1;
}
