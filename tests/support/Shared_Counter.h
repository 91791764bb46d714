#ifndef QEL_TEST_SUPPORT_SHARED_COUNTER_H
#define QEL_TEST_SUPPORT_SHARED_COUNTER_H

// A counter in memory shared with forked children, for checking that a
// process-shared lock lets one holder in at a time.

#include <new>
#include <sched.h>
#include <sys/mman.h>

namespace qel_test {

struct Shared_Counter {
  int counter;
  int inside;
  int violations;
};

// A zeroed counter in anonymous shared memory, or nullptr.
inline Shared_Counter *map_shared_counter() {
  void *p = ::mmap(nullptr, sizeof(Shared_Counter), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : new (p) Shared_Counter{};
}

inline void unmap_shared_counter(Shared_Counter *s) {
  ::munmap(s, sizeof(Shared_Counter));
}

// Increments the counter `rounds` times under the lock, counting every time
// someone else was found inside (or the lock failed).
template <typename Lock>
void hammer(Lock &lock, Shared_Counter *s, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    if (lock.acquire() != 0) {
      __atomic_add_fetch(&s->violations, 1, __ATOMIC_SEQ_CST);
      continue;
    }
    if (__atomic_exchange_n(&s->inside, 1, __ATOMIC_SEQ_CST) != 0)
      __atomic_add_fetch(&s->violations, 1, __ATOMIC_SEQ_CST);
    const int value = s->counter;
    ::sched_yield();
    s->counter = value + 1;
    __atomic_store_n(&s->inside, 0, __ATOMIC_SEQ_CST);
    lock.release();
  }
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_SHARED_COUNTER_H
