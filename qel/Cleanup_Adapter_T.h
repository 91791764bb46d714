#ifndef QEL_CLEANUP_ADAPTER_T_H
#define QEL_CLEANUP_ADAPTER_T_H

#include <utility>

#include "qel/Cleanup.h"

// Gives an object without a QEL_Cleanup base (a lock, typically) a place on
// an at-exit list: the adapter holds it by value and destroys it with
// itself.
template <class TYPE> class QEL_Cleanup_Adapter : public QEL_Cleanup {
public:
  template <class... Args>
  explicit QEL_Cleanup_Adapter(Args &&...args)
      : object_(std::forward<Args>(args)...) {}
  ~QEL_Cleanup_Adapter() override = default;

  TYPE &object() { return object_; }

private:
  TYPE object_;
};

#endif
