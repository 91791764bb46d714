#ifndef QEL_CONNECTOR_H
#define QEL_CONNECTOR_H

// The active side of setting up a connection: make a service handler,
// connect its stream (blocking, bounded by a time-out, or without waiting
// and completed later through the reactor), then activate it. The strategy
// connector takes each step from a replaceable strategy object.
//
// A connect with QEL_Synch_Options::USE_REACTOR that cannot finish at once
// returns -1 with EWOULDBLOCK: it is pending, and ends exactly once, by
// activation (connected), close(0) (failed), the handler's handle_timeout
// (the options' time-out), cancel() (the handler left to the caller) or the
// connector's close() (the handler closed with flags 0). Any other failure
// closes the handler with flags 1 and keeps the connect's errno.

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <new>

#include "qel/Addr.h"
#include "qel/Connector_Base.h"
#include "qel/Event_Handler.h"
#include "qel/Guard_T.h"
#include "qel/INET_Addr.h"
#include "qel/Lock.h"
#include "qel/Log_Macros.h"
#include "qel/NonBlocking_Connect_Handler.h"
#include "qel/OS_Errno.h"
#include "qel/Reactor.h"
#include "qel/Service_Object.h"
#include "qel/Strategies_T.h"
#include "qel/Synch_Options.h"
#include "qel/Time_Value.h"

template <class SVC_HANDLER, class PEER_CONNECTOR,
          class PEER_ADDR = QEL_INET_Addr>
