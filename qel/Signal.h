#ifndef QEL_SIGNAL_H
#define QEL_SIGNAL_H

// Thin wrappers of the POSIX signal types: a signal set, a sigaction record
// and a scope that blocks every signal of the calling thread.

#include <csignal>

// A handler in the one-argument form; SIG_DFL and SIG_IGN are of this type.
typedef void (*QEL_SignalHandler)(int);
// A handler in the three-argument form (signal number, siginfo, context),
// called so when SA_SIGINFO is set.
typedef void (*QEL_Sig_Handler_Ex)(int, siginfo_t *, void *);

class QEL_Sig_Set {
public:
  // Empty, or every signal when `fill` is set.
  explicit QEL_Sig_Set(bool fill = false);
  // Empties the set.
  ~QEL_Sig_Set();

  int empty_set();
  int fill_set();
  // -1 with EINVAL for a number that is no signal.
  int sig_add(int signum);
  // 1 when a member, 0 when not, -1 with EINVAL for a bad number.
  int is_member(int signum) const;

  const sigset_t &sigset() const { return sigset_; }
  operator sigset_t *() { return &sigset_; }
  operator const sigset_t *() const { return &sigset_; }

private:
  sigset_t sigset_;
};

// One sigaction record: handler, mask and flags, handed to sigaction as it
// is. The constructors that name signals install the record for them
// (failures are not reported: a constructor has no result); destruction
// makes no system call.
class QEL_Sig_Action {
public:
  // The default disposition: null handler, empty mask, no flags.
  QEL_Sig_Action();
  // A null mask is an empty one.
  explicit QEL_Sig_Action(QEL_SignalHandler handler,
                          const sigset_t *mask = nullptr, int flags = 0);
  QEL_Sig_Action(QEL_SignalHandler handler, const QEL_Sig_Set &mask,
                 int flags = 0);
  // Also installs the record for `signum` unless it is 0.
  QEL_Sig_Action(QEL_SignalHandler handler, int signum,
                 const sigset_t *mask = nullptr, int flags = 0);
  QEL_Sig_Action(QEL_SignalHandler handler, int signum, const QEL_Sig_Set &mask,
                 int flags = 0);
  // Also installs the record for every signal 1 to 64 in `signals`.
  QEL_Sig_Action(const QEL_Sig_Set &signals, QEL_SignalHandler handler,
                 const sigset_t *mask = nullptr, int flags = 0);
  QEL_Sig_Action(const QEL_Sig_Set &signals, QEL_SignalHandler handler,
                 const QEL_Sig_Set &mask, int flags = 0);
  ~QEL_Sig_Action() = default;

  // Installs this record for `signum`; the disposition it replaces goes to
  // `old_action` when given. sigaction's result.
  int register_action(int signum, QEL_Sig_Action *old_action = nullptr);
  // Reads the current disposition of `signum` into this record.
  int retrieve_action(int signum);

  QEL_SignalHandler handler() const { return action_.sa_handler; }
  void handler(QEL_SignalHandler handler) { action_.sa_handler = handler; }
  // A three-argument handler, called so once SA_SIGINFO is in the flags.
  void handler(QEL_Sig_Handler_Ex handler) { action_.sa_sigaction = handler; }
  int flags() const { return action_.sa_flags; }
  void flags(int flags) { action_.sa_flags = flags; }
  const sigset_t &mask() const { return action_.sa_mask; }
  // A null mask is an empty one.
  void mask(const sigset_t *mask);
  void mask(const QEL_Sig_Set &mask) { action_.sa_mask = mask.sigset(); }

  struct sigaction *get() {
    return &action_;
  }
  const struct sigaction *get() const { return &action_; }

private:
  void install(int signum);
  void install(const QEL_Sig_Set &signals);

  struct sigaction action_;
};

// Blocks every signal of the default mask for the calling thread from its
// construction to its destruction, then restores the previous mask exactly.
// With the condition clear it does nothing. A failing mask call leaves its
// result in errno.
class QEL_Sig_Guard {
public:
  explicit QEL_Sig_Guard(unsigned int condition = 1);
  ~QEL_Sig_Guard();

  QEL_Sig_Guard(const QEL_Sig_Guard &) = delete;
  QEL_Sig_Guard &operator=(const QEL_Sig_Guard &) = delete;

private:
  QEL_Sig_Set omask_;
  // Set only when the signals were blocked, so that a failed block never
  // "restores" a mask that was not saved.
  bool restore_;
};

#endif
