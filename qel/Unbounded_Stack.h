#ifndef QEL_UNBOUNDED_STACK_H
#define QEL_UNBOUNDED_STACK_H

#include <cstddef>

#include "qel/Allocator.h"
#include "qel/Node.h"
#include "qel/Node_Ring.h"

// A LIFO of copies of T, its nodes taken from an allocator. The top item is
// the successor of a dummy node that closes the circular list
// (QEL_Node_Ring). T must be default-constructible (for the dummy) and
// copy-assignable.
template <class T> class QEL_Unbounded_Stack {
public:
  typedef QEL_Node<T> Node;

  // Null means the process's default allocator. When the dummy cannot be
  // made errno is ENOMEM and the stack is empty; the first push tries again.
  // Destruction destroys every item still held.
  explicit QEL_Unbounded_Stack(QEL_Allocator *allocator = nullptr)
      : ring_(allocator) {}

  QEL_Unbounded_Stack(const QEL_Unbounded_Stack &) = delete;
  QEL_Unbounded_Stack &operator=(const QEL_Unbounded_Stack &) = delete;

  // 0, or -1 with ENOMEM and the stack unchanged.
  int push(const T &item) { return ring_.prepend(item); }

  // Copies the top item out and drops it: 0, or -1 when empty.
  int pop(T &item) { return ring_.take_first(item); }

  // Copies the top item out: 0, or -1 when empty.
  int top(T &item) const {
    if (is_empty())
      return -1;
    item = ring_.first()->item_;
    return 0;
  }

  size_t size() const { return ring_.size(); }
  bool is_empty() const { return ring_.is_empty(); }

private:
  QEL_Node_Ring<T> ring_;
};

#endif