class QEL_Connector : public QEL_Connector_Base<SVC_HANDLER>,
                      public QEL_Service_Object {
public:
  typedef SVC_HANDLER handler_type;
  typedef PEER_CONNECTOR connector_type;
  typedef PEER_ADDR addr_type;
  typedef QEL_NonBlocking_Connect_Handler<SVC_HANDLER> NBCH;
  // Flags a handler's close() is given.
  enum { NORMAL_CLOSE_OPERATION = 0, CLOSE_DURING_NEW_CONNECTION = 1 };

  // `flags` with O_NONBLOCK: connected handlers are made non-blocking.
  explicit QEL_Connector(QEL_Reactor *reactor = nullptr, int flags = 0) {
    QEL_Connector::open(reactor, flags);
  }
  // Cancels and closes the connects still pending.
  ~QEL_Connector() override { QEL_Connector::close(); }

  // Forget the pending handles no connect could leave behind a reactor.
  virtual int open(QEL_Reactor *reactor, int flags = 0) {
    this->reactor(reactor);
    flags_ = flags;
    return 0;
  }

  virtual int
  connect(SVC_HANDLER *&sh, const QEL_Addr &remote,
          const QEL_Synch_Options &options = QEL_Synch_Options::defaults,
          const QEL_Addr &local = QEL_Addr::sap_any, int reuse_addr = 0,
          int flags = O_RDWR, int perms = 0) {
    return connect_i(sh, nullptr, remote, options, local, reuse_addr, flags,
                     perms);
  }
  // As above; `sh_copy` receives the handler once its stream is connected
  // or pending.
  virtual int
  connect(SVC_HANDLER *&sh, SVC_HANDLER *&sh_copy, const QEL_Addr &remote,
          const QEL_Synch_Options &options = QEL_Synch_Options::defaults,
          const QEL_Addr &local = QEL_Addr::sap_any, int reuse_addr = 0,
          int flags = O_RDWR, int perms = 0) {
    return connect_i(sh, &sh_copy, remote, options, local, reuse_addr, flags,
                     perms);
  }

  // One connect per entry; a pending one counts as done. `failed`, when
  // given, marks each entry 1 (failed) or 0. -1 when any failed.
  virtual int
  connect_n(size_t n, SVC_HANDLER *sh[], const PEER_ADDR remote_addrs[],
            char *failed = nullptr,
            const QEL_Synch_Options &options = QEL_Synch_Options::defaults) {
    int result = 0;
    for (size_t i = 0; i < n; ++i) {
      const bool bad =
          connect(sh[i], remote_addrs[i], options) == -1 &&
          !(options[QEL_Synch_Options::USE_REACTOR] && errno == EWOULDBLOCK);
      if (bad)
        result = -1;
      if (failed != nullptr)
        failed[i] = bad ? 1 : 0;
    }
    return result;
  }

  // Abandons the handler's pending connect and leaves the handler to the
  // caller: 0, or -1 when nothing of it was pending.
  virtual int cancel(SVC_HANDLER *sh) {
    QEL_Reactor *const r = this->reactor();
    if (sh == nullptr || r == nullptr)
      return -1;
    QEL_Event_Handler_var holder(r->find_handler(sh->get_handle()));
    NBCH *const nbch = dynamic_cast<NBCH *>(holder.handler());
    if (nbch == nullptr)
      return -1;
    SVC_HANDLER *detached = nullptr;
    return nbch->close(detached) ? 0 : -1;
  }

  // Cancels every pending connect and closes its handler (flags 0).
  virtual int close() {
    if (non_blocking_handles_.is_empty())
      return 0;
    QEL_Reactor *const r = this->reactor();
    if (r == nullptr)
      return -1;
    QEL_Guard<QEL_Lock> guard(r->lock());
    if (!guard.locked())
      return -1;
    int handle = -1;
    while (first_pending(handle))
      close_pending(*r, handle);
    return 0;
  }

  virtual PEER_CONNECTOR &connector() const { return connector_; }

  // A connector is not configured through service arguments, nor
  // suspended.
  int init(int, char *[]) override { return -1; }
  int fini() override { return close(); }
  int info(char **text, size_t length) const override {
    return qel_service_info("QEL_Connector\t # connector factory\n", text,
                            length);
  }
  int suspend() override { return -1; }
  int resume() override { return -1; }

  QEL_Unbounded_Set<int> &non_blocking_handles() override {
    return non_blocking_handles_;
  }

  // Completes a connect that succeeded in the reactor.
  void initialize_svc_handler(int handle, SVC_HANDLER *sh) override {
    // No reactor of this system uses event associations, so the socket has
    // nothing to reset. The handler connected on its own socket: writing
    // the same handle again would race with a `cancel` reading it.
    if (sh->get_handle() != handle)
      sh->set_handle(handle);
    PEER_ADDR remote;
    if (sh->peer().get_remote_addr(remote) != -1)
      activate_svc_handler(sh);
    else
      sh->close(NORMAL_CLOSE_OPERATION);
  }

protected:
  // Makes a handler (ENOMEM: -1, `sh` null) unless one is given, and gives
  // it the connector's reactor.
  virtual int make_svc_handler(SVC_HANDLER *&sh) {
    if (sh == nullptr) {
      sh = new (std::nothrow) SVC_HANDLER;
      if (sh == nullptr) {
        errno = ENOMEM;
        return -1;
      }
    }
    sh->reactor(this->reactor());
    return 0;
  }

  virtual int connect_svc_handler(SVC_HANDLER *&sh, const QEL_Addr &remote,
                                  const QEL_Time_Value *timeout,
                                  const QEL_Addr &local, int reuse_addr,
                                  int flags, int perms) {
    return connector_.connect(sh->peer(), remote, timeout, local, reuse_addr,
                              flags, perms);
  }
  virtual int connect_svc_handler(SVC_HANDLER *&sh, SVC_HANDLER *&sh_copy,
                                  const QEL_Addr &remote,
                                  const QEL_Time_Value *timeout,
                                  const QEL_Addr &local, int reuse_addr,
                                  int flags, int perms) {
    sh_copy = sh;
    return connector_.connect(sh->peer(), remote, timeout, local, reuse_addr,
                              flags, perms);
  }

  // Sets the stream's blocking mode from the connector's flags and opens
  // the handler with the connector as argument; a failure closes it.
  virtual int activate_svc_handler(SVC_HANDLER *sh) {
    return QEL_Concurrency_Strategy<SVC_HANDLER>::activate(flags_, sh, this);
  }

  virtual int connect_i(SVC_HANDLER *&sh, SVC_HANDLER **sh_copy,
                        const QEL_Addr &remote,
                        const QEL_Synch_Options &options, const QEL_Addr &local,
                        int reuse_addr, int flags, int perms) {
    if (make_svc_handler(sh) == -1)
      return -1;
    const bool use_reactor = options[QEL_Synch_Options::USE_REACTOR];
    const QEL_Time_Value *timeout =
        use_reactor ? &QEL_Time_Value::zero : options.time_value();
    const int result =
        sh_copy == nullptr
            ? connect_svc_handler(sh, remote, timeout, local, reuse_addr, flags,
                                  perms)
            : connect_svc_handler(sh, *sh_copy, remote, timeout, local,
                                  reuse_addr, flags, perms);
    if (result != -1)
      return activate_svc_handler(sh);
    SVC_HANDLER *const pending = sh_copy == nullptr ? sh : *sh_copy;
    if (use_reactor && errno == EWOULDBLOCK) {
      // Closes the handler itself when the connect cannot be left pending.
      if (nonblocking_connect(pending, options) == 0)
        errno = EWOULDBLOCK;
      return -1;
    }
    if (pending != nullptr) {
      const QEL_Errno_Guard keep;
      pending->close(CLOSE_DURING_NEW_CONNECTION);
    }
    return -1;
  }

  // Leaves a connect in progress to the reactor. On failure the handler is
  // closed with flags 1, errno kept (EINVAL without a reactor: the connect
  // could never complete, and reporting EWOULDBLOCK would leave the caller
  // waiting for ever).
  int nonblocking_connect(SVC_HANDLER *sh, const QEL_Synch_Options &options) {
    QEL_Reactor *const r = this->reactor();
    if (r == nullptr) {
      errno = EINVAL;
      return abandon(sh);
    }
    NBCH *const nbch = new (std::nothrow) NBCH(*this, sh, -1);
    if (nbch == nullptr) {
      errno = ENOMEM;
      return abandon(sh);
    }
    const QEL_Event_Handler_var creation_reference(nbch);
    nbch->reactor(r);
    const int handle = sh->get_handle();
    {
      QEL_Guard<QEL_Lock> guard(r->lock());
      if (!guard.locked())
        return abandon(sh);
      if (r->register_handler(handle, nbch, QEL_Event_Handler::CONNECT_MASK) ==
          -1)
        return abandon(sh);
      if (non_blocking_handles_.insert(handle) == -1)
        return unregister(*r, handle, sh);
      if (options[QEL_Synch_Options::USE_TIMEOUT]) {
        const long id =
            r->schedule_timer(nbch, options.arg(), options.timeout());
        if (id == -1)
          return unregister(*r, handle, sh);
        nbch->timer_id(id);
      }
    }
    return 0;
  }

  PEER_CONNECTOR &peer_connector() { return connector_; }
  int flags() const { return flags_; }

private:
  int abandon(SVC_HANDLER *sh) {
    const QEL_Errno_Guard keep;
    sh->close(CLOSE_DURING_NEW_CONNECTION);
    return -1;
  }
  int unregister(QEL_Reactor &r, int handle, SVC_HANDLER *sh) {
    {
      const QEL_Errno_Guard keep;
      non_blocking_handles_.remove(handle);
      r.remove_handler(handle, QEL_Event_Handler::ALL_EVENTS_MASK |
                                   QEL_Event_Handler::DONT_CALL);
    }
    return abandon(sh);
  }

  bool first_pending(int &handle) {
    typename QEL_Unbounded_Set<int>::iterator it =
        non_blocking_handles_.begin();
    int *item = nullptr;
    if (it.next(item) == 0 || item == nullptr)
      return false;
    handle = *item;
    return true;
  }

  // Under the reactor's lock: ends the pending connect on `handle`, or
  // drops a handle that no connect of this connector stands behind.
  void close_pending(QEL_Reactor &r, int handle) {
    QEL_Event_Handler_var holder(r.find_handler(handle));
    if (holder.handler() == nullptr) {
      QELIB_LOG(LM_ERROR, "%t: Connector::close h %d, no handler\n", handle);
      non_blocking_handles_.remove(handle);
      return;
    }
    NBCH *const nbch = dynamic_cast<NBCH *>(holder.handler());
    if (nbch == nullptr) {
      QELIB_LOG(LM_ERROR,
                "%t: Connector::close h %d handler %@ not a legit handler\n",
                handle, holder.handler());
      non_blocking_handles_.remove(handle);
      return;
    }
    // Whatever handler came out is closed, even when a later step of the
    // detach failed.
    SVC_HANDLER *sh = nullptr;
    (void)nbch->close(sh);
    if (sh != nullptr)
      sh->close(NORMAL_CLOSE_OPERATION);
    // Gone from the set by now, unless a step of the detach failed.
    non_blocking_handles_.remove(handle);
  }

  mutable PEER_CONNECTOR connector_;
  int flags_ = 0;
  QEL_Unbounded_Set<int> non_blocking_handles_;
};

