#ifndef QEL_POSIX_ASYNCH_ACCEPT_H
#define QEL_POSIX_ASYNCH_ACCEPT_H

// Asynchronous accept for the POSIX proactor. AIO has no accept: the
// listen socket waits for readiness in the proactor's pseudo task (a
// private select reactor in its own thread), which accepts one connection
// per pending request and posts the result to the proactor as a finished
// operation. The listen handle is suspended exactly while nothing is
// pending, so a connection is never taken without a request for it.
//
// Lock order: the pseudo task's reactor, then this operation's lock, then
// the proactor's queue. Application threads call into the reactor only
// after releasing the operation's lock.

#include <cstddef>
#include <deque>

#include "qel/Event_Handler.h"
#include "qel/POSIX_Asynch_IO.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

class QEL_POSIX_Asynch_Accept_Result
    : public QEL_POSIX_Asynch_Result,
      public virtual QEL_Asynch_Accept_Result_Impl {
public:
  QEL_POSIX_Asynch_Accept_Result(const QEL_Handler::Proxy_Ptr &handler_proxy,
                                 int listen_handle, int accept_handle,
                                 QEL_Message_Block &block, size_t bytes_to_read,
                                 const void *act, int event, int priority,
                                 int signal_number);
  // A result that never reached the handler closes the connection it
  // accepted, also one the proactor dropped unseen when it closed.
  ~QEL_POSIX_Asynch_Accept_Result() override;

  size_t bytes_to_read() const override { return aio_nbytes; }
  QEL_Message_Block &message_block() const override { return block_; }
  int listen_handle() const override { return listen_handle_; }
  int accept_handle() const override { return aio_fildes; }
  void accept_handle(int handle) { aio_fildes = handle; }
  // Takes the new connection (-1 when the accept failed) in place of the
  // caller's handle; the result owns it until it is delivered.
  void accepted(int handle) {
    aio_fildes = handle;
    accepted_ = handle != -1;
  }

  // Hands the connection over, moves the block's write pointer by the
  // bytes transferred (always 0: nothing is read from the connection) and
  // calls handle_accept.
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;

private:
  QEL_Message_Block &block_;
  int listen_handle_;
  bool accepted_ = false;
  bool delivered_ = false;
};

class QEL_POSIX_Asynch_Accept : public QEL_POSIX_Asynch_Operation,
                                public QEL_Event_Handler,
                                public virtual QEL_Asynch_Accept_Impl {
public:
  explicit QEL_POSIX_Asynch_Accept(QEL_POSIX_Proactor *posix_proactor);
  // Closes the listen socket (this operation owns it from open on).
  ~QEL_POSIX_Asynch_Accept() override;

  // Takes the listen socket and registers it, suspended: 0, or -1 (also
  // when already open, logged).
  int open(const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
           const void *completion_key, QEL_Proactor *proactor) override;
  // Queues a request for the next connection: 0, or -1 (not open, logged;
  // ENOBUFS when bytes_to_read + 32 exceed the block's space; ENOMEM).
  // Nothing is read from the connection; the address family is ignored.
  int accept(QEL_Message_Block &block, size_t bytes_to_read, int accept_handle,
             const void *act, int priority, int signal_number,
             int address_family) override;
  // Pending requests complete with ECANCELED and accept handle -1. Open:
  // 0. Never opened: 1 when nothing was pending, else 0.
  int cancel() override;
  // Cancels as above, unregisters and closes the listen socket: 0.
  int close();

  int get_handle() const override { return handle_; }
  void set_handle(int handle) override { handle_ = handle; }
  // Pseudo task upcalls. handle_input takes one connection for the oldest
  // request; with none pending the connection is closed at once.
  int handle_input(int handle = -1) override;
  // The pseudo task's reactor dropped the handle: pending requests go
  // without notice, the operation counts as closed; the socket stays ours.
  int handle_close(int handle, unsigned long close_mask) override;

private:
  // Empties the queue: posts ECANCELED results when `notify`, else deletes
  // them. The number removed.
  size_t cancel_uncompleted(bool notify) QEL_REQUIRES(lock_);
  // Whether open; logs the refusal of an accept when not.
  bool is_open();
  // Queues a request while open (else deletes it): the number now
  // pending, or -1.
  int enqueue(QEL_POSIX_Asynch_Accept_Result *result);
  // Takes the oldest request, suspending the listen handle when it was the
  // last; null when nothing was pending.
  QEL_POSIX_Asynch_Accept_Result *next_request();

  QEL_Thread_Mutex lock_;
  bool open_ QEL_GUARDED_BY(lock_) = false;
  std::deque<QEL_POSIX_Asynch_Accept_Result *> pending_ QEL_GUARDED_BY(lock_);
};

#endif
