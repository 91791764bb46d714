/*
 * Exercises the signal set, action, guard and adapter classes against the kernel's real signal
 * state. Tests that install dispositions do so in a child process, whose exit code tells which
 * check failed and which the parent expects to be 0; the guard tests use a thread of their own
 * instead. The signal functions report through file-level counters, read once raise() has
 * returned. For the adapter, control runs from raise() to the trampoline, on to the adapter and
 * then to its target, so the adapter pointer has to be set before the signal is sent.
 */
#include "qel/Signal.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "qel/Sig_Adapter.h"
#include "support/Child_Process.h"

namespace {

using qel_test::spawn;
using qel_test::wait_child;

// What the signal functions below saw; each child starts from zero.
volatile sig_atomic_t action_calls = 0;
volatile sig_atomic_t last_signal = 0;
volatile sig_atomic_t had_info = 0;
// Whether the wrapped action found its own disposition installed.
volatile sig_atomic_t ran_under_own_disposition = 0;

void count_signal(int signum) {
  ++action_calls;
  last_signal = signum;
}

void count_signal_ex(int signum, siginfo_t *info, void *) {
  ++action_calls;
  last_signal = signum;
  // Each call overwrites this, so it tells about the latest signal only; a record that names
  // another signal counts as no info.
  had_info = info != nullptr && info->si_signo == signum;
}

// A record for a three-argument function.
QEL_Sig_Action info_action(QEL_Sig_Handler_Ex f) {
  // The cast gives the null a type, which selects the constructor taking a sigset_t pointer.
  // SA_SIGINFO has to go with a three-argument function, or the kernel would call it with the
  // number alone.
  QEL_Sig_Action action(nullptr, static_cast<const sigset_t *>(nullptr),
                        SA_SIGINFO);
  action.handler(f);
  return action;
}

QEL_SignalHandler current_handler(int signum) {
  QEL_Sig_Action now;
  now.retrieve_action(signum);
  return now.handler();
}

// Meaningful only while the disposition carries SA_SIGINFO: on Linux sa_sigaction shares its
// storage with the one-argument handler.
QEL_Sig_Handler_Ex current_handler_ex(int signum) {
  QEL_Sig_Action now;
  now.retrieve_action(signum);
  return now.get()->sa_sigaction;
}

bool masks_equal(const sigset_t &a, const sigset_t &b) {
  // Linux numbers its signals 1 to 64. Comparing signal by signal leaves out the unused bits of
  // sigset_t, which a plain memory comparison would include.
  for (int s = 1; s <= 64; ++s)
    if (sigismember(&a, s) != sigismember(&b, s))
      return false;
  return true;
}

TEST(Sig_Set, EmptiesFillsAddsAndTests) {
  QEL_Sig_Set set;
  EXPECT_EQ(0, set.is_member(SIGINT));
  EXPECT_EQ(0, set.sig_add(SIGINT));
  EXPECT_EQ(1, set.is_member(SIGINT));
  EXPECT_EQ(0, set.is_member(SIGTERM));
  EXPECT_EQ(0, set.fill_set());
  EXPECT_EQ(1, set.is_member(SIGTERM));
  EXPECT_EQ(1, set.is_member(SIGRTMAX));
  EXPECT_EQ(0, set.empty_set());
  EXPECT_EQ(0, set.is_member(SIGINT));

  EXPECT_EQ(1, QEL_Sig_Set(true).is_member(SIGUSR2));

  errno = 0;
  // 65 is one past the highest signal and 0 is below the lowest. is_member therefore has three
  // answers: 1, 0, and -1 for a number that is no signal.
  EXPECT_EQ(-1, set.sig_add(65));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, set.is_member(0));
}

TEST(Sig_Action, ConstructorsStoreHandlerMaskAndFlags) {
  QEL_Sig_Action none;
  EXPECT_EQ(SIG_DFL, none.handler());
  EXPECT_EQ(0, none.flags());
  EXPECT_TRUE(masks_equal(QEL_Sig_Set().sigset(), none.mask()));

  QEL_Sig_Set mask;
  mask.sig_add(SIGHUP);
  QEL_Sig_Action by_set(count_signal, mask, SA_RESTART);
  EXPECT_EQ(count_signal, by_set.handler());
  EXPECT_EQ(SA_RESTART, by_set.flags());
  EXPECT_TRUE(masks_equal(mask.sigset(), by_set.mask()));

  QEL_Sig_Action by_pointer(count_signal, &mask.sigset(), 0);
  EXPECT_TRUE(masks_equal(mask.sigset(), by_pointer.mask()));

  QEL_Sig_Action null_mask(count_signal, static_cast<const sigset_t *>(nullptr),
                           SA_SIGINFO);
  // A null mask pointer means an empty mask, the same as a default-constructed set.
  EXPECT_TRUE(masks_equal(QEL_Sig_Set().sigset(), null_mask.mask()));
  EXPECT_EQ(SA_SIGINFO, null_mask.flags());

  // Signal 0 names no signal: nothing is installed.
  QEL_Sig_Action zero(count_signal, 0);
  EXPECT_EQ(count_signal, zero.handler());
}

