#ifndef ZOT_STRATEGY_ACCEPTOR_H
#define ZOT_STRATEGY_ACCEPTOR_H

// The acceptor templates adapted to broker connections, over a connection
// handler type that makes its own transport from the ORB core:
//
// - the creation strategy makes the handler (with its transport);
// - the accept strategy frees a handler whose accept failed, with its
//   transport;
// - the concurrency strategy marks the transport as accepted, opens the
//   handler, and registers the transport with the reactor or gives it a
//   thread of its own ("-ORBConcurrency"), dropping the creation
//   reference on every path;
// - the strategy acceptor hands accept failures and its back-off timer to
//   the broker acceptor that owns it.
//
// The lane's transport cache is purged before each new connection, and the
// accepted transport is cached as idle before it is registered.

#include <cerrno>
#include <new>

#include "qel/Acceptor.h"
#include "zot/transport/Acceptor.h"
#include "zot/types/Debug.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Server_Strategy_Factory.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/transport/Thread_Per_Connection_Handler.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/transport/Transport.h"

template <class SVC_HANDLER>
class ZOT_Creation_Strategy : public QEL_Creation_Strategy<SVC_HANDLER> {
public:
  explicit ZOT_Creation_Strategy(ZOT_ORB_Core *orb_core)
      : QEL_Creation_Strategy<SVC_HANDLER>(nullptr, orb_core->reactor()),
        orb_core_(orb_core) {}

  // A handler given is kept. Otherwise one with its transport, whose
  // reactor is left to its opening; -1 with ENOMEM and `sh` null.
  int make_svc_handler(SVC_HANDLER *&sh) override {
    if (sh != nullptr)
      return 0;
    // Room for the new connection first, when the cache is full.
    ZOT_Thread_Lane_Resources *const lane = orb_core_->lane_resources();
    if (lane != nullptr && lane->transport_cache() != nullptr)
      (void)lane->transport_cache()->purge();
    sh = new (std::nothrow) SVC_HANDLER(orb_core_);
    if (sh != nullptr && sh->transport() == nullptr) {
      delete sh;
      sh = nullptr;
    }
    if (sh == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    return 0;
  }

private:
  ZOT_ORB_Core *const orb_core_;
};

template <class SVC_HANDLER, class PEER_ACCEPTOR,
          class PEER_ADDR = QEL_INET_Addr>
class ZOT_Accept_Strategy
    : public QEL_Accept_Strategy<SVC_HANDLER, PEER_ACCEPTOR, PEER_ADDR> {
public:
  explicit ZOT_Accept_Strategy(ZOT_ORB_Core *orb_core)
      : QEL_Accept_Strategy<SVC_HANDLER, PEER_ACCEPTOR, PEER_ADDR>(
            orb_core->reactor()),
        orb_core_(orb_core) {}

  // A server's clients may all connect at once: a short queue of pending
  // connections makes the kernel drop their first SYNs, and each then
  // waits a second for its retransmission.
  int open(const PEER_ADDR &local_addr, bool reuse_addr = false) override {
    return this->open_listener(local_addr, reuse_addr, qel_acceptor::backlog);
  }

  // On failure the handler is closed and its transport's creation
  // reference dropped, which frees both.
  int accept_svc_handler(SVC_HANDLER *sh) override {
    ZOT_Transport *const transport = sh->transport();
    if (QEL_Accept_Strategy<SVC_HANDLER, PEER_ACCEPTOR,
                            PEER_ADDR>::accept_svc_handler(sh) == -1) {
      const QEL_Errno_Guard keep;
      transport->remove_reference();
      return -1;
    }
    return 0;
  }

private:
  ZOT_ORB_Core *const orb_core_;
};

template <class SVC_HANDLER>
class ZOT_Concurrency_Strategy : public QEL_Concurrency_Strategy<SVC_HANDLER> {
public:
  explicit ZOT_Concurrency_Strategy(ZOT_ORB_Core *orb_core, int flags = 0)
      : QEL_Concurrency_Strategy<SVC_HANDLER>(flags), orb_core_(orb_core) {}

  int activate_svc_handler(SVC_HANDLER *sh, void *arg = nullptr) override {
    ZOT_Transport *const transport = sh->transport();
    transport->opened_as(ZOT_SERVER_ROLE);
    ZOTLIB_TRACE(6, LM_DEBUG,
                 "ZOT (%P|%t) - Concurrency_Strategy::"
                 "activate_svc_handler, opened as "
                 "ZOT_SERVER_ROLE\n");
    // Closes the handler itself when the opening fails.
    if (QEL_Concurrency_Strategy<SVC_HANDLER>::activate(this->flags_, sh,
                                                        arg) == -1) {
      transport->remove_reference();
      return -1;
    }
    if (sh->add_transport_to_cache() == -1) {
      sh->close(0);
      transport->remove_reference();
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Concurrency_Strategy::activate_svc_handler, "
                   "could not add the handler to cache\n");
      return -1;
    }
    ZOT_Server_Strategy_Factory *const factory = orb_core_->server_factory();
    const bool own_thread =
        factory != nullptr && factory->activate_server_connections() != 0;
    int result = 0;
    if (own_thread) {
      ZOT_Thread_Per_Connection_Handler *const tpch =
          new (std::nothrow) ZOT_Thread_Per_Connection_Handler(sh, orb_core_);
      if (tpch == nullptr) {
        sh->close(0);
        transport->remove_reference();
        errno = ENOMEM;
        return -1;
      }
      result = tpch->activate(factory->server_connection_thread_flags(),
                              factory->server_connection_thread_count());
      if (result == -1)
        delete tpch;
    } else {
      result = transport->register_handler();
    }
    if (result == -1) {
      const QEL_Errno_Guard keep;
      transport->purge_entry();
      sh->close(0);
      transport->remove_reference();
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Concurrency_Strategy::activate_svc_handler, "
                   "%s\n",
                   own_thread
                       ? "could not activate new connection"
                       : "could not register new connection in the reactor");
      return -1;
    }
    // The reactor or the connection's thread holds its own reference now.
    transport->remove_reference();
    return result;
  }

private:
  ZOT_ORB_Core *const orb_core_;
};

template <class SVC_HANDLER, class PEER_ACCEPTOR,
          class PEER_ADDR = QEL_INET_Addr>
class ZOT_Strategy_Acceptor
    : public QEL_Strategy_Acceptor<SVC_HANDLER, PEER_ACCEPTOR, PEER_ADDR> {
public:
  // `acceptor` owns this one.
  explicit ZOT_Strategy_Acceptor(ZOT_Acceptor *acceptor)
      : acceptor_(acceptor) {}
  ~ZOT_Strategy_Acceptor() override = default;

  // A descriptor shortage takes the listener out of the accept set for a
  // while.
  int handle_accept_error() override {
    return acceptor_->handle_accept_error(this);
  }
  // The back-off is over.
  int handle_timeout(const QEL_Time_Value &, const void *) override {
    return acceptor_->handle_expiration(this);
  }

private:
  ZOT_Acceptor *const acceptor_;
};

#endif // ZOT_STRATEGY_ACCEPTOR_H
