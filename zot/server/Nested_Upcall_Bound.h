#ifndef ZOT_NESTED_UPCALL_BOUND_H
#define ZOT_NESTED_UPCALL_BOUND_H

// How many upcalls one thread stacks. A thread waiting for the reply to a
// call its servant made serves the requests that arrive meanwhile on top
// of that upcall, its own chain's and unrelated ones alike, and an outer
// wait returns only once everything above it has: without a bound the
// stack runs out. Each thread measures the stack its upcalls take, from the
// admission of one to that of the upcall nested on it, its servant's own
// frames included, and keeps the largest. A nested upcall is admitted only
// while the thread has that much stack left and `margin` octets below it,
// enough to refuse whatever arrives during the upcall, with sanitized
// frames too. The bound adapts to each thread's stack: the ORB's own
// threads, the main thread (as far as its limit lets it grow, also when
// its bounds cannot be read without /proc) and user threads of any size. A
// thread's outermost upcall is always admitted.
//
//   ZOT::Nested_Upcall_Bound upcall;
//   if (!upcall.admitted())
//     ... answer without running the servant ...

#include <cstddef>
#include <cstdint>

namespace ZOT {

class Nested_Upcall_Bound {
public:
  // The stack a thread keeps, below the most one of its upcalls has
  // taken, for refusing a request. Sanitizers enlarge frames
  // (AddressSanitizer's redzones most): the margin grows with them.
  static const size_t margin;

  // Enters an upcall on the calling thread unless it is nested and the
  // thread's stack left is under its largest upcall's and the margin.
  Nested_Upcall_Bound();
  ~Nested_Upcall_Bound();
  Nested_Upcall_Bound(const Nested_Upcall_Bound &) = delete;
  Nested_Upcall_Bound &operator=(const Nested_Upcall_Bound &) = delete;

  bool admitted() const { return admitted_; }

  // The upcalls the calling thread runs now (admitted and not yet left).
  static int depth();
  // The octets of stack the calling thread has left below the caller's
  // frame. Where the thread library cannot tell the bounds (the main thread
  // without /proc) the thread's limit (`ulimit -s`, 8 MiB when unlimited)
  // below the top of its stack is assumed. SIZE_MAX for a frame outside
  // the bounds the thread library reports (a stack it did not make, such
  // as a coroutine's).
  static size_t stack_left();

private:
  bool admitted_;
  uintptr_t outer_; // the admission of the upcall this one is nested on
};

} // namespace ZOT

#endif // ZOT_NESTED_UPCALL_BOUND_H
