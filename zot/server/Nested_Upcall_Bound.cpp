#include "zot/server/Nested_Upcall_Bound.h"

#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>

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

// The stack assumed for a thread whose bounds cannot be read when its
// limit (`ulimit -s`) is unlimited.
constexpr size_t assumed_unlimited_stack = 8 * 1024 * 1024;

// The calling thread's stack and its upcalls. The bounds are looked up on
// the thread's first nested upcall: the hot path then reads a few words of
// static thread data.
struct Thread_Stack {
  bool looked_up;
  // The bounds were not read but assumed: the thread's limit below the
  // highest frame known on the stack (they move up with it).
  bool assumed;
  uintptr_t low;  // the lowest usable address, above the guard
  uintptr_t high; // the end the stack grows down from
  // The frames at the admission of the thread's outermost upcall (the
  // latest) and of its innermost one now.
  uintptr_t outermost;
  uintptr_t innermost;
  // The most stack one upcall of the thread took, from its admission to
  // that of the upcall nested on it: the servant's frames included.
  size_t largest_step;
};
__thread Thread_Stack thread_stack
    __attribute__((tls_model("initial-exec"))) = {false, false, 0, 0, 0, 0, 0};
__thread int upcalls __attribute__((tls_model("initial-exec"))) = 0;

// The limit of the main thread's stack, which others made with the default
// size share.
size_t stack_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur == 0)
    return assumed_unlimited_stack;
  return static_cast<size_t>(limit.rlim_cur);
}

// The end of the main thread's stack when `here` is on it: the kernel puts
// the program's file name at its very top. 0 otherwise.
uintptr_t main_stack_top(uintptr_t here, size_t limit) {
  const char *const name = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
  if (name == nullptr)
    return 0;
  const uintptr_t end = reinterpret_cast<uintptr_t>(name) + std::strlen(name) +
                        1 + sizeof(void *);
  const uintptr_t page =
      getauxval(AT_PAGESZ) != 0 ? getauxval(AT_PAGESZ) : 4096;
  const uintptr_t top = (end + page - 1) & ~(page - 1);
  return here < top && top - here <= limit ? top : 0;
}

// Without /proc (a chroot, a sandbox) the thread library cannot read the
// main thread's bounds: the thread is taken to have its limit's worth of
// stack below the top of the main stack, or below its highest frame.
void assume(Thread_Stack &t, uintptr_t here) {
  const size_t limit = stack_limit();
  uintptr_t top = main_stack_top(here, limit);
  if (top == 0)
    top = t.outermost > here ? t.outermost : here;
  t.assumed = true;
  t.high = top;
  t.low = top > limit ? top - limit : 0;
}

// The main thread's stack grows on demand up to its limit: the thread
// library reports the limit (or, without one, the room below the stack up
// to the next mapping), which is what bounds it.
void look_up(Thread_Stack &t, uintptr_t here) {
  t.looked_up = true;
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
    void *address = nullptr;
    size_t size = 0;
    if (::pthread_attr_getstack(&attr, &address, &size) == 0 && size != 0) {
      t.low = reinterpret_cast<uintptr_t>(address);
      t.high = t.low + size;
    }
    ::pthread_attr_destroy(&attr);
  }
  if (t.high == 0)
    assume(t, here);
}

// The stack left below `here`, a frame of the calling thread; SIZE_MAX when
// the frame lies outside its stack's bounds (a stack the thread library did
// not make, such as a coroutine's).
size_t left_below(uintptr_t here) {
  Thread_Stack &t = thread_stack;
  if (!t.looked_up)
    look_up(t, here);
  if (t.assumed && t.outermost > t.high) {
    const size_t size = t.high - t.low;
    t.high = t.outermost;
    t.low = t.high > size ? t.high - size : 0;
  }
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
  if (upcalls == 0) {
    t.outermost = here;
  } else {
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
