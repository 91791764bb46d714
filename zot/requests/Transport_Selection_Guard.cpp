#include "zot/requests/Transport_Selection_Guard.h"

namespace {

// Initial-exec: set and restored on every call, client and server, where
// the general model would look the variable up through the loader each
// time.
__thread ZOT::Transport_Selection_Guard *current_guard
    __attribute__((tls_model("initial-exec"))) = nullptr;

} // namespace

ZOT::Transport_Selection_Guard::Transport_Selection_Guard(
    ZOT_Transport *transport)
    : prev_(current_guard), current_(transport) {
  current_guard = this;
}

ZOT::Transport_Selection_Guard::~Transport_Selection_Guard() {
  current_guard = prev_;
  prev_ = nullptr;
  current_ = nullptr;
}

ZOT::Transport_Selection_Guard *
ZOT::Transport_Selection_Guard::current(ZOT_ORB_Core *, size_t) {
  return current_guard;
}
