/*
 * Forwards a signal to the one target its constructor recorded in kind_. A handler or plain
 * function is called directly, while a sigaction record goes through call_action(), which swaps
 * dispositions around the call. The target's own result is dropped.
 */
#include "qel/Sig_Adapter.h"

QEL_Sig_Adapter::QEL_Sig_Adapter(const QEL_Sig_Action &action, int sigkey)
    : sigkey_(sigkey), kind_(SIG_ACTION), action_(action), handler_(nullptr),
      function_(nullptr) {}

QEL_Sig_Adapter::QEL_Sig_Adapter(QEL_Event_Handler *handler, int sigkey)
    : sigkey_(sigkey), kind_(EVENT_HANDLER), handler_(handler),
      function_(nullptr) {}

QEL_Sig_Adapter::QEL_Sig_Adapter(QEL_Sig_Handler_Ex function, int sigkey)
    : sigkey_(sigkey), kind_(FUNCTION), handler_(nullptr), function_(function) {
}

QEL_Sig_Adapter::~QEL_Sig_Adapter() = default;

int QEL_Sig_Adapter::handle_signal(int signum, siginfo_t *info,
                                   ucontext_t *context) {
  switch (kind_) {
  case EVENT_HANDLER:
    if (handler_ != nullptr)
      handler_->handle_signal(signum, info, context);
    break;
  case SIG_ACTION:
    call_action(signum, info, context);
    break;
  case FUNCTION:
    if (function_ != nullptr)
      function_(signum, info, context);
    break;
  }
  // A wrapped handler's -1 stops here, so it does not make QEL_Sig_Handlers retire this adapter.
  return 0;
}

// The wrapped function runs under its own disposition, as if the signal had
// reached it directly, and ours comes back afterwards.
void QEL_Sig_Adapter::call_action(int signum, siginfo_t *info,
                                  ucontext_t *context) {
  QEL_Sig_Action saved;
  // Signal number 0 has no disposition to swap; the function is still called then.
  const bool swap = signum != 0 && action_.register_action(signum, &saved) == 0;

  // The default and ignore dispositions name no function to call.
  const struct sigaction *sa = action_.get();
  const QEL_SignalHandler h = sa->sa_handler;
  if (h != SIG_DFL && h != SIG_IGN && h != SIG_ERR) {
    // SA_SIGINFO decides which signature the stored function has.
    if ((sa->sa_flags & SA_SIGINFO) != 0)
      sa->sa_sigaction(signum, info, context);
    else
      h(signum);
  }

  // Without a successful swap, saved holds nothing to restore.
  if (swap)
    saved.register_action(signum);
}
