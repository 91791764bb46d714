#ifndef QEL_NODE_RING_H
#define QEL_NODE_RING_H

#include <cstddef>

#include "qel/Allocator.h"
#include "qel/Node.h"

// The storage shared by the queue, the set and the stack: copies of T in a
// circular singly linked list closed by a dummy node, every node from one
// allocator. The first item is the dummy's successor, the last item links
// back to the dummy. T must be default-constructible (for the dummies) and
// copy-assignable.
template <class T> class QEL_Node_Ring {
public:
  typedef QEL_Node<T> Node;

  // Null means the process's default allocator. When the dummy cannot be
  // made errno is ENOMEM and the ring is empty; the first insertion tries
  // again.
  explicit QEL_Node_Ring(QEL_Allocator *allocator)
      : allocator_(allocator != nullptr ? allocator
                                        : QEL_Allocator::instance()) {
    make_head();
  }

  ~QEL_Node_Ring() {
    reset();
    if (head_ != nullptr)
      Node::destroy(allocator_, head_);
  }

  QEL_Node_Ring(const QEL_Node_Ring &) = delete;
  QEL_Node_Ring &operator=(const QEL_Node_Ring &) = delete;

  // Appends a copy of item: it goes into the dummy, and a fresh dummy
  // behind it becomes the head, so no walk of the list is needed. 0, or -1
  // with ENOMEM and the ring unchanged.
  int append(const T &item) {
    if (!make_head())
      return -1;
    // The fresh dummy is made before the old one is written, so a failure
    // leaves no stray copy of the item behind.
    Node *fresh = Node::make(allocator_, head_->next_);
    if (fresh == nullptr)
      return -1;
    head_->item_ = item;
    head_->next_ = fresh;
    head_ = fresh;
    ++cur_size_;
    return 0;
  }

  // Puts a copy of item first: 0, or -1 with ENOMEM and the ring unchanged.
  int prepend(const T &item) {
    if (!make_head())
      return -1;
    Node *node = Node::make(allocator_, item, head_->next_);
    if (node == nullptr)
      return -1;
    head_->next_ = node;
    ++cur_size_;
    return 0;
  }

  // Copies the first item out and drops it: 0, or -1 when empty.
  int take_first(T &item) {
    if (is_empty())
      return -1;
    item = head_->next_->item_;
    unlink_after(head_);
    return 0;
  }

  // Drops the item that follows `before` (the dummy or an item node).
  void unlink_after(Node *before) {
    Node *node = before->next_;
    before->next_ = node->next_;
    Node::destroy(allocator_, node);
    --cur_size_;
  }

  // Drops every item; the dummy stays.
  void reset() {
    while (!is_empty())
      unlink_after(head_);
  }

  // The first item's node; null when there is no dummy, the dummy when the
  // ring is empty.
  Node *first() const { return head_ == nullptr ? nullptr : head_->next_; }
  // The dummy, which moves on every append: iterators hold on to this
  // reference rather than to its value.
  Node *const &head() const { return head_; }

  size_t size() const { return cur_size_; }
  bool is_empty() const { return cur_size_ == 0; }

private:
  bool make_head() {
    if (head_ == nullptr)
      head_ = Node::make(allocator_);
    return head_ != nullptr;
  }

  Node *head_ = nullptr;
  size_t cur_size_ = 0;
  QEL_Allocator *allocator_;
};

#endif
