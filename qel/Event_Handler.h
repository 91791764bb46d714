#ifndef QEL_EVENT_HANDLER_H
#define QEL_EVENT_HANDLER_H

// The base of everything the reactors, timer queues and signal dispatchers
// call back: the upcalls with their defaults, a priority, the reactor the
// handler belongs to and an optional intrusive reference count.

#include <csignal>
#include <ucontext.h>

#include "qel/Atomic_Op.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Thread_Mutex.h"

class QEL_Reactor;
class QEL_Reactor_Timer_Interface;
class QEL_Process;
class QEL_Thread_Manager;
class QEL_Time_Value;

class QEL_Event_Handler {
public:
  // Event masks: which upcall a ready event goes to, and what handle_close
  // is told when a registration goes.
  static constexpr unsigned long NULL_MASK = 0;
  static constexpr unsigned long READ_MASK = 1;
  static constexpr unsigned long WRITE_MASK = 2;
  static constexpr unsigned long EXCEPT_MASK = 4;
  static constexpr unsigned long ACCEPT_MASK = 8;
  static constexpr unsigned long CONNECT_MASK = 16;
  static constexpr unsigned long TIMER_MASK = 32;
  static constexpr unsigned long QOS_MASK = 64;
  static constexpr unsigned long GROUP_QOS_MASK = 128;
  static constexpr unsigned long SIGNAL_MASK = 256;
  static constexpr unsigned long ALL_EVENTS_MASK = 511;
  static constexpr unsigned long RWE_MASK = 7;
  // On removal: do not call handle_close.
  static constexpr unsigned long DONT_CALL = 512;

  typedef long Reference_Count;

  class Policy {
  public:
    virtual ~Policy();
  };

  // Whether the handler's life follows its reference count (ENABLED: it
  // deletes itself at zero) or belongs to the application (DISABLED).
  class Reference_Counting_Policy : public Policy {
  public:
    enum Value { ENABLED = 0, DISABLED = 1 };

    explicit Reference_Counting_Policy(Value value) : value_(value) {}

    Value value() const { return value_; }
    void value(Value value) { value_ = value; }

  private:
    Value value_;
  };

  // Count 1, policy DISABLED.
  explicit QEL_Event_Handler(QEL_Reactor *reactor = nullptr, int priority = 0);
  virtual ~QEL_Event_Handler();

  QEL_Event_Handler(const QEL_Event_Handler &) = delete;
  QEL_Event_Handler &operator=(const QEL_Event_Handler &) = delete;

  // -1, the invalid handle, unless a derived handler owns one.
  virtual int get_handle() const;
  virtual void set_handle(int handle);

  virtual int priority() const;
  virtual void priority(int priority);

  // The upcalls: below zero removes the dispatched registration, zero keeps
  // it, above zero asks to be called again before the next wait.
  virtual int handle_input(int handle = -1);
  virtual int handle_output(int handle = -1);
  virtual int handle_exception(int handle = -1);
  virtual int handle_timeout(const QEL_Time_Value &current_time,
                             const void *act = nullptr);
  virtual int handle_exit(QEL_Process *process);
  virtual int handle_close(int handle, unsigned long close_mask);
  // Runs in signal context: inside the process's signal handler, on
  // whichever thread the signal interrupted, in the middle of whatever that
  // thread was doing (a reactor's own work included). All it may safely do
  // is set a flag (a lock-free std::atomic or a volatile std::sig_atomic_t)
  // or make async-signal-safe system calls; nothing that locks or
  // allocates: no reactor call (deactivate, notify and the registrations
  // take the token or a lock), no logging, no new. A handler registered for
  // a signal is given no reactor: reactor() is whatever the application
  // set, null by default. -1 unregisters the handler, whose handle_close
  // may then run in signal context too. QEL_Reactor's header shows how a
  // flag set here ends an event loop.
  virtual int handle_signal(int signum, siginfo_t *info = nullptr,
                            ucontext_t *context = nullptr);
  // 0: the thread-pool reactor resumes the handler after an upcall; any
  // other value: the handler resumes itself.
  virtual int resume_handler();
  virtual int handle_qos(int handle = -1);
  virtual int handle_group_qos(int handle = -1);

  virtual void reactor(QEL_Reactor *reactor);
  virtual QEL_Reactor *reactor() const;
  // The reactor, seen through its timer operations.
  virtual QEL_Reactor_Timer_Interface *reactor_timer_interface() const;

  // Both return the new count; under DISABLED both return 1 and change
  // nothing. remove_reference deletes the handler when the count reaches 0.
  virtual Reference_Count add_reference();
  virtual Reference_Count remove_reference();

  Reference_Counting_Policy &reference_counting_policy() {
    return reference_counting_policy_;
  }

  // A thread entry for a handler that reads a blocking input: calls the
  // handler's handle_input(0) until it fails, then handle_close(0,
  // READ_MASK), then wakes the handler's reactor with a notification.
  // Returns 0.
  static void *read_adapter(void *event_handler);
  // Registers `handler` with `reactor` for reading standard input; the
  // thread manager and flags are not needed on this platform.
  static int register_stdin_handler(QEL_Event_Handler *handler,
                                    QEL_Reactor *reactor,
                                    QEL_Thread_Manager *thr_mgr,
                                    long flags = THR_DETACHED);
  static int remove_stdin_handler(QEL_Reactor *reactor,
                                  QEL_Thread_Manager *thr_mgr);

private:
  QEL_Atomic_Op<QEL_Thread_Mutex, long> reference_count_;
  int priority_;
  QEL_Reactor *reactor_;
  Reference_Counting_Policy reference_counting_policy_;
};

// Holds one reference to a handler and drops it when it goes.
class QEL_Event_Handler_var {
public:
  QEL_Event_Handler_var() = default;
  // Takes over the caller's reference; adds none.
  QEL_Event_Handler_var(QEL_Event_Handler *handler) : handler_(handler) {}
  // Shares the handler: one more reference.
  QEL_Event_Handler_var(const QEL_Event_Handler_var &other);
  // Drops the reference, keeping errno as it was.
  ~QEL_Event_Handler_var();

  // Takes over the new pointer's reference and drops the old one; the
  // pointer already held changes nothing.
  QEL_Event_Handler_var &operator=(QEL_Event_Handler *handler);
  // Adds a reference to the other's handler, then drops the old one.
  QEL_Event_Handler_var &operator=(const QEL_Event_Handler_var &other);

  QEL_Event_Handler *operator->() const { return handler_; }
  QEL_Event_Handler *handler() const { return handler_; }
  // Gives the handler up without dropping its reference.
  QEL_Event_Handler *release();
  // As assignment from a pointer.
  void reset(QEL_Event_Handler *handler = nullptr);

private:
  static void drop(QEL_Event_Handler *handler);

  QEL_Event_Handler *handler_ = nullptr;
};

#endif
