#ifndef QEL_ACTIVATION_QUEUE_H
#define QEL_ACTIVATION_QUEUE_H

// Method requests passed between threads in priority order, most urgent
// first, through a multi-threaded message queue. A request travels in a
// message block whose buffer is the request itself (never freed by the
// block): the thread that takes a request out runs and deletes it.

#include "qel/Message_Queue_T.h"

class QEL_Allocator;
class QEL_Method_Request;

class QEL_Activation_Queue {
public:
  typedef QEL_Message_Queue<QEL_MT_SYNCH, QEL_System_Time_Policy> MESSAGE_QUEUE;

  // Without a queue the activation queue makes one of its own (its pointer
  // stays null with ENOMEM when that fails); a null allocator is the
  // process allocator. `db_allocator` makes the blocks' data blocks (null:
  // the default).
  explicit QEL_Activation_Queue(MESSAGE_QUEUE *new_queue = nullptr,
                                QEL_Allocator *allocator = nullptr,
                                QEL_Allocator *db_allocator = nullptr);
  virtual ~QEL_Activation_Queue();

  QEL_Activation_Queue(const QEL_Activation_Queue &) = delete;
  QEL_Activation_Queue &operator=(const QEL_Activation_Queue &) = delete;

  // Queues the request by its priority, waiting up to the (absolute)
  // time-out for room: the number of requests queued, or -1 (ENOMEM, or
  // the queue's error).
  int enqueue(QEL_Method_Request *request, QEL_Time_Value *timeout = nullptr);
  // The most urgent request, waiting up to the time-out; null with EAGAIN
  // at the time-out or ESHUTDOWN once the queue is deactivated.
  QEL_Method_Request *dequeue(QEL_Time_Value *timeout = nullptr);

  MESSAGE_QUEUE *queue() const { return queue_; }
  // Uses the caller's queue from now on (a queue of its own goes).
  void queue(MESSAGE_QUEUE *q);

private:
  MESSAGE_QUEUE *queue_;
  bool delete_queue_ = false;
  QEL_Allocator *allocator_;
  QEL_Allocator *data_block_allocator_;
};

#endif