TEST(Sig_Action, InstallsForOneSignal) {
  const pid_t pid = spawn([] {
    QEL_Sig_Set mask;
    mask.sig_add(SIGHUP);
    // This constructor installs the action for SIGUSR1 at once, so no register_action call
    // follows; the record read back must show both the handler and the SIGHUP mask.
    QEL_Sig_Action action(count_signal, SIGUSR1, mask, 0);
    QEL_Sig_Action seen;
    if (seen.retrieve_action(SIGUSR1) != 0 || seen.handler() != count_signal ||
        !masks_equal(seen.mask(), mask.sigset()))
      return 1;
    ::raise(SIGUSR1);
    // raise() returns only after the handler has run in the calling thread, so the counters can be
    // checked without waiting.
    if (action_calls != 1 || last_signal != SIGUSR1)
      return 2;
    // The old disposition comes back through the out-parameter.
    QEL_Sig_Action dfl;
    QEL_Sig_Action old;
    // A default-constructed record holds SIG_DFL, so registering it puts the default disposition
    // back while `old` receives the one it replaced.
    if (dfl.register_action(SIGUSR1, &old) != 0 ||
        old.handler() != count_signal || current_handler(SIGUSR1) != SIG_DFL)
      return 3;
    // A three-argument function under SA_SIGINFO gets the signal's info.
    info_action(count_signal_ex).register_action(SIGUSR2);
    ::raise(SIGUSR2);
    // The counter runs on through the child: one call from the first raise, one from this.
    return action_calls == 2 && last_signal == SIGUSR2 && had_info ? 0 : 4;
  });
  EXPECT_EQ(0, wait_child(pid));
}

TEST(Sig_Action, InstallsForEverySignalOfASet) {
  const pid_t pid = spawn([] {
    QEL_Sig_Set signals;
    signals.sig_add(SIGUSR1);
    signals.sig_add(SIGUSR2);
    // The highest signal number is included so that a walk over the set that stops one short is
    // noticed.
    signals.sig_add(SIGRTMAX);
    QEL_Sig_Action action(signals, count_signal);
    if (current_handler(SIGUSR1) != count_signal ||
        current_handler(SIGUSR2) != count_signal ||
        current_handler(SIGRTMAX) != count_signal)
      return 1;
    // A signal outside the set must keep the disposition it had.
    if (current_handler(SIGHUP) != SIG_DFL)
      return 2;
    ::raise(SIGUSR1);
    ::raise(SIGUSR2);
    ::raise(SIGRTMAX);
    return action_calls == 3 ? 0 : 3;
  });
  EXPECT_EQ(0, wait_child(pid));
}

// The calling thread's mask.
sigset_t signal_thread_mask() {
  sigset_t now;
  // With a null new mask, pthread_sigmask ignores its first argument and only reports the current
  // mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  return now;
}

TEST(Sig_Guard, BlocksEverySignalAndRestoresTheMaskExactly) {
  // On a thread of its own, so the test's mask is never touched.
  bool blocked_all = false, restored = false;
  std::thread t([&] {
    sigset_t start;
    sigemptyset(&start);
    // Starting with two signals already blocked tells restoring the old mask apart from simply
    // unblocking everything.
    sigaddset(&start, SIGUSR2);
    sigaddset(&start, SIGRTMIN + 3);
    pthread_sigmask(SIG_SETMASK, &start, nullptr);
    {
      QEL_Sig_Guard guard;
      // Read while the guard is alive; its destructor at the closing brace puts the old mask back
      // before the next reading.
      const sigset_t inside = signal_thread_mask();
      blocked_all = true;
      for (int s = 1; s <= 64; ++s) {
        // SIGKILL and SIGSTOP cannot be blocked; the thread library keeps
        // its two internal signals for itself.
        if (s == SIGKILL || s == SIGSTOP || s == 32 || s == 33)
          continue;
        if (sigismember(&inside, s) != 1)
          blocked_all = false;
      }
    }
    restored = masks_equal(start, signal_thread_mask());
  });
  // The join comes before the flags are read, which is what makes plain bools enough here.
  t.join();
  EXPECT_TRUE(blocked_all);
  EXPECT_TRUE(restored);
}

