#ifndef QEL_ACCEPTOR_H
#define QEL_ACCEPTOR_H

// The passive side of setting up a connection: a listening socket
// registered with a reactor for accept events; on each event a service
// handler is made, the pending connection accepted into it, and the
// handler activated. The strategy acceptor takes each step from a
// replaceable strategy object (the creation and concurrency strategies are
// those connectors use too).
//
// The listening socket is non-blocking and, with "use select" (the
// default), one event accepts every connection already pending, polling
// the listener with a zero time-out in between. A failed creation or
// activation ends the pass but keeps the acceptor registered; a failed
// accept closes the handler, and handle_accept_error decides whether the
// reactor keeps the acceptor (0) or drops it (-1).
//
// Listeners queue up to SOMAXCONN pending connections (the kernel caps
// that at net.core.somaxconn): clients that connect all at once are all
// queued, where a short queue would drop their SYNs and leave each waiting
// a second or more for its retransmission.
//
// An accept that fails for want of descriptors or memory (EMFILE, ENFILE,
// ENOBUFS, ENOMEM) leaves its connection queued, and the listener stays
// readable. Rather than be called again at once for as long as that
// lasts, the acceptor stops accepting for accept_error_delay() (5 seconds
// unless a subclass says otherwise): the listener leaves the reactor's
// accept set, stays registered, and a timer puts it back; the connection
// is then accepted, or the pause starts over. Meanwhile the reactor serves
// its other handlers, and clients keep connecting into the queue. Other
// accept errors (ECONNABORTED, say) are passed over and the next
// connection is tried at once. Closing the acceptor ends a pause.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/socket.h>

#include "qel/Accept_Pause.h"
#include "qel/Event_Handler.h"
#include "qel/INET_Addr.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/QEL.h"
#include "qel/Reactor.h"
#include "qel/Service_Object.h"
#include "qel/Strategies_T.h"
#include "qel/Time_Value.h"

class QEL_Thread_Manager;

namespace qel_acceptor {

// Flags a handler's close() is given when its accept failed.
enum { CLOSE_DURING_NEW_CONNECTION = 1 };

// The listeners' queue of pending connections: the platform's longest.
constexpr int backlog = SOMAXCONN;

// "<dotted address>:<port>" of the listener; -1 when it has none.
template <class PEER_ACCEPTOR, class PEER_ADDR>
int local_address(const PEER_ACCEPTOR &acceptor, char *buffer, size_t size) {
  PEER_ADDR addr;
  if (acceptor.get_local_addr(addr) == -1 ||
      addr.addr_to_string(buffer, size) == -1)
    return -1;
  return 0;
}

// The one-line description of an acceptor: `format` (three %s) filled
// with `first`, the listener's address and `last`. As qel_service_info.
template <class PEER_ACCEPTOR, class PEER_ADDR>
int describe(const PEER_ACCEPTOR &acceptor, const char *format,
             const char *first, const char *last, char **str, size_t length) {
  char addr[64];
  if (local_address<PEER_ACCEPTOR, PEER_ADDR>(acceptor, addr, sizeof addr) ==
      -1)
    return -1;
  char text[8192];
  std::snprintf(text, sizeof text, format, first, addr, last);
  return qel_service_info(text, str, length);
}

// Accepts the next connection into `sh`'s stream, without its address or
// a time-out; on failure the handler is closed and errno kept.
template <class SVC_HANDLER, class PEER_ACCEPTOR>
int accept_into(PEER_ACCEPTOR &acceptor, QEL_Reactor *reactor,
                SVC_HANDLER *sh) {
  const bool reset =
      reactor != nullptr && reactor->uses_event_associations() != 0;
  if (acceptor.accept(sh->peer(), nullptr, nullptr, true, reset) == -1) {
    const QEL_Errno_Guard keep;
    sh->close(CLOSE_DURING_NEW_CONNECTION);
    return -1;
  }
  return 0;
}

} // namespace qel_acceptor

template <class SVC_HANDLER, class PEER_ACCEPTOR,
          class PEER_ADDR = QEL_INET_Addr>
class QEL_Acceptor : public QEL_Service_Object {
public:
  typedef SVC_HANDLER handler_type;
  typedef PEER_ACCEPTOR acceptor_type;
  typedef PEER_ADDR addr_type;

