#ifndef QEL_POSIX_ASYNCH_CONNECT_H
#define QEL_POSIX_ASYNCH_CONNECT_H

// Asynchronous connect for the POSIX proactor. AIO has no connect: the
// socket is connected without blocking and, while the connection is in
// progress, waits for writability in the proactor's pseudo task (a private
// select reactor in its own thread); the outcome is posted to the proactor
// as a finished operation. Every outcome, set-up failures and refusals
// included, reaches handle_connect exactly once; a posted result hands its
// socket to the handler, non-blocking: clear O_NONBLOCK before using it
// with AIO reads and writes.
//
// Lock order: the pseudo task's reactor, then this operation's lock, then
// the proactor's queue. Application threads call into the reactor only
// after releasing the operation's lock.

#include <map>

#include "qel/Event_Handler.h"
#include "qel/POSIX_Asynch_IO.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

class QEL_Addr;

class QEL_POSIX_Asynch_Connect_Result
    : public QEL_POSIX_Asynch_Result,
      public virtual QEL_Asynch_Connect_Result_Impl {
public:
  QEL_POSIX_Asynch_Connect_Result(const QEL_Handler::Proxy_Ptr &handler_proxy,
                                  int connect_handle, const void *act,
                                  int event, int priority, int signal_number);
  // A result that never reached the handler closes its socket, also one
  // the proactor dropped unseen when it closed.
  ~QEL_POSIX_Asynch_Connect_Result() override;

  int connect_handle() const override { return aio_fildes; }
  void connect_handle(int handle) { aio_fildes = handle; }

  // Hands the socket over and calls handle_connect.
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;

private:
  bool delivered_ = false;
};

class QEL_POSIX_Asynch_Connect : public QEL_POSIX_Asynch_Operation,
                                 public QEL_Event_Handler,
                                 public virtual QEL_Asynch_Connect_Impl {
public:
  explicit QEL_POSIX_Asynch_Connect(QEL_POSIX_Proactor *posix_proactor);
  ~QEL_POSIX_Asynch_Connect() override;

  // Takes the proxy; no handle is needed. 0, or -1 when already open.
  int open(const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
           const void *completion_key, QEL_Proactor *proactor) override;
  // Starts a connection (on a new socket when connect_handle is -1). 0
  // whenever the outcome will reach the handler, failures included; -1
  // when nothing will (not open, logged; ENOMEM; a registration failure,
  // whose EFAULT still reaches the handler).
  int connect(int connect_handle, const QEL_Addr &remote_sap,
              const QEL_Addr &local_sap, int reuse_addr, const void *act,
              int priority, int signal_number) override;
  // Connections in progress complete with ECANCELED, their sockets open:
  // 0, or 1 when nothing was pending.
  int cancel() override;
  // Cancels as above and ends the operation: 0.
  int close();

  // -1 and a no-op: the operation serves many handles.
  int get_handle() const override { return -1; }
  void set_handle(int) override {}
  // Pseudo task upcalls: the connection finished (SO_ERROR is the
  // outcome), or the reactor dropped the handle (ECANCELED).
  int handle_output(int handle) override;
  int handle_close(int handle, unsigned long close_mask) override;

  // Sets up and starts the connection: -1 (set-up failed), 0 (in
  // progress) or 1 (finished, well or not); failures are stored in the
  // result.
  int connect_i(QEL_POSIX_Asynch_Connect_Result *result,
                const QEL_Addr &remote_sap, const QEL_Addr &local_sap,
                int reuse_addr);
  // Posts the result when open and `post_enable`: 0. Otherwise (or when
  // posting fails) closes its socket, deletes it and returns -1.
  int post_result(QEL_POSIX_Asynch_Connect_Result *result, bool post_enable);

private:
  // Takes the result pending on `handle` out of the map; null when none.
  QEL_POSIX_Asynch_Connect_Result *take(int handle);
  // Takes every pending connection out of the map and the reactor, then
  // delivers each with ECANCELED (deleted when not open): the number
  // removed, or -1 when the lock failed.
  int cancel_all();

  QEL_Thread_Mutex lock_;
  bool open_ QEL_GUARDED_BY(lock_) = false;
  std::map<int, QEL_POSIX_Asynch_Connect_Result *>
      pending_ QEL_GUARDED_BY(lock_);
};

#endif