TEST(Sig_Guard, ClearConditionChangesNothing) {
  bool unchanged = false;
  std::thread t([&] {
    const sigset_t before = signal_thread_mask();
    {
      QEL_Sig_Guard guard(0);
      // Compared once inside the scope and once after it, since neither the constructor nor the
      // destructor may touch the mask when the condition is 0.
      unchanged = masks_equal(before, signal_thread_mask());
    }
    unchanged = unchanged && masks_equal(before, signal_thread_mask());
  });
  t.join();
  EXPECT_TRUE(unchanged);
}

// The adapter under test, reached from a real signal through a trampoline
// installed with sigaction.
QEL_Sig_Adapter *adapter = nullptr;
// -2 stands for "the trampoline has not run", distinct from the 0 the tests expect.
volatile sig_atomic_t adapter_result = -2;

void trampoline(int signum, siginfo_t *info, void *context) {
  adapter_result =
      adapter->handle_signal(signum, info, static_cast<ucontext_t *>(context));
}

// Sends SIGUSR1 through the trampoline to `a`.
int deliver(QEL_Sig_Adapter &a) {
  // The handler dereferences this pointer, so it is set before the trampoline is installed and the
  // signal raised. `a` only has to live until raise() returns.
  adapter = &a;
  adapter_result = -2;
  info_action(trampoline).register_action(SIGUSR1);
  return ::raise(SIGUSR1);
}

class Recording_Handler : public QEL_Event_Handler {
public:
  int handle_signal(int signum, siginfo_t *info, ucontext_t *) override {
    count_signal_ex(signum, info, nullptr);
    return -1; // the adapter answers 0 whatever its target says
  }
};

TEST(Sig_Adapter, WrapsAnEventHandler) {
  const pid_t pid = spawn([] {
    Recording_Handler target;
    QEL_Sig_Adapter a(&target, 7);
    if (a.sigkey() != 7)
      return 1;
    deliver(a);
    return action_calls == 1 && last_signal == SIGUSR1 && had_info &&
                   adapter_result == 0
               ? 0
               : 2;
  });
  EXPECT_EQ(0, wait_child(pid));
}

TEST(Sig_Adapter, WrapsAFunction) {
  const pid_t pid = spawn([] {
    QEL_Sig_Adapter a(count_signal_ex, 9);
    if (a.sigkey() != 9)
      return 1;
    deliver(a);
    return action_calls == 1 && last_signal == SIGUSR1 && had_info &&
                   adapter_result == 0
               ? 0
               : 2;
  });
  EXPECT_EQ(0, wait_child(pid));
}

void wrapped_action(int signum, siginfo_t *info, void *) {
  ++action_calls;
  last_signal = signum;
  had_info = info != nullptr;
  // Asked while the action is running, to see whether the adapter installed it before the call.
  // The later call with signal 0 overwrites the flag, so the test reads it right after the first
  // delivery.
  ran_under_own_disposition = current_handler_ex(signum) == wrapped_action;
}

TEST(Sig_Adapter, RunsAnActionUnderItsOwnDisposition) {
  const pid_t pid = spawn([] {
    QEL_Sig_Adapter a(info_action(wrapped_action), 3);
    deliver(a);
    if (action_calls != 1 || last_signal != SIGUSR1 || !had_info ||
        !ran_under_own_disposition || adapter_result != 0)
      return 1;
    // The trampoline's disposition is back.
    if (current_handler_ex(SIGUSR1) != trampoline)
      return 2;
    // Signal 0 installs nothing but still action_calls the action.
    if (a.handle_signal(0) != 0 || action_calls != 2 || last_signal != 0)
      return 3;
    // An action in the one-argument form is called with the number only.
    QEL_Sig_Adapter plain(QEL_Sig_Action(count_signal), 4);
    // Installs the trampoline afresh for the new adapter. The count goes from 2 to 3: one
    // delivery, one call with signal 0, and this one.
    deliver(plain);
    if (action_calls != 3 || adapter_result != 0)
      return 4;
    // A default disposition names nothing to call.
    QEL_Sig_Adapter dfl(QEL_Sig_Action(), 5);
    // The count must still be 3, and having nothing to call is still answered with 0.
    return dfl.handle_signal(0) == 0 && action_calls == 3 ? 0 : 5;
  });
  EXPECT_EQ(0, wait_child(pid));
}

} // namespace