  QEL_Acceptor() = default;
  // Closes the listener it opened.
  ~QEL_Acceptor() override { QEL_Acceptor::handle_close(); }

  QEL_Acceptor(const QEL_Acceptor &) = delete;
  QEL_Acceptor &operator=(const QEL_Acceptor &) = delete;

  // Opens the listener on `local_addr` (backlog SOMAXCONN) and registers for
  // accept events. `flags` with O_NONBLOCK: accepted connections are made
  // non-blocking. -1 with EINVAL without a reactor.
  virtual int open(const PEER_ADDR &local_addr, QEL_Reactor *reactor,
                   int flags = 0, int use_select = 1, int reuse_addr = 1) {
    flags_ = flags;
    use_select_ = use_select;
    reuse_addr_ = reuse_addr;
    peer_acceptor_addr_ = local_addr;
    if (reactor == nullptr) {
      errno = EINVAL;
      return -1;
    }
    if (peer_acceptor_.open(local_addr, reuse_addr, 0, qel_acceptor::backlog,
                            0) == -1)
      return -1;
    (void)peer_acceptor_.enable(O_NONBLOCK);
    const int result =
        reactor->register_handler(this, QEL_Event_Handler::ACCEPT_MASK);
    if (result != -1) {
      this->reactor(reactor);
    } else {
      const QEL_Errno_Guard keep;
      peer_acceptor_.close();
    }
    return result;
  }

  int get_handle() const override { return peer_acceptor_.get_handle(); }
  virtual PEER_ACCEPTOR &acceptor() const { return peer_acceptor_; }
  operator PEER_ACCEPTOR &() const { return acceptor(); }

  // Every connection already pending (with use select), one at a time.
  int handle_input(int listener) override {
    QEL_Errno_Guard keep;
    for (;;) {
      SVC_HANDLER *sh = nullptr;
      if (make_svc_handler(sh) == -1) {
        if (QEL::debug())
          QELIB_LOG(LM_DEBUG, "%p\n", "make_svc_handler");
        return 0;
      }
      if (accept_svc_handler(sh) == -1) {
        if (QEL::debug())
          QELIB_LOG(LM_DEBUG, "%p\n", "accept_svc_handler");
        const int result = handle_accept_error();
        if (result == -1)
          keep.reset(errno); // the reactor drops the acceptor: say why
        return result;
      }
      if (activate_svc_handler(sh) == -1) {
        if (QEL::debug())
          QELIB_LOG(LM_DEBUG, "%p\n", "activate_svc_handler");
        return 0;
      }
      if (use_select_ == 0) {
        return 0;
      }
      const QEL_Time_Value none(0);
      if (QEL::handle_ready(listener, &none, 1, 0, 0) != 1)
        return 0;
    }
  }

  // Leaves the reactor (ending a pause) and closes the listener. Always 0;
  // nothing a second time.
  int handle_close(
      int = -1, unsigned long = QEL_Event_Handler::ALL_EVENTS_MASK) override {
    accept_pause_.cancel();
    QEL_Reactor *const r = this->reactor();
    if (r == nullptr)
      return 0;
    (void)r->remove_handler(get_handle(), QEL_Event_Handler::ACCEPT_MASK |
                                              QEL_Event_Handler::DONT_CALL);
    if (peer_acceptor_.close() == -1)
      QELIB_LOG(LM_ERROR, "close\n");
    this->reactor(nullptr);
    return 0;
  }
  virtual int close() {
    return handle_close(-1, QEL_Event_Handler::ALL_EVENTS_MASK);
  }

  int suspend() override {
    return this->reactor() != nullptr ? this->reactor()->suspend_handler(this)
                                      : -1;
  }
  int resume() override {
    return this->reactor() != nullptr ? this->reactor()->resume_handler(this)
                                      : -1;
  }

  // An acceptor is not configured from service arguments.
  int init(int, char *[]) override { return -1; }
  int fini() override { return QEL_Acceptor::handle_close(); }
  int info(char **str, size_t length) const override {
    return qel_acceptor::describe<PEER_ACCEPTOR, PEER_ADDR>(
        acceptor(), "%s\t %s %s", "QEL_Acceptor", "# acceptor factory\n", str,
        length);
  }

