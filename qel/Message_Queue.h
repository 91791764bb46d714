#ifndef QEL_MESSAGE_QUEUE_H
#define QEL_MESSAGE_QUEUE_H

// The interface of every message queue: message blocks pass between
// threads in priority order, producers wait above a high-water mark of
// bytes, consumers on an empty queue, and deactivating or pulsing the queue
// releases every waiter.

#include <atomic>
#include <cstddef>

class QEL_Message_Block;
class QEL_Notification_Strategy;
class QEL_Time_Value;

class QEL_Message_Queue_Base {
public:
  // Queue states.
  enum { ACTIVATED = 1, DEACTIVATED = 2, PULSED = 3 };

  // Default water marks, in bytes.
  static constexpr size_t DEFAULT_HWM = 16384;
  static constexpr size_t DEFAULT_LWM = 16384;

  QEL_Message_Queue_Base() = default;
  QEL_Message_Queue_Base(const QEL_Message_Queue_Base &) = delete;
  QEL_Message_Queue_Base &operator=(const QEL_Message_Queue_Base &) = delete;

  // Deactivates the queue and releases its messages: their number.
  virtual int close() = 0;
  virtual ~QEL_Message_Queue_Base();

  // Time-outs are absolute; null waits without limit. Enqueues and dequeues
  // return the number of messages queued afterwards, or -1 with errno:
  // ESHUTDOWN (deactivated, or woken by a deactivation or a pulse) or EAGAIN
  // (time-out).
  virtual int peek_dequeue_head(QEL_Message_Block *&first_item,
                                QEL_Time_Value *timeout = nullptr) = 0;
  virtual int enqueue_tail(QEL_Message_Block *new_item,
                           QEL_Time_Value *timeout = nullptr) = 0;
  virtual int enqueue(QEL_Message_Block *new_item,
                      QEL_Time_Value *timeout = nullptr) = 0;
  virtual int dequeue_head(QEL_Message_Block *&first_item,
                           QEL_Time_Value *timeout = nullptr) = 0;
  virtual int dequeue(QEL_Message_Block *&first_item,
                      QEL_Time_Value *timeout = nullptr) = 0;

  virtual bool is_full() = 0;
  virtual bool is_empty() = 0;
  // Bytes (the buffers' sizes), lengths (the data) and messages queued.
  virtual size_t message_bytes() = 0;
  virtual size_t message_length() = 0;
  virtual size_t message_count() = 0;
  virtual void message_bytes(size_t new_size) = 0;
  virtual void message_length(size_t new_length) = 0;

  // Each returns the previous state.
  virtual int deactivate() = 0;
  virtual int activate() = 0;
  virtual int pulse() = 0;
  // Read without the lock.
  virtual int state() { return state_.load(std::memory_order_relaxed); }
  virtual bool deactivated() = 0;

  virtual QEL_Notification_Strategy *notification_strategy() = 0;
  virtual void notification_strategy(QEL_Notification_Strategy *s) = 0;

  virtual void dump() const = 0;

protected:
  // Changed under the queue's lock; atomic for the readers without it.
  std::atomic<int> state_{ACTIVATED};
};

#endif
