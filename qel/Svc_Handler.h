#ifndef QEL_SVC_HANDLER_H
#define QEL_SVC_HANDLER_H

// The base of a connection's service: a task that owns the connection's
// stream and is the reactor's event handler for it. Acceptors and
// connectors make, connect and activate these.
//
// A handler made with `new` knows it lives on the heap (the class's own
// allocation marks it through the per-thread QEL_Dynamic flag, which the
// constructor reads and clears); only such a handler deletes itself when
// it is closed without reference counting. One made on the stack or as a
// member never does.

#include <cstddef>
#include <new>

#include "qel/Connection_Recycling_Strategy.h"
#include "qel/Dynamic.h"
#include "qel/Event_Handler.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/Reactor.h"
#include "qel/Recyclable.h"
#include "qel/Task_T.h"

template <class PEER_STREAM, class SYNCH_TRAITS>
class QEL_Svc_Handler : public QEL_Task<SYNCH_TRAITS> {
public:
  typedef PEER_STREAM stream_type;
  typedef QEL_Task<SYNCH_TRAITS> task_type;
  typedef typename task_type::MESSAGE_QUEUE_TYPE message_queue_type;

  explicit QEL_Svc_Handler(QEL_Thread_Manager *thr_mgr = nullptr,
                           message_queue_type *mq = nullptr,
                           QEL_Reactor *reactor = nullptr)
      : task_type(thr_mgr, mq) {
    this->reactor(reactor);
    QEL_Dynamic *const marker = QEL_Dynamic::instance();
    if (marker != nullptr && marker->is_dynamic()) {
      dynamic_ = true;
      marker->reset();
    }
  }

  ~QEL_Svc_Handler() override {
    if (!closing_) {
      closing_ = true;
      shutdown();
    }
  }

  // The allocation that marks a handler as made on the heap. A failed
  // allocation clears the mark again, so that the next handler this thread
  // builds on the stack is not taken for a heap one.
  static void *operator new(size_t n) {
    mark_dynamic(true);
    try {
      return ::operator new(n);
    } catch (...) {
      mark_dynamic(false);
      throw;
    }
  }
  static void *operator new(size_t n, const std::nothrow_t &) noexcept {
    mark_dynamic(true);
    void *const storage = ::operator new(n, std::nothrow);
    if (storage == nullptr)
      mark_dynamic(false);
    return storage;
  }
  static void operator delete(void *p) noexcept { ::operator delete(p); }
  static void operator delete(void *p, const std::nothrow_t &) noexcept {
    ::operator delete(p);
  }

  int get_handle() const override { return peer_.get_handle(); }
  void set_handle(int handle) override { peer_.set_handle(handle); }

  stream_type &peer() { return peer_; }
  const stream_type &peer() const { return peer_; }

  // Registers for input with the handler's reactor, when it has one.
  int open(void * = nullptr) override {
    QEL_Reactor *const r = this->reactor();
    if (r != nullptr &&
        r->register_handler(this, QEL_Event_Handler::READ_MASK) == -1) {
      QELIB_LOG(LM_ERROR, "%p\n", "unable to register client handler");
      return -1;
    }
    return 0;
  }

  int close(unsigned long = 0) override {
    return this->handle_close(-1, QEL_Event_Handler::ALL_EVENTS_MASK);
  }

  int handle_timeout(const QEL_Time_Value &, const void * = nullptr) override {
    return this->handle_close(-1, QEL_Event_Handler::ALL_EVENTS_MASK);
  }

  // Without reference counting the handler ends here; with it, the last
  // reference does.
  int handle_close(int, unsigned long) override {
    if (this->reference_counting_policy().value() ==
        QEL_Event_Handler::Reference_Counting_Policy::DISABLED)
      destroy();
    return 0;
  }

  // Deletes a heap handler that no module holds and that is not already
  // going.
  virtual void destroy() {
    if (this->module() == nullptr && dynamic_ && !closing_)
      delete_self();
  }

  // Hands the connection back to its cache, or closes it without one.
  virtual int idle(unsigned long flags = 0) {
    if (recycler_ != nullptr)
      return recycler_->cache(recycling_act_);
    return this->close(flags);
  }

  virtual QEL_Recyclable_State recycle_state() const {
    if (recycler_ != nullptr)
      return recycler_->recycle_state(recycling_act_);
    return QEL_RECYCLABLE_UNKNOWN;
  }
  virtual int recycle_state(QEL_Recyclable_State new_state) {
    if (recycler_ != nullptr)
      return recycler_->recycle_state(recycling_act_, new_state);
    return 0;
  }
  virtual void cleanup_hint(void **act_holder = nullptr) {
    if (recycler_ != nullptr)
      recycler_->cleanup_hint(recycling_act_, act_holder);
  }

  virtual void recycler(QEL_Connection_Recycling_Strategy *recycler,
                        const void *recycling_act) {
    recycler_ = recycler;
    recycling_act_ = recycling_act;
  }
  virtual QEL_Connection_Recycling_Strategy *recycler() const {
    return recycler_;
  }
  virtual const void *recycling_act() const { return recycling_act_; }
  virtual int recycle(void * = nullptr) { return 0; }

  // A service handler is not configured as a service.
  int init(int, char *[]) override { return -1; }
  int fini() override { return -1; }
  int info(char **, size_t) const override { return -1; }

  bool dynamic() const { return dynamic_; }
  bool closing() const { return closing_; }

protected:
  // Leaves the reactor (timers without close upcalls, then the
  // registration), tells the recycler and closes the stream.
  void shutdown() {
    QEL_Reactor *const r = this->reactor();
    if (r != nullptr) {
      r->cancel_timer(this, 1);
      if (peer_.get_handle() != -1)
        r->remove_handler(this, QEL_Event_Handler::ALL_EVENTS_MASK |
                                    QEL_Event_Handler::DONT_CALL);
    }
    if (recycler_ != nullptr)
      recycler_->purge(recycling_act_);
    peer_.close();
  }

  void closing(bool c) { closing_ = c; }

private:
  // Kept out of line: a compiler that inlines close() of a handler on the
  // stack would otherwise warn about a delete the dynamic flag rules out.
  [[gnu::noinline]] void delete_self() { delete this; }

  static void mark_dynamic(bool on) {
    QEL_Dynamic *const marker = QEL_Dynamic::instance();
    if (marker == nullptr)
      return;
    if (on)
      marker->set();
    else
      marker->reset();
  }

  stream_type peer_;
  bool dynamic_ = false;
  bool closing_ = false;
  QEL_Connection_Recycling_Strategy *recycler_ = nullptr;
  const void *recycling_act_ = nullptr;
};

// The instance every connection of the system uses, made once in the
// library.
#include "qel/SOCK_Stream.h"
#include "qel/Synch_Traits.h"
extern template class QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH>;

#endif // QEL_SVC_HANDLER_H
