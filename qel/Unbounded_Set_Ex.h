#ifndef QEL_UNBOUNDED_SET_EX_H
#define QEL_UNBOUNDED_SET_EX_H

#include <cerrno>
#include <cstddef>

#include "qel/Allocator.h"
#include "qel/Node.h"
#include "qel/Node_Ring.h"

// Equality through the item type's own operator.
template <class T> class QEL_Unbounded_Set_Default_Comparator {
public:
  bool operator()(const T &lhs, const T &rhs) const { return lhs == rhs; }
};

template <class T, class C> class QEL_Unbounded_Set_Ex_Iterator;
template <class T, class C> class QEL_Unbounded_Set_Ex_Const_Iterator;

// An unordered set of copies of T without duplicates, C telling which items
// are equal. Kept like the queue: a circular list through a dummy node
// (QEL_Node_Ring), appended to by the dummy technique, so iteration runs in
// insertion order. Lookups walk the list. T must be default-constructible
// and copy-assignable.
template <class T, class C = QEL_Unbounded_Set_Default_Comparator<T>>
class QEL_Unbounded_Set_Ex {
public:
  typedef QEL_Node<T> Node;
  typedef QEL_Unbounded_Set_Ex_Iterator<T, C> ITERATOR;
  typedef QEL_Unbounded_Set_Ex_Const_Iterator<T, C> CONST_ITERATOR;
  typedef ITERATOR iterator;
  typedef CONST_ITERATOR const_iterator;

  // Null means the process's default allocator. When the dummy cannot be
  // made errno is ENOMEM and the set is empty; the first insertion tries
  // again.
  explicit QEL_Unbounded_Set_Ex(QEL_Allocator *allocator = nullptr)
      : QEL_Unbounded_Set_Ex(C(), allocator) {}

  explicit QEL_Unbounded_Set_Ex(const C &comparator,
                                QEL_Allocator *allocator = nullptr)
      : ring_(allocator), comp_(comparator) {}

  QEL_Unbounded_Set_Ex(const QEL_Unbounded_Set_Ex &) = delete;
  QEL_Unbounded_Set_Ex &operator=(const QEL_Unbounded_Set_Ex &) = delete;

  // 0 when a copy of item was appended, 1 when an equal item is present
  // (nothing changes), -1 with ENOMEM (the set unchanged).
  int insert(const T &item) {
    if (locate_before(item) != nullptr)
      return 1;
    return ring_.append(item);
  }

  // Drops the item equal to `item`: 0, or -1 with ENOENT.
  int remove(const T &item) {
    Node *before = locate_before(item);
    if (before == nullptr) {
      errno = ENOENT;
      return -1;
    }
    ring_.unlink_after(before);
    return 0;
  }

  // 0 when an item equal to `item` is present, -1 with ENOENT otherwise.
  int find(const T &item) const {
    if (locate_before(item) != nullptr)
      return 0;
    errno = ENOENT;
    return -1;
  }

  // Drops every item; the dummy stays.
  void reset() { ring_.reset(); }

  size_t size() const { return ring_.size(); }
  bool is_empty() const { return ring_.is_empty(); }

  ITERATOR begin() { return ITERATOR(*this); }
  ITERATOR end() { return ITERATOR(*this, true); }
  CONST_ITERATOR begin() const { return CONST_ITERATOR(*this); }
  CONST_ITERATOR end() const { return CONST_ITERATOR(*this, true); }

private:
  friend class QEL_Unbounded_Set_Ex_Iterator<T, C>;
  friend class QEL_Unbounded_Set_Ex_Const_Iterator<T, C>;

  // The node before the one holding an item equal to `item`, or null.
  Node *locate_before(const T &item) const {
    Node *head = ring_.head();
    if (head == nullptr)
      return nullptr;
    for (Node *n = head; n->next_ != head; n = n->next_)
      if (comp_(n->next_->item_, item))
        return n;
    return nullptr;
  }

  QEL_Node_Ring<T> ring_;
  C comp_;
};

// Visits the items in insertion order.
template <class T, class C>
class QEL_Unbounded_Set_Ex_Iterator : public QEL_Node_Iterator<T, T> {
public:
  explicit QEL_Unbounded_Set_Ex_Iterator(QEL_Unbounded_Set_Ex<T, C> &set,
                                         bool at_end = false)
      : QEL_Node_Iterator<T, T>(set.ring_.head(), at_end) {}
};

template <class T, class C>
class QEL_Unbounded_Set_Ex_Const_Iterator
    : public QEL_Node_Iterator<T, const T> {
public:
  explicit QEL_Unbounded_Set_Ex_Const_Iterator(
      const QEL_Unbounded_Set_Ex<T, C> &set, bool at_end = false)
      : QEL_Node_Iterator<T, const T>(set.ring_.head(), at_end) {}
};

// The set whose items are equal when the item type's == says so (pointers:
// when they are the same pointer).
template <class T>
class QEL_Unbounded_Set
    : public QEL_Unbounded_Set_Ex<T, QEL_Unbounded_Set_Default_Comparator<T>> {
public:
  // Null means the process's default allocator.
  explicit QEL_Unbounded_Set(QEL_Allocator *allocator = nullptr)
      : QEL_Unbounded_Set_Ex<T, QEL_Unbounded_Set_Default_Comparator<T>>(
            allocator) {}
};

template <class T>
using QEL_Unbounded_Set_Iterator =
    QEL_Unbounded_Set_Ex_Iterator<T, QEL_Unbounded_Set_Default_Comparator<T>>;
template <class T>
using QEL_Unbounded_Set_Const_Iterator = QEL_Unbounded_Set_Ex_Const_Iterator<
    T, QEL_Unbounded_Set_Default_Comparator<T>>;

#endif
