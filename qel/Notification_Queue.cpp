/*
 * Keeps notifications in arrival order on a doubly linked list whose nodes are drawn from a free
 * list. push_new_notification() moves a free node to the tail of the pending list; popping,
 * purging or withdrawing sends it back. Both lists share one mutex, which purging lets go before
 * it drops handler references. Blocks are owned through alloc_queue_ alone, so the lists may point
 * into them until reset() deletes them.
 */
#include "qel/Notification_Queue.h"

#include <cerrno>
#include <new>

#include "qel/Event_Handler.h"
#include "qel/Guard_T.h"

void QEL_Notification_Queue::List::push_front(Node *node) {
  node->prev_ = nullptr;
  node->next_ = head_;
  if (head_ != nullptr)
    head_->prev_ = node;
  else
    tail_ = node;
  head_ = node;
}

void QEL_Notification_Queue::List::push_back(Node *node) {
  node->next_ = nullptr;
  node->prev_ = tail_;
  if (tail_ != nullptr)
    tail_->next_ = node;
  else
    head_ = node;
  tail_ = node;
}

// The node must be in this very list: a null prev_ is taken to mean it is the head, so a node from
// elsewhere would overwrite head_ or tail_. Unlinking a sole node sets both to null.
void QEL_Notification_Queue::List::unlink(Node *node) {
  if (node->prev_ != nullptr)
    node->prev_->next_ = node->next_;
  else
    head_ = node->next_;
  if (node->next_ != nullptr)
    node->next_->prev_ = node->prev_;
  else
    tail_ = node->prev_;
  node->prev_ = node->next_ = nullptr;
}

QEL_Notification_Queue::Node *QEL_Notification_Queue::List::pop_front() {
  Node *node = head_;
  if (node != nullptr)
    unlink(node);
  return node;
}

QEL_Notification_Queue::~QEL_Notification_Queue() {
  reset();
}

int QEL_Notification_Queue::open() {
  QEL_Guard<QEL_Thread_Mutex> guard(notify_queue_lock_);
  if (!guard.locked())
    return -1;
  return free_queue_.is_empty() ? allocate_more_buffers() : 0;
}

void QEL_Notification_Queue::reset() {
  // The pending list is detached first: a handler that goes with its last
  // reference may purge from its destructor, and must find nothing.
  Node *node = notify_queue_.head_;
  notify_queue_ = List();
  while (node != nullptr) {
    Node *const following = node->next_;
    if (node->buffer_.eh_ != nullptr)
      node->buffer_.eh_->remove_reference();
    node = following;
  }
  free_queue_ = List();
  Node *block = nullptr;
  while (alloc_queue_.dequeue_head(block) == 0)
    delete[] block;
}

int QEL_Notification_Queue::allocate_more_buffers() {
  Node *block = new (std::nothrow) Node[BLOCK_SIZE];
  if (block == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // Only alloc_queue_ remembers where a block starts, so one it refuses is deleted here or it
  // would leak.
  if (alloc_queue_.enqueue_head(block) == -1) {
    delete[] block;
    errno = ENOMEM;
    return -1;
  }
  for (size_t i = 0; i < BLOCK_SIZE; ++i)
    free_queue_.push_front(&block[i]);
  return 0;
}

// Copies the buffer without adding a reference, so the caller must already hold the one that
// travels with the notification; on -1 it stays with the caller.
int QEL_Notification_Queue::push_new_notification(
    const QEL_Notification_Buffer &buffer, Ticket *ticket) {
  QEL_Guard<QEL_Thread_Mutex> guard(notify_queue_lock_);
  if (!guard.locked())
    return -1;
  // Read before the node is linked: pushing A then B gives 1 then 0, and 1 again once both have
  // been popped.
  const bool was_empty = notify_queue_.is_empty();
  if (free_queue_.is_empty() && allocate_more_buffers() == -1)
    return -1;
  Node *node = free_queue_.pop_front();
  node->buffer_ = buffer;
  node->ticket_ = ++last_ticket_;
  notify_queue_.push_back(node);
  if (ticket != nullptr)
    *ticket = node->ticket_;
  return was_empty ? 1 : 0;
}

int QEL_Notification_Queue::pop_next_notification(
    QEL_Notification_Buffer &current, bool &more,
    QEL_Notification_Buffer &next) {
  more = false;
  QEL_Guard<QEL_Thread_Mutex> guard(notify_queue_lock_);
  if (!guard.locked())
    return -1;
  Node *node = notify_queue_.pop_front();
  if (node == nullptr)
    return 0;
  current = node->buffer_;
  free_queue_.push_front(node);
  if (!notify_queue_.is_empty()) {
    more = true;
    // A look ahead only: the entry and its reference stay with the queue, so another thread may
    // take or purge it once the lock is gone.
    next = notify_queue_.head_->buffer_;
  }
  return 1;
}

int QEL_Notification_Queue::purge_pending_notifications(
    QEL_Event_Handler *handler, unsigned long mask) {
  Node *purged = nullptr;
  int count = 0;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(notify_queue_lock_);
    if (!guard.locked())
      return -1;
    Node *node = notify_queue_.head_;
    while (node != nullptr) {
      Node *const following = node->next_;
      QEL_Notification_Buffer &b = node->buffer_;
      if (b.eh_ != nullptr && (handler == nullptr || handler == b.eh_)) {
        // With b.mask_ 5 and mask 4, bit 1 is left and the node stays with mask 1; with mask 7
        // nothing is left and it goes.
        if ((b.mask_ & ~mask) == 0) {
          notify_queue_.unlink(node);
          node->next_ = purged;
          purged = node;
          ++count;
        } else {
          b.mask_ &= ~mask;
        }
      }
      node = following;
    }
  }
  release_purged(purged);
  return count;
}

void QEL_Notification_Queue::release_purged(Node *purged) {
  // A handler may go with its last reference, and its destructor may purge
  // again: the queue's lock must not be held here.
  for (Node *node = purged; node != nullptr; node = node->next_)
    node->buffer_.eh_->remove_reference();
  QEL_Guard<QEL_Thread_Mutex> guard(notify_queue_lock_);
  if (!guard.locked())
    return; // the nodes stay with their block until reset()
  while (purged != nullptr) {
    Node *const following = purged->next_;
    free_queue_.push_front(purged);
    purged = following;
  }
}

// Matches on the ticket because the same handler and mask may be queued more than once. A
// withdrawn bare wake-up gives 1 with a null handler, so test the result, not the handler.
int QEL_Notification_Queue::withdraw_notification(Ticket ticket,
                                                  QEL_Event_Handler *&handler,
                                                  bool &more) {
  handler = nullptr;
  QEL_Guard<QEL_Thread_Mutex> guard(notify_queue_lock_);
  if (!guard.locked())
    return -1;
  int found = 0;
  for (Node *node = notify_queue_.head_; node != nullptr; node = node->next_) {
    if (node->ticket_ == ticket) {
      handler = node->buffer_.eh_;
      notify_queue_.unlink(node);
      free_queue_.push_front(node);
      found = 1;
      // push_front() has relinked the node into the free list, so following next_ from here would
      // leave the pending list.
      break;
    }
  }
  more = !notify_queue_.is_empty();
  return found;
}
