#ifndef QEL_NOTIFICATION_QUEUE_H
#define QEL_NOTIFICATION_QUEUE_H

// The notifications that wait for a reactor's event loop, and the record
// that wakes the loop through its notify pipe.

#include <cstddef>
#include <cstdint>

#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Unbounded_Queue.h"

class QEL_Event_Handler;

// One notification: the handler to call (null for a bare wake-up) and the
// upcall to make. It is also what goes through the notify pipe, in host
// layout; the record never leaves the process and only its arrival counts.
class QEL_Notification_Buffer {
public:
  QEL_Notification_Buffer() = default;
  QEL_Notification_Buffer(QEL_Event_Handler *eh, unsigned long mask)
      : eh_(eh), mask_(mask) {}

  QEL_Event_Handler *eh_ = nullptr;
  unsigned long mask_ = 0;
};

// A FIFO of notifications. Nodes come in blocks of BLOCK_SIZE allocated
// together and are recycled through a free list, so a steady flow of
// notifications allocates nothing; blocks go back only at reset(). A
// pending node's handler carries one reference, which the queue gives back
// when the node is purged or reset and hands to whoever pops it.
class QEL_Notification_Queue {
public:
  static constexpr size_t BLOCK_SIZE = 1024;

  // Names one push, so that a failed notification can take back exactly
  // what it queued; never 0.
  typedef uint64_t Ticket;

  QEL_Notification_Queue() = default;
  // reset(): drops the references of pending notifications.
  ~QEL_Notification_Queue();

  QEL_Notification_Queue(const QEL_Notification_Queue &) = delete;
  QEL_Notification_Queue &operator=(const QEL_Notification_Queue &) = delete;

  // Allocates a first block unless free nodes exist: 0, or -1 (ENOMEM).
  int open();
  // Drops the reference of every pending notification, frees every block
  // and empties both lists. Takes no lock: for when nobody else uses the
  // queue.
  void reset() QEL_NO_THREAD_SAFETY_ANALYSIS;

  // Queues `buffer` last: 1 when the queue was empty before, 0 when not,
  // -1 when no node could be had (ENOMEM) or the lock failed. The ticket of
  // the new notification goes to `ticket` when given.
  int push_new_notification(const QEL_Notification_Buffer &buffer,
                            Ticket *ticket = nullptr);
  // Takes the oldest notification into `current`: 1, with `more` telling
  // whether others wait and `next` holding the new oldest when they do; 0
  // when nothing is pending; -1 when the lock failed.
  int pop_next_notification(QEL_Notification_Buffer &current, bool &more,
                            QEL_Notification_Buffer &next);
  // Notifications of `handler` (of every handler when null; bare wake-ups
  // are never touched) lose the bits of `mask`; those left with no bits
  // go, their references dropped. The number gone, or -1.
  int purge_pending_notifications(QEL_Event_Handler *handler,
                                  unsigned long mask);
  // Takes the notification with `ticket` out if it is still pending: 1,
  // its handler (with the queue's reference, now the caller's) in
  // `handler`; 0 when it is gone already (dispatched or purged); -1 when
  // the lock failed. `more` tells whether other notifications wait.
  int withdraw_notification(Ticket ticket, QEL_Event_Handler *&handler,
                            bool &more);
  // With the lock held: one more block of free nodes. 0, or -1 (ENOMEM).
  int allocate_more_buffers() QEL_REQUIRES(notify_queue_lock_);

  void dump() const {}

private:
  struct Node {
    Node *prev_ = nullptr;
    Node *next_ = nullptr;
    QEL_Notification_Buffer buffer_;
    Ticket ticket_ = 0;
  };

  // A doubly linked list through the nodes' own links.
  struct List {
    Node *head_ = nullptr;
    Node *tail_ = nullptr;

    bool is_empty() const { return head_ == nullptr; }
    void push_front(Node *node);
    void push_back(Node *node);
    void unlink(Node *node);
    Node *pop_front();
  };

  // With the lock released: drops the references of the nodes chained
  // through next_ from `purged`, then gives them back to the free list.
  void release_purged(Node *purged);

  QEL_Thread_Mutex notify_queue_lock_;
  QEL_Unbounded_Queue<Node *> alloc_queue_ QEL_GUARDED_BY(notify_queue_lock_);
  List notify_queue_ QEL_GUARDED_BY(notify_queue_lock_);
  List free_queue_ QEL_GUARDED_BY(notify_queue_lock_);
  Ticket last_ticket_ QEL_GUARDED_BY(notify_queue_lock_) = 0;
};

#endif
