#ifndef QEL_NODE_H
#define QEL_NODE_H

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <new>

#include "qel/Allocator.h"

// A link of the queue, set and stack: {next, item}. Those containers keep
// their nodes in a circular list closed by a dummy node.
template <class T> class QEL_Node {
public:
  // A dummy: a default item, linked to itself.
  QEL_Node() : next_(this), item_() {}
  // A default item linked to `next`: a dummy that takes over a list.
  explicit QEL_Node(QEL_Node *next) : next_(next), item_() {}
  QEL_Node(const T &item, QEL_Node *next) : next_(next), item_(item) {}

  QEL_Node(const QEL_Node &) = delete;
  QEL_Node &operator=(const QEL_Node &) = delete;

  // A node from `allocator`, built in place from `args`; null with ENOMEM
  // when the allocator has no room (or there is no allocator).
  template <class... Args>
  static QEL_Node *make(QEL_Allocator *allocator, const Args &...args) {
    void *p =
        allocator == nullptr ? nullptr : allocator->malloc(sizeof(QEL_Node));
    if (p == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    return new (p) QEL_Node(args...);
  }

  // Destroys the node and gives its memory back to the allocator it came
  // from.
  static void destroy(QEL_Allocator *allocator, QEL_Node *node) {
    node->~QEL_Node();
    allocator->free(node);
  }

  QEL_Node *next_;
  T item_;
};

// Walks a circular list from the dummy's successor up to the dummy. ITEM is
// T or const T. The container's head pointer is read at every step, since
// appending moves the dummy.
template <class T, class ITEM> class QEL_Node_Iterator {
public:
  typedef QEL_Node<T> Node;
  typedef std::forward_iterator_tag iterator_category;
  typedef T value_type;
  typedef ptrdiff_t difference_type;
  typedef ITEM *pointer;
  typedef ITEM &reference;

  // At the first item, or at the end (the dummy) when `at_end` is set.
  explicit QEL_Node_Iterator(Node *const &head, bool at_end = false)
      : head_(&head), current_(at_end ? head : first_node()) {}

  // Points `item` at the current item: 1, or 0 (item null) at the end.
  int next(ITEM *&item) const {
    item = done() ? nullptr : &current_->item_;
    return item != nullptr;
  }
  // Moves on: 1 while an item remains, 0 at the end.
  int advance() {
    if (!done())
      current_ = current_->next_;
    return !done();
  }
  // Back to the first item: 1, or 0 when there is none.
  int first() {
    current_ = first_node();
    return !done();
  }
  int done() const { return current_ == *head_; }

  ITEM &operator*() const { return current_->item_; }
  ITEM *operator->() const { return &current_->item_; }
  QEL_Node_Iterator &operator++() {
    advance();
    return *this;
  }
  QEL_Node_Iterator operator++(int) {
    QEL_Node_Iterator before = *this;
    advance();
    return before;
  }
  bool operator==(const QEL_Node_Iterator &other) const {
    return current_ == other.current_;
  }
  bool operator!=(const QEL_Node_Iterator &other) const {
    return current_ != other.current_;
  }

private:
  // A container whose dummy could not be made has a null head: it is empty.
  Node *first_node() const {
    return *head_ == nullptr ? nullptr : (*head_)->next_;
  }

  Node *const *head_;
  Node *current_;
};

#endif
