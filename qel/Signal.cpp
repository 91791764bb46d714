/*
 * Fills signal sets and sigaction records, installs those records, and holds signals back for a
 * scope. The record's constructors delegate to one that sets handler, flags and mask; those that
 * name signals then install the finished record through register_action. The guard saves the
 * thread's old mask while blocking and puts it back on destruction, so nested guards on one thread
 * must end in reverse order.
 */
#include "qel/Signal.h"

#include "qel/OS_NS_Thread.h"
#include "qel/Object_Manager_Base.h"

namespace {

// Signal numbers the framework handles.
constexpr int QEL_FIRST_SIGNAL = 1;
constexpr int QEL_LAST_SIGNAL = 64;

} // namespace

QEL_Sig_Set::QEL_Sig_Set(bool fill) {
  if (fill)
    sigfillset(&sigset_);
  else
    sigemptyset(&sigset_);
}

QEL_Sig_Set::~QEL_Sig_Set() {
  sigemptyset(&sigset_);
}

int QEL_Sig_Set::empty_set() {
  return sigemptyset(&sigset_);
}

int QEL_Sig_Set::fill_set() {
  return sigfillset(&sigset_);
}

int QEL_Sig_Set::sig_add(int signum) {
  return sigaddset(&sigset_, signum);
}

int QEL_Sig_Set::is_member(int signum) const {
  return sigismember(&sigset_, signum);
}

QEL_Sig_Action::QEL_Sig_Action() : QEL_Sig_Action(nullptr) {}

// The other constructors end here; action_() zeroes the record first, so fields not assigned below
// are still defined.
QEL_Sig_Action::QEL_Sig_Action(QEL_SignalHandler handler, const sigset_t *mask,
                               int flags)
    : action_() {
  action_.sa_handler = handler;
  action_.sa_flags = flags;
  this->mask(mask);
}

QEL_Sig_Action::QEL_Sig_Action(QEL_SignalHandler handler,
                               const QEL_Sig_Set &mask, int flags)
    : QEL_Sig_Action(handler, &mask.sigset(), flags) {}

QEL_Sig_Action::QEL_Sig_Action(QEL_SignalHandler handler, int signum,
                               const sigset_t *mask, int flags)
    : QEL_Sig_Action(handler, mask, flags) {
  install(signum);
}

QEL_Sig_Action::QEL_Sig_Action(QEL_SignalHandler handler, int signum,
                               const QEL_Sig_Set &mask, int flags)
    : QEL_Sig_Action(handler, &mask.sigset(), flags) {
  install(signum);
}

QEL_Sig_Action::QEL_Sig_Action(const QEL_Sig_Set &signals,
                               QEL_SignalHandler handler, const sigset_t *mask,
                               int flags)
    : QEL_Sig_Action(handler, mask, flags) {
  install(signals);
}

QEL_Sig_Action::QEL_Sig_Action(const QEL_Sig_Set &signals,
                               QEL_SignalHandler handler,
                               const QEL_Sig_Set &mask, int flags)
    : QEL_Sig_Action(handler, &mask.sigset(), flags) {
  install(signals);
}

int QEL_Sig_Action::register_action(int signum, QEL_Sig_Action *old_action) {
  return sigaction(signum, &action_,
                   old_action == nullptr ? nullptr : &old_action->action_);
}

int QEL_Sig_Action::retrieve_action(int signum) {
  return sigaction(signum, nullptr, &action_);
}

void QEL_Sig_Action::mask(const sigset_t *mask) {
  if (mask == nullptr)
    sigemptyset(&action_.sa_mask);
  else
    action_.sa_mask = *mask;
}

void QEL_Sig_Action::install(int signum) {
  // 0 is no signal number, so it can stand for installing nothing.
  if (signum != 0)
    register_action(signum);
}

void QEL_Sig_Action::install(const QEL_Sig_Set &signals) {
  // is_member gives -1 for a number the platform rejects, which would pass as true, hence the
  // comparison with 1. With a full set, sigaction refuses SIGKILL and SIGSTOP and the loop goes on
  // to the rest.
  for (int s = QEL_FIRST_SIGNAL; s <= QEL_LAST_SIGNAL; ++s)
    if (signals.is_member(s) == 1)
      register_action(s);
}

QEL_Sig_Guard::QEL_Sig_Guard(unsigned int condition) : restore_(false) {
  if (condition == 0)
    return;
  const sigset_t *block = QEL_OS_Object_Manager::default_mask();
  if (block != nullptr) {
    // The same call that blocks also stores the previous mask in omask_; a nonzero result leaves
    // restore_ false and the destructor idle.
    restore_ = QEL_OS::thr_sigsetmask(SIG_BLOCK, block, omask_) == 0;
    return;
  }
  // Without the manager's mask (not made yet, or out of memory) a full set
  // of our own still blocks everything.
  const QEL_Sig_Set all(true);
  restore_ = QEL_OS::thr_sigsetmask(SIG_BLOCK, all, omask_) == 0;
}

QEL_Sig_Guard::~QEL_Sig_Guard() {
  // SIG_SETMASK replaces the whole mask, so a signal already blocked before the guard stays
  // blocked after it.
  if (restore_)
    QEL_OS::thr_sigsetmask(SIG_SETMASK, omask_, nullptr);
}
