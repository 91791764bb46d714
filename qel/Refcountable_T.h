#ifndef QEL_REFCOUNTABLE_T_H
#define QEL_REFCOUNTABLE_T_H

// A base for objects that count their holders. The count is atomic; what
// happens when it reaches zero is the derived class's business.

#include "qel/Atomic_Op.h"

template <class LOCK> class QEL_Refcountable_T {
public:
  virtual ~QEL_Refcountable_T() = default;

  QEL_Refcountable_T(const QEL_Refcountable_T &) = delete;
  QEL_Refcountable_T &operator=(const QEL_Refcountable_T &) = delete;

  // Both return the new count.
  long increment() { return ++refcount_; }
  long decrement() { return --refcount_; }
  long refcount() const { return refcount_.value(); }

protected:
  explicit QEL_Refcountable_T(long refcount) : refcount_(refcount) {}

  QEL_Atomic_Op<LOCK, long> refcount_;
};

#endif
