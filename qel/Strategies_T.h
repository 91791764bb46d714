#ifndef QEL_STRATEGIES_T_H
#define QEL_STRATEGIES_T_H

// The replaceable steps of setting up a connection, shared by acceptors and
// connectors: making the service handler, connecting its stream (active
// side), and activating it.

#include <cerrno>
#include <fcntl.h>
#include <new>

#include "qel/Addr.h"
#include "qel/OS_Errno.h"
#include "qel/Reactor.h"

class QEL_Thread_Manager;
class QEL_Time_Value;

// Makes a handler on the heap, with the strategy's thread manager, and
// gives it the strategy's reactor.
template <class SVC_HANDLER> class QEL_Creation_Strategy {
public:
  explicit QEL_Creation_Strategy(QEL_Thread_Manager *thr_mgr = nullptr,
                                 QEL_Reactor *reactor = nullptr)
      : thr_mgr_(thr_mgr), reactor_(reactor) {}
  virtual ~QEL_Creation_Strategy() = default;

  // A handler already given is kept. 0, or -1 with ENOMEM and `sh` null.
  virtual int make_svc_handler(SVC_HANDLER *&sh) {
    if (sh == nullptr) {
      sh = new (std::nothrow) SVC_HANDLER(thr_mgr_);
      if (sh == nullptr) {
        errno = ENOMEM;
        return -1;
      }
    }
    sh->reactor(reactor_);
    return 0;
  }

  QEL_Thread_Manager *thr_mgr() const { return thr_mgr_; }
  QEL_Reactor *reactor() const { return reactor_; }

protected:
  QEL_Thread_Manager *thr_mgr_;
  QEL_Reactor *reactor_;
};

// Activates a handler in the calling thread: sets the stream's blocking
// mode from the flags (O_NONBLOCK: non-blocking) and opens the handler.
template <class SVC_HANDLER> class QEL_Concurrency_Strategy {
public:
  explicit QEL_Concurrency_Strategy(int flags = 0) : flags_(flags) {}
  virtual ~QEL_Concurrency_Strategy() = default;

  virtual int activate_svc_handler(SVC_HANDLER *sh, void *arg = nullptr) {
    return activate(flags_, sh, arg);
  }

  int flags() const { return flags_; }

  // The activation step itself, which connectors and acceptors also take
  // without a strategy: on failure the handler is closed (flags 0), with
  // errno kept from the failure, and the result is -1.
  static int activate(int flags, SVC_HANDLER *sh, void *arg) {
    const int mode = (flags & O_NONBLOCK) != 0 ? sh->peer().enable(O_NONBLOCK)
                                               : sh->peer().disable(O_NONBLOCK);
    if (mode == -1 || sh->open(arg) == -1) {
      const QEL_Errno_Guard keep;
      sh->close(0);
      return -1;
    }
    return 0;
  }

protected:
  int flags_;
};

// Connects a handler's stream through the strategy's own active socket.
template <class SVC_HANDLER, class PEER_CONNECTOR> class QEL_Connect_Strategy {
public:
  QEL_Connect_Strategy() = default;

  virtual PEER_CONNECTOR &connector() const { return connector_; }
  virtual ~QEL_Connect_Strategy() = default;

  // A null time-out blocks, a zero one does not wait (EWOULDBLOCK while in
  // progress), any other bounds the connect.
  virtual int connect_svc_handler(SVC_HANDLER *&sh, const QEL_Addr &remote,
                                  const QEL_Time_Value *timeout,
                                  const QEL_Addr &local, int reuse_addr,
                                  int flags, int perms) {
    return connector_.connect(sh->peer(), remote, timeout, local,
                              reuse_addr != 0, flags, perms);
  }
  // As above, and stores the handler into `sh_copy` afterwards.
  virtual int connect_svc_handler(SVC_HANDLER *&sh, SVC_HANDLER *&sh_copy,
                                  const QEL_Addr &remote,
                                  const QEL_Time_Value *timeout,
                                  const QEL_Addr &local, int reuse_addr,
                                  int flags, int perms) {
    const int result = connector_.connect(sh->peer(), remote, timeout, local,
                                          reuse_addr != 0, flags, perms);
    sh_copy = sh;
    return result;
  }

private:
  // The active socket object keeps no state; connect() is const.
  mutable PEER_CONNECTOR connector_;
};

#endif // QEL_STRATEGIES_T_H
