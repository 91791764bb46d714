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

// Refusing a request (throwing, unwinding, answering) and the servant's
// small surprises stay within this; a nested upcall itself, some 5.5 to 7
// KiB without the servant's frames, is measured.
constexpr size_t base_margin = 64 * 1024;

// The calling thread's stack and its upcalls. The bounds are looked up on
// the thread's first nested upcall: the hot path then reads a few words of
// static thread data.
struct Thread_Stack {
  bool looked_up;
  uintptr_t low;  // the lowest usable address, above the guard
  uintptr_t high; // the end the stack grows down from
  // The frame at the admission of the thread's innermost upcall now.
  uintptr_t innermost;
  // The most stack one upcall of the thread took, from its admission to
  // that of the upcall nested on it: the servant's frames included.
  size_t largest_step;
};
__thread Thread_Stack thread_stack
    __attribute__((tls_model("initial-exec"))) = {false, 0, 0, 0, 0};
__thread int upcalls __attribute__((tls_model("initial-exec"))) = 0;

// The main thread's stack grows on demand up to its limit: the thread
// library reports the limit (or, without one, the room below the stack up
// to the next mapping), which is what bounds it.
void look_up(Thread_Stack &t) {
  t.looked_up = true;
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0)
    return;
  void *address = nullptr;
  size_t size = 0;
  if (::pthread_attr_getstack(&attr, &address, &size) == 0 && size != 0) {
    t.low = reinterpret_cast<uintptr_t>(address);
    t.high = t.low + size;
  }
  ::pthread_attr_destroy(&attr);
}

// The stack left below `here`, a frame of the calling thread; SIZE_MAX when
// its bounds are unknown (a stack the thread library did not make, or a
// frame outside the bounds it reports).
size_t left_below(uintptr_t here) {
  Thread_Stack &t = thread_stack;
  if (!t.looked_up)
    look_up(t);
  if (here <= t.low || here > t.high)
    return SIZE_MAX;
  return here - t.low;
}

// The frame of a function that does not inline: one fixed point below its
// caller's. The frame's address, not a local's: AddressSanitizer may keep
// locals on a stack of its own in the heap.
__attribute__((noinline)) uintptr_t frame_here() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

} // namespace

const size_t ZOT::Nested_Upcall_Bound::margin = base_margin * ZOT_FRAMES_SCALE;

size_t ZOT::Nested_Upcall_Bound::stack_left() {
  return left_below(frame_here());
}

int ZOT::Nested_Upcall_Bound::depth() {
  return upcalls;
}

// A nested upcall is admitted while the stack left holds the most one
// upcall of the thread has taken, and the margin below that for refusing
// the one that may come next.
ZOT::Nested_Upcall_Bound::Nested_Upcall_Bound() : admitted_(true), outer_(0) {
  Thread_Stack &t = thread_stack;
  const uintptr_t here = frame_here();
  if (upcalls != 0) {
    const size_t left = left_below(here);
    if (left != SIZE_MAX) {
      if (t.innermost > here && t.innermost <= t.high &&
          t.innermost - here > t.largest_step)
        t.largest_step = t.innermost - here;
      admitted_ = left >= margin + t.largest_step;
    }
  }
  if (admitted_) {
    outer_ = t.innermost;
    t.innermost = here;
    ++upcalls;
  }
}

ZOT::Nested_Upcall_Bound::~Nested_Upcall_Bound() {
  if (admitted_) {
    --upcalls;
    thread_stack.innermost = outer_;
  }
}
