#ifndef ZOT_CLEANUP_FUNC_REGISTRY_H
#define ZOT_CLEANUP_FUNC_REGISTRY_H

// The functions that destroy an ORB's per-thread slot objects, one per
// slot index. Slots are handed out once and never reused.

#include <cstddef>

#include "qel/Array_Base.h"
#include "qel/Cleanup.h"

class QEL_Allocator;

class ZOT_Cleanup_Func_Registry {
public:
  // The functions live in `allocator` (the framework's default when null).
  explicit ZOT_Cleanup_Func_Registry(QEL_Allocator *allocator = nullptr);
  ~ZOT_Cleanup_Func_Registry();

  ZOT_Cleanup_Func_Registry(const ZOT_Cleanup_Func_Registry &) = delete;
  ZOT_Cleanup_Func_Registry &
  operator=(const ZOT_Cleanup_Func_Registry &) = delete;

  // Stores `func` in the next slot and gives its index: 0, or -1 with
  // ENOMEM and nothing changed. The array grows to exactly the new count.
  int register_cleanup_function(QEL_CLEANUP_FUNC func, size_t &slot_id);

  // Calls the function of every slot that `objects` also has, in order,
  // with that slot's object and a null parameter; null functions are
  // skipped.
  void cleanup(QEL_Array_Base<void *> &objects);

  size_t size() const { return count_; }

private:
  size_t capacity_ = 0;
  size_t count_ = 0;
  QEL_CLEANUP_FUNC *functions_ = nullptr;
  QEL_Allocator *allocator_;
};

#endif // ZOT_CLEANUP_FUNC_REGISTRY_H