  // What to do when an accept failed, errno telling why: 0 keeps the
  // acceptor registered, -1 lets the reactor drop it (with a handle_close
  // upcall). This one pauses accepting on a shortage of descriptors or
  // memory (see the top of this file), or gives the acceptor up when
  // accept_error_delay() is zero; otherwise 0. A pause the reactor refuses
  // leaves accepting as it was. errno is kept.
  virtual int handle_accept_error() {
    const QEL_Errno_Guard keep;
    if (!QEL_Accept_Pause::is_shortage(errno))
      return 0;
    const QEL_Time_Value delay = accept_error_delay();
    if (delay <= QEL_Time_Value::zero)
      return -1;
    if (accept_pause_.start(this, this->reactor(), delay) == -1 && QEL::debug())
      QELIB_LOG(LM_DEBUG, "%p\n", "cannot pause accepting");
    return 0;
  }

  int flags() const { return flags_; }
  int use_select() const { return use_select_; }
  int reuse_addr() const { return reuse_addr_; }

protected:
  // How long accepting pauses after a shortage: 5 seconds. Zero gives the
  // acceptor up instead.
  virtual QEL_Time_Value accept_error_delay() const {
    return QEL_Time_Value(5);
  }

  // The three steps of a new connection.
  virtual int make_svc_handler(SVC_HANDLER *&sh) {
    if (sh == nullptr) {
      sh = new (std::nothrow)
          SVC_HANDLER(static_cast<QEL_Thread_Manager *>(nullptr));
      if (sh == nullptr) {
        errno = ENOMEM;
        return -1;
      }
    }
    sh->reactor(this->reactor());
    return 0;
  }
  virtual int accept_svc_handler(SVC_HANDLER *sh) {
    if (this->reactor() == nullptr) {
      errno = EINVAL;
      return -1;
    }
    return qel_acceptor::accept_into(peer_acceptor_, this->reactor(), sh);
  }
  virtual int activate_svc_handler(SVC_HANDLER *sh) {
    return QEL_Concurrency_Strategy<SVC_HANDLER>::activate(flags_, sh, this);
  }

  mutable PEER_ACCEPTOR peer_acceptor_;
  PEER_ADDR peer_acceptor_addr_;
  int flags_ = 0;
  int use_select_ = 1;
  int reuse_addr_ = 1;
  QEL_Accept_Pause accept_pause_;
};

// Accepts through its own listening socket, which it closes when it goes.
template <class SVC_HANDLER, class PEER_ACCEPTOR,
          class PEER_ADDR = QEL_INET_Addr>
class QEL_Accept_Strategy {
public:
  // Without a reactor, the process-wide one.
  explicit QEL_Accept_Strategy(QEL_Reactor *reactor = nullptr)
      : reactor_(reactor != nullptr ? reactor : QEL_Reactor::instance()) {}

  // Opens the listener (backlog SOMAXCONN) and makes it non-blocking. 0 or
  // -1.
  virtual int open(const PEER_ADDR &local_addr, bool reuse_addr = false) {
    return open_listener(local_addr, reuse_addr, qel_acceptor::backlog);
  }
  virtual int get_handle() const { return peer_acceptor_.get_handle(); }
  virtual PEER_ACCEPTOR &acceptor() const { return peer_acceptor_; }
  virtual ~QEL_Accept_Strategy() { peer_acceptor_.close(); }

  // On failure the handler is closed, errno kept.
  virtual int accept_svc_handler(SVC_HANDLER *sh) {
    return qel_acceptor::accept_into(peer_acceptor_, reactor_, sh);
  }

protected:
  // Opens the listener with `backlog` pending connections and makes it
  // non-blocking. 0 or -1.
  int open_listener(const PEER_ADDR &local_addr, bool reuse_addr, int backlog) {
    reuse_addr_ = reuse_addr;
    peer_acceptor_addr_ = local_addr;
    if (peer_acceptor_.open(local_addr, reuse_addr ? 1 : 0, 0, backlog, 0) ==
        -1)
      return -1;
    return peer_acceptor_.enable(O_NONBLOCK) == -1 ? -1 : 0;
  }

  QEL_Reactor *reactor() const { return reactor_; }

