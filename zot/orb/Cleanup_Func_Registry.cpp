/*
 * Keeps an array of cleanup functions indexed by slot number. Registration appends to it, and
 * cleanup walks it in parallel with an array of slot objects. No lock is taken here.
 */
#include "zot/orb/Cleanup_Func_Registry.h"

#include <cerrno>

#include "qel/Allocator.h"

ZOT_Cleanup_Func_Registry::ZOT_Cleanup_Func_Registry(QEL_Allocator *allocator)
    : allocator_(allocator != nullptr ? allocator : QEL_Allocator::instance()) {
}

ZOT_Cleanup_Func_Registry::~ZOT_Cleanup_Func_Registry() {
  if (functions_ != nullptr)
    allocator_->free(functions_);
}

int ZOT_Cleanup_Func_Registry::register_cleanup_function(QEL_CLEANUP_FUNC func,
                                                         size_t &slot_id) {
  const size_t new_count = count_ + 1;
  if (new_count > capacity_) {
    void *const memory =
        allocator_ != nullptr
            ? allocator_->malloc(new_count * sizeof(QEL_CLEANUP_FUNC))
            : nullptr;
    if (memory == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    // The members change only after the allocation has succeeded and the old functions are copied,
    // so a failure leaves the registered slots usable.
    QEL_CLEANUP_FUNC *const grown = static_cast<QEL_CLEANUP_FUNC *>(memory);
    for (size_t i = 0; i < count_; ++i)
      grown[i] = functions_[i];
    if (functions_ != nullptr)
      allocator_->free(functions_);
    functions_ = grown;
    capacity_ = new_count;
  }
  functions_[count_] = func;
  slot_id = count_;
  count_ = new_count;
  return 0;
}

void ZOT_Cleanup_Func_Registry::cleanup(QEL_Array_Base<void *> &objects) {
  // The shorter array sets the limit: with 5 functions and 3 objects only slots 0 to 2 are
  // handled, and neither array is read past its end.
  const size_t n = objects.size() < count_ ? objects.size() : count_;
  for (size_t i = 0; i < n; ++i)
    if (functions_[i] != nullptr)
      functions_[i](objects[i], nullptr);
}
