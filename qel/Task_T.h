#ifndef QEL_TASK_T_H
#define QEL_TASK_T_H

// A task with a message queue: the base of stream modules' tasks and of
// service handlers. The queue is the caller's when given, else the task
// makes one and deletes it with itself.

#include <atomic>
#include <cerrno>
#include <new>

#include "qel/IO_Cntl_Msg.h"
#include "qel/Message_Queue_T.h"
#include "qel/Task.h"

template <class SYNCH, class TIME_POLICY> class QEL_Module;

template <class SYNCH, class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Task : public QEL_Task_Base {
public:
  typedef QEL_Message_Queue<SYNCH, TIME_POLICY> MESSAGE_QUEUE_TYPE;
  typedef QEL_Module<SYNCH, TIME_POLICY> MODULE;

  // A queue that cannot be made leaves the task without one (ENOMEM).
  explicit QEL_Task(QEL_Thread_Manager *thr_mgr = nullptr,
                    MESSAGE_QUEUE_TYPE *mq = nullptr)
      : QEL_Task_Base(thr_mgr), msg_queue_(mq) {
    if (msg_queue_ == nullptr) {
      msg_queue_ = new (std::nothrow) MESSAGE_QUEUE_TYPE;
      if (msg_queue_ == nullptr)
        errno = ENOMEM;
      else
        delete_msg_queue_ = true;
    }
  }

  ~QEL_Task() override {
    if (delete_msg_queue_)
      delete msg_queue_;
  }

  MESSAGE_QUEUE_TYPE *msg_queue() const { return msg_queue_; }
  // Uses the caller's queue from now on; a queue the task made goes.
  void msg_queue(MESSAGE_QUEUE_TYPE *mq) {
    if (delete_msg_queue_)
      delete msg_queue_;
    delete_msg_queue_ = false;
    msg_queue_ = mq;
  }

  // The task that receives what this one passes on (null at the end of a
  // chain), and the module that holds the task (null outside one). The
  // link is read by threads passing messages while a stream is reshaped.
  QEL_Task *next() const { return next_.load(std::memory_order_acquire); }
  void next(QEL_Task *task) { next_.store(task, std::memory_order_release); }
  MODULE *module() const { return mod_; }
  void module(MODULE *mod) { mod_ = mod; }

  // Appends to the own queue, waiting up to the (absolute) time-out.
  int put_on_queue(QEL_Message_Block *mb, QEL_Time_Value *timeout = nullptr) {
    return has_queue() ? msg_queue_->enqueue_tail(mb, timeout) : -1;
  }
  // Takes the head of the own queue, waiting up to the time-out.
  int get_from_queue(QEL_Message_Block *&mb,
                     QEL_Time_Value *timeout = nullptr) {
    return has_queue() ? msg_queue_->dequeue_head(mb, timeout) : -1;
  }
  // The next task's put(); -1 at the end of a chain.
  int pass_on(QEL_Message_Block *mb, QEL_Time_Value *timeout = nullptr) {
    QEL_Task *const to = next();
    return to == nullptr ? -1 : to->put(mb, timeout);
  }
  // Releases every queued message and deactivates the own queue.
  int flush_queue() { return msg_queue_ == nullptr ? 0 : msg_queue_->close(); }
  // The other task of the same module; null outside a module.
  QEL_Task *sibling();
  // SET_LOW_WATER_MARK sets the own queue's low-water mark, any other
  // command its high-water mark.
  void set_water_mark(int command, size_t size) {
    if (msg_queue_ == nullptr)
      return;
    if (command == QEL_IO_Cntl_Msg::SET_LOW_WATER_MARK)
      msg_queue_->low_water_mark(size);
    else
      msg_queue_->high_water_mark(size);
  }

protected:
  // A task whose queue could not be made has none: ENOMEM.
  bool has_queue() const {
    if (msg_queue_ != nullptr)
      return true;
    errno = ENOMEM;
    return false;
  }

  MESSAGE_QUEUE_TYPE *msg_queue_;
  bool delete_msg_queue_ = false;
  MODULE *mod_ = nullptr;
  std::atomic<QEL_Task *> next_{nullptr};
};

// The module, whose tasks are complete by now (sibling() needs it).
#include "qel/Module_T.h"

// Made once, in the library.
extern template class QEL_Task<QEL_MT_SYNCH, QEL_System_Time_Policy>;
extern template class QEL_Task<QEL_NULL_SYNCH, QEL_System_Time_Policy>;

#endif