  mutable PEER_ACCEPTOR peer_acceptor_;
  QEL_Reactor *reactor_;
  bool reuse_addr_ = false;
  PEER_ADDR peer_acceptor_addr_;
};

// Whether the handlers' service may be suspended and resumed: this one
// cannot (-1 from both).
template <class SVC_HANDLER> class QEL_Scheduling_Strategy {
public:
  QEL_Scheduling_Strategy() = default;
  virtual ~QEL_Scheduling_Strategy() = default;
  virtual int suspend() { return -1; }
  virtual int resume() { return -1; }
  virtual void dump() const {}
};

template <class SVC_HANDLER, class PEER_ACCEPTOR,
          class PEER_ADDR = QEL_INET_Addr>
class QEL_Strategy_Acceptor
    : public QEL_Acceptor<SVC_HANDLER, PEER_ACCEPTOR, PEER_ADDR> {
public:
  typedef QEL_Acceptor<SVC_HANDLER, PEER_ACCEPTOR, PEER_ADDR> base_type;
  typedef QEL_Creation_Strategy<SVC_HANDLER> creation_strategy_type;
  typedef QEL_Accept_Strategy<SVC_HANDLER, PEER_ACCEPTOR, PEER_ADDR>
      accept_strategy_type;
  typedef QEL_Concurrency_Strategy<SVC_HANDLER> concurrency_strategy_type;
  typedef QEL_Scheduling_Strategy<SVC_HANDLER> scheduling_strategy_type;

  QEL_Strategy_Acceptor() = default;
  ~QEL_Strategy_Acceptor() override {
    delete[] service_name_;
    delete[] service_description_;
    QEL_Strategy_Acceptor::handle_close();
  }

  // The long form with framework strategies and no names.
  int open(const PEER_ADDR &local_addr, QEL_Reactor *reactor, int = 0,
           int use_select = 1, int reuse_addr = 1) override {
    return open(local_addr, reactor, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, use_select, reuse_addr);
  }
  // Installs the strategies (null: a framework one, owned) and opens the
  // listener through the accept strategy. Strategies given stay the
  // caller's. A failure leaves what was installed for close to release.
  virtual int open(const PEER_ADDR &local_addr, QEL_Reactor *reactor,
                   creation_strategy_type *cre_s, accept_strategy_type *acc_s,
                   concurrency_strategy_type *con_s,
                   scheduling_strategy_type *sch_s,
                   const char *service_name = nullptr,
                   const char *service_description = nullptr,
                   int use_select = 1, int reuse_addr = 1) {
    if ((service_name != nullptr && service_name_ == nullptr &&
         (service_name_ = copy(service_name)) == nullptr) ||
        (service_description != nullptr && service_description_ == nullptr &&
         (service_description_ = copy(service_description)) == nullptr)) {
      errno = ENOMEM;
      return -1;
    }
    this->reactor(reactor);
    if (reactor == nullptr) {
      errno = EINVAL;
      return -1;
    }
    if (install(creation_strategy_, delete_creation_strategy_, cre_s, [] {
          return new (std::nothrow)
              creation_strategy_type(nullptr, QEL_Reactor::instance());
        }) == -1)
      return -1;
    if (install(accept_strategy_, delete_accept_strategy_, acc_s, [reactor] {
          return new (std::nothrow) accept_strategy_type(reactor);
        }) == -1)
      return -1;
    if (accept_strategy_->open(local_addr, reuse_addr != 0) == -1 ||
        accept_strategy_->acceptor().enable(O_NONBLOCK) == -1)
      return -1;
    if (install(concurrency_strategy_, delete_concurrency_strategy_, con_s, [] {
          return new (std::nothrow) concurrency_strategy_type(0);
        }) == -1)
      return -1;
    if (install(scheduling_strategy_, delete_scheduling_strategy_, sch_s, [] {
          return new (std::nothrow) scheduling_strategy_type;
        }) == -1)
      return -1;
    this->use_select_ = use_select;
    this->reuse_addr_ = reuse_addr;
    this->peer_acceptor_addr_ = local_addr;
    return reactor->register_handler(this, QEL_Event_Handler::ACCEPT_MASK);
  }

  int get_handle() const override {
    return accept_strategy_ != nullptr ? accept_strategy_->get_handle() : -1;
  }
  PEER_ACCEPTOR &acceptor() const override {
    return accept_strategy_ != nullptr ? accept_strategy_->acceptor()
                                       : this->peer_acceptor_;
  }

  // Leaves the reactor (ending a pause) and releases the strategies it
  // made; the listener belongs to the accept strategy. Always 0; nothing a
  // second time.
  int handle_close(
      int = -1, unsigned long = QEL_Event_Handler::ALL_EVENTS_MASK) override {
    this->accept_pause_.cancel();
    QEL_Reactor *const r = this->reactor();
    if (r == nullptr)
      return 0;
    const int handle = get_handle();
    release(creation_strategy_, delete_creation_strategy_);
    release(accept_strategy_, delete_accept_strategy_);
    release(concurrency_strategy_, delete_concurrency_strategy_);
    release(scheduling_strategy_, delete_scheduling_strategy_);
    (void)r->remove_handler(handle, QEL_Event_Handler::ACCEPT_MASK |
                                        QEL_Event_Handler::DONT_CALL);
    this->reactor(nullptr);
    return 0;
  }
  int fini() override { return QEL_Strategy_Acceptor::handle_close(); }
  // Ends the process-wide reactor's event loop.
  int handle_signal(int, siginfo_t * = nullptr,
                    ucontext_t * = nullptr) override {
    QEL_Reactor::instance()->deactivate(1);
    return 0;
  }

  int suspend() override {
    if (scheduling_strategy_ == nullptr ||
        scheduling_strategy_->suspend() == -1)
      return -1;
    return base_type::suspend();
  }
  int resume() override {
    if (base_type::resume() == -1)
      return -1;
    return scheduling_strategy_ != nullptr ? scheduling_strategy_->resume()
                                           : -1;
  }

  int info(char **str, size_t length) const override {
    return qel_acceptor::describe<PEER_ACCEPTOR, PEER_ADDR>(
        acceptor(), "%s\t %s #%s\n",
        service_name_ != nullptr ? service_name_ : "<unknown>",
        service_description_ != nullptr ? service_description_ : "<unknown>",
        str, length);
  }

  creation_strategy_type *creation_strategy() const {
    return creation_strategy_;
  }
  accept_strategy_type *accept_strategy() const { return accept_strategy_; }
  concurrency_strategy_type *concurrency_strategy() const {
    return concurrency_strategy_;
  }
  scheduling_strategy_type *scheduling_strategy() const {
    return scheduling_strategy_;
  }

protected:
  int make_svc_handler(SVC_HANDLER *&sh) override {
    return creation_strategy_->make_svc_handler(sh);
  }
  int accept_svc_handler(SVC_HANDLER *sh) override {
    return accept_strategy_->accept_svc_handler(sh);
  }
  int activate_svc_handler(SVC_HANDLER *sh) override {
    return concurrency_strategy_->activate_svc_handler(sh, this);
  }

private:
  static char *copy(const char *text) {
    char *const c = new (std::nothrow) char[std::strlen(text) + 1];
    if (c != nullptr)
      std::strcpy(c, text);
    return c;
  }
  template <class S, class MAKE>
  static int install(S *&slot, bool &owned, S *given, MAKE make) {
    if (given != nullptr) {
      release(slot, owned);
      slot = given;
      return 0;
    }
    if (slot != nullptr)
      return 0;
    slot = make();
    if (slot == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    owned = true;
    return 0;
  }
  template <class S> static void release(S *&slot, bool &owned) {
    if (owned)
      delete slot;
    slot = nullptr;
    owned = false;
  }

  creation_strategy_type *creation_strategy_ = nullptr;
  bool delete_creation_strategy_ = false;
  accept_strategy_type *accept_strategy_ = nullptr;
  bool delete_accept_strategy_ = false;
  concurrency_strategy_type *concurrency_strategy_ = nullptr;
  bool delete_concurrency_strategy_ = false;
  scheduling_strategy_type *scheduling_strategy_ = nullptr;
  bool delete_scheduling_strategy_ = false;
  char *service_name_ = nullptr;
  char *service_description_ = nullptr;
};

#endif // QEL_ACCEPTOR_H