// A connector whose three steps are strategy objects: the ones given to
// open() stay the caller's, the ones it makes itself it deletes.
template <class SVC_HANDLER, class PEER_CONNECTOR,
          class PEER_ADDR = QEL_INET_Addr>
class QEL_Strategy_Connector
    : public QEL_Connector<SVC_HANDLER, PEER_CONNECTOR, PEER_ADDR> {
public:
  typedef QEL_Connector<SVC_HANDLER, PEER_CONNECTOR, PEER_ADDR> base_type;
  typedef QEL_Creation_Strategy<SVC_HANDLER> creation_strategy_type;
  typedef QEL_Connect_Strategy<SVC_HANDLER, PEER_CONNECTOR>
      connect_strategy_type;
  typedef QEL_Concurrency_Strategy<SVC_HANDLER> concurrency_strategy_type;

  explicit QEL_Strategy_Connector(
      QEL_Reactor *reactor = nullptr,
      creation_strategy_type *creation = nullptr,
      connect_strategy_type *connect = nullptr,
      concurrency_strategy_type *concurrency = nullptr, int flags = 0)
      : base_type(reactor, flags) {
    if (QEL_Strategy_Connector::open(reactor, creation, connect, concurrency,
                                     flags) == -1)
      QELIB_LOG(LM_ERROR, "%p\n",
                "QEL_Strategy_Connector::QEL_Strategy_Connector");
  }

  ~QEL_Strategy_Connector() override { release_strategies(); }

  int open(QEL_Reactor *reactor, int flags = 0) override {
    return open(reactor, nullptr, nullptr, nullptr, flags);
  }

  // Installs the strategies given; a missing one keeps the current one or,
  // without one, gets a framework strategy that the connector owns. ENOMEM:
  // -1, that strategy left null. `flags` is not stored.
  virtual int open(QEL_Reactor *reactor, creation_strategy_type *creation,
                   connect_strategy_type *connect,
                   concurrency_strategy_type *concurrency, int) {
    this->reactor(reactor);
    if (install(creation_, own_creation_, creation,
                [reactor] {
                  return new (std::nothrow)
                      creation_strategy_type(nullptr, reactor);
                }) == -1 ||
        install(connect_, own_connect_, connect,
                [] { return new (std::nothrow) connect_strategy_type; }) ==
            -1 ||
        install(concurrency_, own_concurrency_, concurrency, [] {
          return new (std::nothrow) concurrency_strategy_type(0);
        }) == -1)
      return -1;
    return 0;
  }

  // Releases the owned strategies, then cancels and closes what is
  // pending. Connecting again needs another open().
  int close() override {
    release_strategies();
    return base_type::close();
  }

  virtual creation_strategy_type *creation_strategy() const {
    return creation_;
  }
  virtual connect_strategy_type *connect_strategy() const { return connect_; }
  virtual concurrency_strategy_type *concurrency_strategy() const {
    return concurrency_;
  }

protected:
  int make_svc_handler(SVC_HANDLER *&sh) override {
    return creation_ == nullptr ? unopened() : creation_->make_svc_handler(sh);
  }
  int connect_svc_handler(SVC_HANDLER *&sh, const QEL_Addr &remote,
                          const QEL_Time_Value *timeout, const QEL_Addr &local,
                          int reuse_addr, int flags, int perms) override {
    return connect_ == nullptr
               ? unopened()
               : connect_->connect_svc_handler(sh, remote, timeout, local,
                                               reuse_addr, flags, perms);
  }
  int connect_svc_handler(SVC_HANDLER *&sh, SVC_HANDLER *&sh_copy,
                          const QEL_Addr &remote, const QEL_Time_Value *timeout,
                          const QEL_Addr &local, int reuse_addr, int flags,
                          int perms) override {
    return connect_ == nullptr
               ? unopened()
               : connect_->connect_svc_handler(sh, sh_copy, remote, timeout,
                                               local, reuse_addr, flags, perms);
  }
  int activate_svc_handler(SVC_HANDLER *sh) override {
    if (concurrency_ == nullptr) {
      const int result = unopened();
      const QEL_Errno_Guard keep;
      sh->close(0);
      return result;
    }
    return concurrency_->activate_svc_handler(sh, this);
  }

private:
  // A closed (or never opened) connector has no strategies: EINVAL.
  static int unopened() {
    errno = EINVAL;
    return -1;
  }

  template <class S, class MAKE>
  static int install(S *&current, bool &owned, S *given, MAKE make) {
    if (given != nullptr) {
      if (owned)
        delete current;
      current = given;
      owned = false;
      return 0;
    }
    if (current != nullptr)
      return 0;
    current = make();
    if (current == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    owned = true;
    return 0;
  }

  template <class S> static void release(S *&current, bool &owned) {
    if (owned)
      delete current;
    current = nullptr;
    owned = false;
  }

  void release_strategies() {
    release(creation_, own_creation_);
    release(connect_, own_connect_);
    release(concurrency_, own_concurrency_);
  }

  creation_strategy_type *creation_ = nullptr;
  bool own_creation_ = false;
  connect_strategy_type *connect_ = nullptr;
  bool own_connect_ = false;
  concurrency_strategy_type *concurrency_ = nullptr;
  bool own_concurrency_ = false;
};

#endif // QEL_CONNECTOR_H
