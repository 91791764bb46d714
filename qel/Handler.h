#ifndef QEL_HANDLER_H
#define QEL_HANDLER_H

// The base of every completion handler of the proactor. A handler overrides
// the callbacks of the operations it starts; each runs in a thread of the
// proactor's event loop with a result that describes the finished
// operation.
//
// Operations and their pending results reach the handler through its
// proxy, which they share by reference count. The handler's destructor
// empties the proxy before anything else, so a completion that arrives
// after the handler is gone calls nothing (its result is still freed).

#include <atomic>

#include "qel/Asynch_IO.h"
#include "qel/Refcounted_Auto_Ptr.h"
#include "qel/Thread_Mutex.h"

class QEL_Proactor;
class QEL_Time_Value;

class QEL_Handler {
public:
  // The indirection every operation and result holds instead of the
  // handler itself.
  class Proxy {
  public:
    explicit Proxy(QEL_Handler *handler) : handler_(handler) {}
    // Null once the handler is gone.
    QEL_Handler *handler() const {
      return handler_.load(std::memory_order_acquire);
    }
    // Cuts the link: later completions call nothing.
    void reset() { handler_.store(nullptr, std::memory_order_release); }

  private:
    std::atomic<QEL_Handler *> handler_;
  };
  typedef QEL_Refcounted_Auto_Ptr<Proxy, QEL_Thread_Mutex> Proxy_Ptr;

  // std::bad_alloc (errno ENOMEM) when the proxy cannot be made.
  QEL_Handler();
  explicit QEL_Handler(QEL_Proactor *proactor);
  virtual ~QEL_Handler();
  QEL_Handler(const QEL_Handler &) = delete;
  QEL_Handler &operator=(const QEL_Handler &) = delete;

  // Completion callbacks; each does nothing unless overridden.
  virtual void handle_read_stream(const QEL_Asynch_Read_Stream::Result &result);
  virtual void handle_write_dgram(const QEL_Asynch_Write_Dgram::Result &result);
  virtual void handle_read_dgram(const QEL_Asynch_Read_Dgram::Result &result);
  virtual void
  handle_write_stream(const QEL_Asynch_Write_Stream::Result &result);
  virtual void handle_read_file(const QEL_Asynch_Read_File::Result &result);
  virtual void handle_write_file(const QEL_Asynch_Write_File::Result &result);
  virtual void handle_accept(const QEL_Asynch_Accept::Result &result);
  virtual void handle_connect(const QEL_Asynch_Connect::Result &result);
  virtual void
  handle_transmit_file(const QEL_Asynch_Transmit_File::Result &result);
  // A timer scheduled for this handler expired.
  virtual void handle_time_out(const QEL_Time_Value &time,
                               const void *act = nullptr);
  // A wake-up completion made for this handler was dispatched.
  virtual void handle_wakeup();

  // The handle a facade opened with the invalid handle uses (-1 at first).
  virtual int handle() const;
  virtual void handle(int handle);

  // The proactor facades opened with this handler use when the caller
  // names none (null at first).
  QEL_Proactor *proactor() const { return proactor_; }
  void proactor(QEL_Proactor *proactor) { proactor_ = proactor; }

  Proxy_Ptr &proxy() { return proxy_; }

private:
  static Proxy_Ptr make_proxy(QEL_Handler *handler);

  QEL_Proactor *proactor_;
  int handle_ = -1;
  Proxy_Ptr proxy_;
};

#endif
