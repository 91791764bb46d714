/*
 * Links each thread's guards into a stack through prev_, pushed on construction and popped on
 * destruction.
 */
#include "zot/requests/Transport_Selection_Guard.h"

namespace {

thread_local ZOT::Transport_Selection_Guard *current_guard = nullptr;

} // namespace

ZOT::Transport_Selection_Guard::Transport_Selection_Guard(
    ZOT_Transport *transport)
    : prev_(current_guard), current_(transport) {
  current_guard = this;
}

ZOT::Transport_Selection_Guard::~Transport_Selection_Guard() {
  // Right only when guards end in reverse order on their own thread.
  current_guard = prev_;
  prev_ = nullptr;
  current_ = nullptr;
}

ZOT::Transport_Selection_Guard *
ZOT::Transport_Selection_Guard::current(ZOT_ORB_Core *, size_t) {
  return current_guard;
}
