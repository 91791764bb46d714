#ifndef QEL_SIG_ADAPTER_H
#define QEL_SIG_ADAPTER_H

// An event handler that passes a signal on to what it wraps: another event
// handler, a sigaction record taken over from somebody else, or a plain
// three-argument signal function. A key names it among the adapters of a
// signal.

#include "qel/Event_Handler.h"
#include "qel/Signal.h"

class QEL_Sig_Adapter : public QEL_Event_Handler {
public:
  // The action is copied.
  QEL_Sig_Adapter(const QEL_Sig_Action &action, int sigkey);
  QEL_Sig_Adapter(QEL_Event_Handler *handler, int sigkey);
  QEL_Sig_Adapter(QEL_Sig_Handler_Ex function, int sigkey);
  ~QEL_Sig_Adapter() override;

  int sigkey() const { return sigkey_; }

  // Calls what the adapter wraps; always 0.
  int handle_signal(int signum, siginfo_t *info = nullptr,
                    ucontext_t *context = nullptr) override;

private:
  enum Kind { EVENT_HANDLER = 0, SIG_ACTION = 1, FUNCTION = 2 };

  void call_action(int signum, siginfo_t *info, ucontext_t *context);

  int sigkey_;
  Kind kind_;
  QEL_Sig_Action action_;
  QEL_Event_Handler *handler_;
  QEL_Sig_Handler_Ex function_;
};

#endif
