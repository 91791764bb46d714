#include "zot/PI/Interception_Gate.h"

#include "qel/Guard_T.h"

namespace ZOT {
namespace {

// The calling thread's innermost passage, through any gate.
thread_local const Interception_Gate::Passage *innermost = nullptr;

} // namespace

Interception_Gate::Passage::Passage(Interception_Gate &gate)
    : gate_(gate), outer_(innermost),
      open_((gate_.state_.fetch_add(passage) & closed) == 0) {
  innermost = this;
}

Interception_Gate::Passage::~Passage() {
  innermost = outer_;
  gate_.leave();
}

void Interception_Gate::leave() {
  // The closer looks at the count under the lock: told under it, it
  // cannot miss the last one out.
  if ((state_.fetch_sub(passage) & closed) != 0) {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    left_.broadcast();
  }
}

int Interception_Gate::own_passages() const {
  int own = 0;
  for (const Passage *p = innermost; p != nullptr; p = p->outer_)
    own += &p->gate_ == this ? 1 : 0;
  return own;
}

bool Interception_Gate::close() {
  if ((state_.fetch_or(closed) & closed) != 0)
    return false;
  const unsigned own = static_cast<unsigned>(own_passages()) * passage;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  while ((state_.load() & ~closed) > own)
    left_.wait();
  return true;
}

} // namespace ZOT
