#ifndef ZOT_TRANSPORT_SELECTION_GUARD_H
#define ZOT_TRANSPORT_SELECTION_GUARD_H

// Which connection the calling thread works on: a server request selects
// its transport while it lives, so that calls made during its upcall know
// it. Only the pointer is kept, so the guard sits beside the records that
// use it, below the transport.

#include <cstddef>

class ZOT_ORB_Core;
class ZOT_Transport;

namespace ZOT {

// Records which transport the calling thread works on; guards nest.
class Transport_Selection_Guard {
public:
  explicit Transport_Selection_Guard(ZOT_Transport *transport);
  ~Transport_Selection_Guard();
  Transport_Selection_Guard(const Transport_Selection_Guard &) = delete;
  Transport_Selection_Guard &
  operator=(const Transport_Selection_Guard &) = delete;

  // The thread's innermost guard, null when none (the arguments are those
  // of the ORB's per-thread slot and not needed here).
  static Transport_Selection_Guard *current(ZOT_ORB_Core * = nullptr,
                                            size_t = 0);
  ZOT_Transport *get() const { return current_; }
  // Another transport for the rest of the guard's life.
  void set(ZOT_Transport *transport) { current_ = transport; }

private:
  Transport_Selection_Guard *prev_;
  ZOT_Transport *current_;
};

} // namespace ZOT

#endif // ZOT_TRANSPORT_SELECTION_GUARD_H
