#include "zot/server/Nested_Upcall_Bound.h"

#include <cstdint>
#include <pthread.h>

#include "qel/OS_ASan.h"

namespace {

#if defined(QEL_ASAN)
#define ZOT_FRAMES_SCALE 4
#elif defined(__SANITIZE_THREAD__)
#define ZOT_FRAMES_SCALE 2
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOT_FRAMES_SCALE 2
#endif
#endif
#ifndef ZOT_FRAMES_SCALE
#define ZOT_FRAMES_SCALE 1
#endif

// A nested upcall takes some 7 KiB from one admission to the next (the
// reactor's pass, the transport's read, the request's dispatch, the
// servant's call and its wait): the margin leaves room for several, for
// the servant's own frames and for refusing the request that comes next.
constexpr size_t base_margin = 64 * 1024;

// The calling thread's stack, looked up on its first nested upcall: the
// hot path then reads two words of static thread data.
struct Stack_Bounds {
  bool looked_up;
  uintptr_t low;  // the lowest usable address, above the guard
  uintptr_t high; // the end the stack grows down from
};
__thread Stack_Bounds bounds
    __attribute__((tls_model("initial-exec"))) = {false, 0, 0};
__thread int upcalls __attribute__((tls_model("initial-exec"))) = 0;

// The main thread's stack grows on demand up to its limit: the thread
// library reports the limit (or, without one, the room below the stack up
// to the next mapping), which is what bounds it.
void look_up(Stack_Bounds &b) {
  b.looked_up = true;
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0)
    return;
  void *address = nullptr;
  size_t size = 0;
  if (::pthread_attr_getstack(&attr, &address, &size) == 0 && size != 0) {
    b.low = reinterpret_cast<uintptr_t>(address);
    b.high = b.low + size;
  }
  ::pthread_attr_destroy(&attr);
}

} // namespace

const size_t ZOT::Nested_Upcall_Bound::margin = base_margin * ZOT_FRAMES_SCALE;

// The frame's address, not a local's: AddressSanitizer may keep locals on
// a stack of its own in the heap.
__attribute__((noinline)) size_t ZOT::Nested_Upcall_Bound::stack_left() {
  Stack_Bounds &b = bounds;
  if (!b.looked_up)
    look_up(b);
  const uintptr_t here =
      reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here <= b.low || here > b.high)
    return SIZE_MAX;
  return here - b.low;
}

int ZOT::Nested_Upcall_Bound::depth() {
  return upcalls;
}

ZOT::Nested_Upcall_Bound::Nested_Upcall_Bound()
    : admitted_(upcalls == 0 || stack_left() >= margin) {
  if (admitted_)
    ++upcalls;
}

ZOT::Nested_Upcall_Bound::~Nested_Upcall_Bound() {
  if (admitted_)
    --upcalls;
}
