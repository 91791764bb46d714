#include "qel/Memory_Pool_Faults.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <new>

#include "qel/Event_Handler.h"
#include "qel/Sig_Handler.h"

namespace {

// Read in signal context without a lock; changed under `table_lock`.
std::atomic<QEL_Event_Handler *> pools[QEL_Memory_Pool_Faults::MAX_POOLS];
static_assert(std::atomic<QEL_Event_Handler *>::is_always_lock_free,
              "the fault handler reads the table without a lock");

std::mutex &table_lock() {
  static std::mutex lock;
  return lock;
}

class Fault_Router : public QEL_Event_Handler {
public:
  // Signal context: only the pools' own async-signal-safe work.
  int handle_signal(int signum, siginfo_t *info, ucontext_t *context) override {
    for (std::atomic<QEL_Event_Handler *> &slot : pools) {
      QEL_Event_Handler *pool = slot.load(std::memory_order_acquire);
      if (pool != nullptr && pool->handle_signal(signum, info, context) == 0)
        return 0;
    }
    return -1;
  }
  // The signal layer dropped us after an unclaimed fault.
  int handle_close(int, unsigned long) override {
    registered.store(false, std::memory_order_release);
    return 0;
  }

  std::atomic<bool> registered{false};
};

// Never destroyed: a signal-handler object's destructor clears the whole
// process table, and faults may arrive until the very end.
Fault_Router &router() {
  static Fault_Router *r = new Fault_Router;
  return *r;
}

QEL_Sig_Handler &signal_table() {
  static QEL_Sig_Handler *sh = new QEL_Sig_Handler;
  return *sh;
}

} // namespace

int QEL_Memory_Pool_Faults::add(QEL_Event_Handler *pool) {
  std::lock_guard<std::mutex> guard(table_lock());
  std::atomic<QEL_Event_Handler *> *free_slot = nullptr;
  for (std::atomic<QEL_Event_Handler *> &slot : pools) {
    QEL_Event_Handler *p = slot.load(std::memory_order_relaxed);
    if (p == pool) {
      free_slot = &slot;
      break;
    }
    if (p == nullptr && free_slot == nullptr)
      free_slot = &slot;
  }
  if (free_slot == nullptr) {
    errno = ENOSPC;
    return -1;
  }
  Fault_Router &r = router();
  if (!r.registered.load(std::memory_order_acquire)) {
    if (signal_table().register_handler(SIGSEGV, &r) == -1)
      return -1;
    r.registered.store(true, std::memory_order_release);
  }
  free_slot->store(pool, std::memory_order_release);
  return 0;
}

void QEL_Memory_Pool_Faults::remove(QEL_Event_Handler *pool) {
  std::lock_guard<std::mutex> guard(table_lock());
  for (std::atomic<QEL_Event_Handler *> &slot : pools)
    if (slot.load(std::memory_order_relaxed) == pool)
      slot.store(nullptr, std::memory_order_release);
}
