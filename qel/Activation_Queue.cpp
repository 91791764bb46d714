/*
 * Carries method requests between threads by wrapping each one's pointer in a message block.
 * enqueue() builds the block in memory from allocator_ and queues it by the request's priority;
 * dequeue() takes the pointer back out and releases the block. Both work on queue_, which is
 * deleted here only while delete_queue_ is set.
 */
#include "qel/Activation_Queue.h"

#include <cerrno>
#include <new>

#include "qel/Allocator.h"
#include "qel/Method_Request.h"
#include "qel/OS_Errno.h"

QEL_Activation_Queue::QEL_Activation_Queue(MESSAGE_QUEUE *new_queue,
                                           QEL_Allocator *allocator,
                                           QEL_Allocator *db_allocator)
    : queue_(new_queue),
      allocator_(allocator != nullptr ? allocator : QEL_Allocator::instance()),
      data_block_allocator_(db_allocator) {
  if (queue_ != nullptr)
    return;
  queue_ = new (std::nothrow) MESSAGE_QUEUE;
  if (queue_ == nullptr)
    errno = ENOMEM;
  else
    delete_queue_ = true;
}

QEL_Activation_Queue::~QEL_Activation_Queue() {
  if (delete_queue_)
    delete queue_;
}

void QEL_Activation_Queue::queue(MESSAGE_QUEUE *q) {
  if (delete_queue_)
    delete queue_;
  // Cleared so that the destructor leaves the caller's queue alone.
  delete_queue_ = false;
  queue_ = q;
}

int QEL_Activation_Queue::enqueue(QEL_Method_Request *request,
                                  QEL_Time_Value *timeout) {
  if (queue_ == nullptr || request == nullptr) {
    errno = queue_ == nullptr ? ENOMEM : EINVAL;
    return -1;
  }
  void *memory = allocator_->malloc(sizeof(QEL_Message_Block));
  if (memory == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // The block wraps the request (so never frees it) and goes back to the
  // allocator it came from when released.
  QEL_Message_Block *mb = new (memory) QEL_Message_Block(
      sizeof(QEL_Method_Request), QEL_Message_Block::MSG_DATA, nullptr,
      reinterpret_cast<const char *>(request), nullptr, nullptr,
      request->priority(), QEL_Time_Value::zero, QEL_Time_Value::max_time,
      data_block_allocator_, allocator_);
  // The constructor returns no status, so a base other than the request is taken as a failed
  // allocation; queued anyway, the block would make dequeue() return a wrong pointer.
  if (mb->base() != reinterpret_cast<char *>(request)) {
    mb->release();
    errno = ENOMEM;
    return -1;
  }
  const int result = queue_->enqueue_prio(mb, timeout);
  if (result == -1) {
    // Keeps the queue's errno for the caller while the block is released.
    QEL_Errno_Guard keep;
    mb->release();
  }
  return result;
}

QEL_Method_Request *QEL_Activation_Queue::dequeue(QEL_Time_Value *timeout) {
  if (queue_ == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  QEL_Message_Block *mb = nullptr;
  if (queue_->dequeue_head(mb, timeout) == -1)
    return nullptr;
  QEL_Method_Request *request =
      reinterpret_cast<QEL_Method_Request *>(mb->base());
  // Only the wrapper goes; the request stays valid for the caller.
  mb->release();
  return request;
}
