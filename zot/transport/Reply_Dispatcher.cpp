#include "zot/transport/Reply_Dispatcher.h"

#include "qel/Allocator.h"

ZOT_Reply_Dispatcher::ZOT_Reply_Dispatcher(QEL_Allocator *allocator)
    : allocator_(allocator) {}

ZOT_Reply_Dispatcher::~ZOT_Reply_Dispatcher() = default;

void ZOT_Reply_Dispatcher::intrusive_add_ref(ZOT_Reply_Dispatcher *rd) {
  if (rd != nullptr)
    rd->refcount_.fetch_add(1, std::memory_order_relaxed);
}

void ZOT_Reply_Dispatcher::intrusive_remove_ref(ZOT_Reply_Dispatcher *rd) {
  if (rd == nullptr)
    return;
  // Release so that the thread destroying it sees every other thread's
  // last use; acquire on the final drop for the same reason.
  if (rd->refcount_.fetch_sub(1, std::memory_order_acq_rel) > 1)
    return;
  QEL_Allocator *const allocator = rd->allocator_;
  if (allocator == nullptr) {
    delete rd;
    return;
  }
  rd->~ZOT_Reply_Dispatcher();
  allocator->free(rd);
}
