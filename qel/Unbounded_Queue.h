#ifndef QEL_UNBOUNDED_QUEUE_H
#define QEL_UNBOUNDED_QUEUE_H

#include <cerrno>
#include <cstddef>

#include "qel/Allocator.h"
#include "qel/Node.h"
#include "qel/Node_Ring.h"

template <class T> class QEL_Unbounded_Queue_Iterator;
template <class T> class QEL_Unbounded_Queue_Const_Iterator;

// A FIFO of copies of T, its nodes taken from an allocator. The nodes form
// a circular list through a dummy node (QEL_Node_Ring): the first item is
// the dummy's successor, and appending writes the item into the current
// dummy and puts a fresh dummy behind it, so it needs no walk of the list.
// T must be default-constructible (for the dummies) and copy-assignable.
template <class T> class QEL_Unbounded_Queue {
public:
  typedef QEL_Node<T> Node;
  typedef QEL_Unbounded_Queue_Iterator<T> ITERATOR;
  typedef QEL_Unbounded_Queue_Const_Iterator<T> CONST_ITERATOR;
  typedef ITERATOR iterator;
  typedef CONST_ITERATOR const_iterator;

  // Null means the process's default allocator. When the dummy cannot be
  // made errno is ENOMEM and the queue is empty; the first insertion tries
  // again.
  explicit QEL_Unbounded_Queue(QEL_Allocator *allocator = nullptr)
      : ring_(allocator) {}

  QEL_Unbounded_Queue(const QEL_Unbounded_Queue &) = delete;
  QEL_Unbounded_Queue &operator=(const QEL_Unbounded_Queue &) = delete;

  // Appends a copy of item: 0, or -1 with ENOMEM and the queue unchanged.
  int enqueue_tail(const T &item) { return ring_.append(item); }

  // Puts a copy of item first: 0, or -1 with ENOMEM and the queue
  // unchanged.
  int enqueue_head(const T &item) { return ring_.prepend(item); }

  // Copies the first item out and drops it: 0, or -1 when empty.
  int dequeue_head(T &item) { return ring_.take_first(item); }

  // Drops every item; the dummy stays.
  void reset() { ring_.reset(); }

  // Points item at the item in `slot` (0 is the first): 0, or -1 with
  // EINVAL when there is no such slot.
  int get(T *&item, size_t slot = 0) const {
    if (slot >= size()) {
      errno = EINVAL;
      return -1;
    }
    Node *node = ring_.first();
    for (; slot > 0; --slot)
      node = node->next_;
    item = &node->item_;
    return 0;
  }

  size_t size() const { return ring_.size(); }
  bool is_empty() const { return ring_.is_empty(); }

  ITERATOR begin() { return ITERATOR(*this); }
  ITERATOR end() { return ITERATOR(*this, true); }
  CONST_ITERATOR begin() const { return CONST_ITERATOR(*this); }
  CONST_ITERATOR end() const { return CONST_ITERATOR(*this, true); }

private:
  friend class QEL_Unbounded_Queue_Iterator<T>;
  friend class QEL_Unbounded_Queue_Const_Iterator<T>;

  QEL_Node_Ring<T> ring_;
};

// Visits the items first to last.
template <class T>
class QEL_Unbounded_Queue_Iterator : public QEL_Node_Iterator<T, T> {
public:
  explicit QEL_Unbounded_Queue_Iterator(QEL_Unbounded_Queue<T> &queue,
                                        bool at_end = false)
      : QEL_Node_Iterator<T, T>(queue.ring_.head(), at_end) {}
};

template <class T>
class QEL_Unbounded_Queue_Const_Iterator
    : public QEL_Node_Iterator<T, const T> {
public:
  explicit QEL_Unbounded_Queue_Const_Iterator(
      const QEL_Unbounded_Queue<T> &queue, bool at_end = false)
      : QEL_Node_Iterator<T, const T>(queue.ring_.head(), at_end) {}
};

#endif
