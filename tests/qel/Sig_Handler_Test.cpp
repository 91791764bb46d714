/*
 * Checks how signals are registered, dispatched and removed, first with one handler per signal and
 * then with several adapters per signal. A case passes a lambda to a child process, which
 * registers recording handlers, raises signals at itself and returns a status that the parent
 * compares with the expected one. The handlers log their ids and arguments from signal context
 * into globals and fields, and the child reads these back once raise returns. Other helpers query
 * the installed disposition or the thread's signal mask, so that a case can check the table and
 * the system state separately.
 */
#include "qel/Sig_Handler.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <thread>

#include <gtest/gtest.h>

#include "qel/Event_Handler.h"
#include "qel/Sig_Adapter.h"
#include "support/Child_Process.h"

// Signal dispositions and the handler table are process-wide, so every case
// runs in a child of its own; a child reports the first failed check on
// stderr and exits with 1.
#define CHILD_CHECK(cond)                                                      \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__,    \
                   #cond);                                                     \
      return 1;                                                                \
    }                                                                          \
  } while (0)

namespace {

using qel_test::spawn;
using qel_test::wait_child;

// The value returned by the body becomes the result: 0 for a body that passes, 1 from a failed
// CHILD_CHECK. A child ended by a signal is expected to give 128 plus the signal number, which one
// case relies on.
template <typename F> int in_child(F body) {
  return wait_child(spawn(body));
}

// The ids of the handlers a signal reached, in call order.
volatile sig_atomic_t calls[64];
// Both the count and the array are volatile sig_atomic_t because they are written inside signal
// handlers and read by the code that was interrupted.
volatile sig_atomic_t ncalls = 0;

// Runs in signal context, so it only stores into the fixed array. Once 64 ids are held, further
// ones are dropped and the count stays at 64.
void record(int id) {
  if (ncalls < 64)
    calls[ncalls++] = id;
}

// Compares the whole log, so an extra call fails just as a missing one does: a log of 1, 3 against
// {1, 2, 3} already fails on 2 != 3.
bool calls_are(std::initializer_list<int> ids) {
  if (static_cast<size_t>(ncalls) != ids.size())
    return false;
  // With the counts equal, the index stays within the entries that were recorded.
  int i = 0;
  for (int id : ids)
    if (calls[i++] != id)
      return false;
  return true;
}

// Resets the count alone. Old ids stay in the array but are not compared, since calls_are reads no
// further than the count.
void clear_calls() {
  ncalls = 0;
}

// The handler used by nearly every case. It notes what it was called with and leaves the judging
// to the child's main flow, where CHILD_CHECK can return.
class Recorder : public QEL_Event_Handler {
public:
  // The answer is what handle_signal returns to the dispatcher: with 0 the handler stays
  // registered, with -1 it is expected to be closed and taken out.
  explicit Recorder(int id = 1, int answer = 0) : id_(id), answer_(answer) {}

  int handle_signal(int signum, siginfo_t *info, ucontext_t *) override {
    record(id_);
    ++signals;
    last_signum = signum;
    // Overwritten on each call, so it describes the latest delivery only. Comparing si_signo also
    // catches an info record that belongs to another signal.
    had_info = info != nullptr && info->si_signo == signum;
    // The dispatcher must give the interrupted code its errno back.
    errno = EIO;
    return answer_;
  }
  int handle_close(int handle, unsigned long mask) override {
    ++closes;
    close_handle = handle;
    close_mask = mask;
    return 0;
  }

  // These three are written while a signal is being handled, hence volatile sig_atomic_t as for
  // the log.
  volatile sig_atomic_t signals = 0;
  volatile sig_atomic_t last_signum = 0;
  volatile sig_atomic_t had_info = 0;
  int closes = 0;
  int close_handle = 0;
  unsigned long close_mask = 0;

private:
  int id_;
  int answer_;
};

// Goes by the installed disposition and not by the handler table, since the two can differ:
// swapping a table entry leaves the disposition alone.
QEL_Sig_Action current(int signum) {
  QEL_Sig_Action now;
  now.retrieve_action(signum);
  return now;
}

// Reads the three-argument member, which is the one that counts when SA_SIGINFO is set. For
// SIG_DFL, SIG_IGN and one-argument functions the cases use handler() instead.
QEL_Sig_Handler_Ex current_ex(int signum) {
  return current(signum).get()->sa_sigaction;
}

// True only if all the requested bits are set; other bits may be set as well. A negated call
// proves absence only when it asks for a single flag.
bool has_flags(int signum, int flags) {
  return (current(signum).flags() & flags) == flags;
}

// A three-argument record for `f` with the given flags.
QEL_Sig_Action ex_action(QEL_Sig_Handler_Ex f, int flags) {
  // The cast gives the null mask a type, so that the constructor taking a sigset_t pointer is
  // chosen.
  QEL_Sig_Action action(nullptr, static_cast<const sigset_t *>(nullptr),
                        flags | SA_SIGINFO);
  action.handler(f);
  return action;
}

// Compares member by member over signals 1 to 64, because sigset_t has no comparison operator and
// its raw bytes may include parts that carry no meaning.
bool same_mask(const sigset_t &a, const sigset_t &b) {
  for (int s = 1; s <= 64; ++s)
    if (sigismember(&a, s) != sigismember(&b, s))
      return false;
  return true;
}

// ------------------------------------------------------------ Sig_Handler

TEST(Sig_Handler, RaiseReachesHandleSignalAndSetsThePendingFlag) {
  EXPECT_EQ(0, in_child([] {
              // Declared before the Sig_Handler and therefore destroyed after it. The destructor
              // of sh closes whatever the table still holds, so a registered Recorder must still
              // be alive then.
              Recorder r;
              QEL_Sig_Handler sh;
              QEL_Sig_Handler::sig_pending(0);
              CHILD_CHECK(QEL_Sig_Handler::sig_pending() == 0);

              CHILD_CHECK(sh.register_handler(SIGUSR1, &r) == 0);
              CHILD_CHECK(sh.handler(SIGUSR1) == &r);
              CHILD_CHECK(current_ex(SIGUSR1) == &QEL_Sig_Handler::dispatch);
              CHILD_CHECK(has_flags(SIGUSR1, SA_SIGINFO));

              // EDOM differs from the EIO that the Recorder stores, so finding EDOM after the
              // raise shows that the dispatcher saved and restored errno. Nothing that could set
              // errno may come between the raise and the check.
              errno = EDOM;
              ::raise(SIGUSR1);
              CHILD_CHECK(errno == EDOM);
              CHILD_CHECK(r.signals == 1 && r.last_signum == SIGUSR1);
              CHILD_CHECK(r.had_info);
              CHILD_CHECK(QEL_Sig_Handler::sig_pending() == 1);
              // An answer of 0 must neither close the handler nor take it out of the table.
              CHILD_CHECK(r.closes == 0 && sh.handler(SIGUSR1) == &r);
              QEL_Sig_Handler::sig_pending(0);
              CHILD_CHECK(QEL_Sig_Handler::sig_pending() == 0);

              // Without a handler in the table the signal still marks the
              // flag, so an event loop wakes.
              CHILD_CHECK(sh.handler(SIGUSR1, nullptr) == &r);
              ::raise(SIGUSR1);
              CHILD_CHECK(QEL_Sig_Handler::sig_pending() == 1);
              CHILD_CHECK(r.signals == 1);
              return 0;
            }));
}

TEST(Sig_Handler, PendingFlagSetInOneThreadIsSeenInAnother) {
  // As a signal that interrupts one thread of an event loop and is looked
  // for by another, whose wait it ended (a race for ThreadSanitizer unless
  // the flag is atomic).
  EXPECT_EQ(0, in_child([] {
              Recorder r;
              QEL_Sig_Handler sh;
              QEL_Sig_Handler::sig_pending(0);
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r) == 0);
              // The loop ends only when the flag becomes visible in this thread. If it never did,
              // the join below would not return.
              std::thread looking([] {
                while (QEL_Sig_Handler::sig_pending() == 0)
                  std::this_thread::yield();
              });
              ::raise(SIGUSR1);
              looking.join();
              CHILD_CHECK(r.signals == 1);
              return 0;
            }));
}

TEST(Sig_Handler, MinusOneClosesOnceAndRestoresTheDefaultAction) {
  // The child's last raise must find the default action and end it.
  EXPECT_EQ(128 + SIGUSR1, in_child([] {
              Recorder r(1, -1);
              QEL_Sig_Handler sh;
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r) == 0);
              ::raise(SIGUSR1);
              CHILD_CHECK(r.signals == 1);
              // No I/O handle is involved, so handle_close is expected to get -1 as its handle and
              // the signal mask as the reason.
              CHILD_CHECK(r.closes == 1 && r.close_handle == -1 &&
                          r.close_mask == QEL_Event_Handler::SIGNAL_MASK);
              CHILD_CHECK(sh.handler(SIGUSR1) == nullptr);
              CHILD_CHECK(current(SIGUSR1).handler() == SIG_DFL);
              // Gone from the table: destruction does not close it again.
              { QEL_Sig_Handler other; }
              CHILD_CHECK(r.closes == 1);
              ::raise(SIGUSR1);
              // Reached only if the last raise did not end the child; the 0 then fails the
              // comparison with 128 + SIGUSR1.
              return 0;
            }));
}

// A one-argument function that stands for a disposition set up without the table. If it ran in
// place of a registered handler, its id 99 would show up in the log.
void plain_function(int) {
  record(99);
}

TEST(Sig_Handler, RegistrationHandsBackWhatItReplaces) {
  EXPECT_EQ(
      0, in_child([] {
        Recorder r1(1), r2(2), r3(3);
        QEL_Sig_Handler sh;
        // Constructing the record with a signal number also installs it, so the registration below
        // has a disposition to replace and hand back.
        QEL_Sig_Action own(plain_function, SIGUSR2);

        QEL_Sig_Set mask;
        mask.sig_add(SIGHUP);
        // The function is left null on purpose: the dispatcher gets installed whatever the record
        // says, and only the mask and flags are taken from it.
        const QEL_Sig_Action given(nullptr, mask, SA_RESTART);
        // Starts as a handler that was never registered, so the null found afterwards must have
        // been written by the call.
        QEL_Event_Handler *old_sh = &r3;
        QEL_Sig_Action old;
        CHILD_CHECK(sh.register_handler(SIGUSR2, &r1, &given, &old_sh, &old) ==
                    0);
        CHILD_CHECK(old_sh == nullptr);
        CHILD_CHECK(old.handler() == plain_function);
        CHILD_CHECK(current_ex(SIGUSR2) == &QEL_Sig_Handler::dispatch);
        // SA_SIGINFO was not in the given flags; registration has to add it, because the
        // dispatcher takes three arguments.
        CHILD_CHECK(has_flags(SIGUSR2, SA_RESTART | SA_SIGINFO));
        CHILD_CHECK(same_mask(current(SIGUSR2).mask(), mask.sigset()));
        // The caller's record is not rewritten.
        CHILD_CHECK(given.handler() == SIG_DFL);

        // Without an action: an empty mask and SA_SIGINFO alone.
        CHILD_CHECK(sh.register_handler(SIGUSR2, &r2, nullptr, &old_sh) == 0);
        CHILD_CHECK(old_sh == &r1);
        CHILD_CHECK(sigismember(&current(SIGUSR2).mask(), SIGHUP) == 0);
        CHILD_CHECK(!has_flags(SIGUSR2, SA_RESTART));

        // Swapping the table entry keeps the disposition.
        CHILD_CHECK(sh.handler(SIGUSR2, &r3) == &r2);
        CHILD_CHECK(current_ex(SIGUSR2) == &QEL_Sig_Handler::dispatch);
        ::raise(SIGUSR2);
        CHILD_CHECK(calls_are({3}));
        // A replaced handler is handed back and not closed; closing belongs to removal.
        CHILD_CHECK(r1.closes == 0 && r2.closes == 0);
        return 0;
      }));
}

TEST(Sig_Handler, RemovalClosesAndInstallsTheGivenOrDefaultAction) {
  EXPECT_EQ(0, in_child([] {
              Recorder r;
              QEL_Sig_Handler sh;
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r) == 0);
              const QEL_Sig_Action ignore(SIG_IGN);
              QEL_Sig_Action old;
              // With an action given, that action is installed in place of the default, and the
              // old record shows the dispatcher that was there.
              CHILD_CHECK(sh.remove_handler(SIGUSR1, &ignore, &old) == 0);
              CHILD_CHECK(r.closes == 1 && r.close_handle == -1 &&
                          r.close_mask == QEL_Event_Handler::SIGNAL_MASK);
              CHILD_CHECK(old.get()->sa_sigaction ==
                          &QEL_Sig_Handler::dispatch);
              CHILD_CHECK(current(SIGUSR1).handler() == SIG_IGN);
              CHILD_CHECK(sh.handler(SIGUSR1) == nullptr);
              ::raise(SIGUSR1);
              CHILD_CHECK(r.signals == 0);

              // Nothing left to close, but the default still comes back.
              CHILD_CHECK(sh.remove_handler(SIGUSR1) == 0);
              // The second removal finds an empty entry, so the count of closes must stay at 1.
              CHILD_CHECK(r.closes == 1);
              CHILD_CHECK(current(SIGUSR1).handler() == SIG_DFL);

              // Likewise for a signal the table never held.
              QEL_Sig_Action own(plain_function, SIGUSR2);
              CHILD_CHECK(sh.remove_handler(SIGUSR2) == 0);
              CHILD_CHECK(current(SIGUSR2).handler() == SIG_DFL);
              return 0;
            }));
}

TEST(Sig_Handler, BadNumbersAndFailedInstallsChangeNothing) {
  EXPECT_EQ(0, in_child([] {
              Recorder r1(1), r2(2);
              QEL_Sig_Handler sh;
              // 0 and -1 lie just below the valid numbers 1 to 64, 65 just above them and 1000 far
              // outside.
              for (int signum : {0, -1, 65, 1000}) {
                errno = 0;
                CHILD_CHECK(sh.register_handler(signum, &r1) == -1);
                CHILD_CHECK(errno == EINVAL);
                errno = 0;
                CHILD_CHECK(sh.remove_handler(signum) == -1);
                CHILD_CHECK(errno == EINVAL);
                CHILD_CHECK(sh.handler(signum) == nullptr);
                // The table must not take a handler for a bad number either; null here means there
                // was no earlier entry to return.
                CHILD_CHECK(sh.handler(signum, &r1) == nullptr);
              }

              // The system refuses these dispositions: the table keeps what
              // it held, so the refused handler is never closed later.
              errno = 0;
              CHILD_CHECK(sh.register_handler(SIGKILL, &r1) == -1);
              CHILD_CHECK(errno == EINVAL);
              CHILD_CHECK(sh.handler(SIGKILL) == nullptr);
              // The two-argument handler() changes the table entry and not the disposition, so it
              // works even for SIGSTOP. It returns null because the entry was empty, and r1 is now
              // held there.
              CHILD_CHECK(sh.handler(SIGSTOP, &r1) == nullptr);
              CHILD_CHECK(sh.register_handler(SIGSTOP, &r2) == -1);
              // After the refused registration the entry must still be r1 and not r2.
              CHILD_CHECK(sh.handler(SIGSTOP) == &r1);
              { QEL_Sig_Handler other; }
              // Destroying the temporary object emptied the shared table, which closed r1 once. r2
              // never got in, so it is not closed.
              CHILD_CHECK(r1.closes == 1 && r2.closes == 0);
              return 0;
            }));
}

TEST(Sig_Handler, DestructionRemovesEveryHandlerOfTheSharedTable) {
  EXPECT_EQ(0, in_child([] {
              Recorder r1(1), r2(2);
              // Allocated on the heap so that it can be destroyed ahead of b, while b's own
              // registration is still in place.
              QEL_Sig_Handler *a = new QEL_Sig_Handler;
              QEL_Sig_Handler b;
              CHILD_CHECK(a->register_handler(SIGUSR1, &r1) == 0);
              CHILD_CHECK(b.register_handler(SIGUSR2, &r2) == 0);
              // Each object finds the handler that was registered through the other one, which
              // shows that they share a table.
              CHILD_CHECK(b.handler(SIGUSR1) == &r1);
              CHILD_CHECK(a->handler(SIGUSR2) == &r2);
              delete a;
              // Deleting one object closes the handlers registered through either of them, so b is
              // left with an empty table although it still exists.
              CHILD_CHECK(r1.closes == 1 && r2.closes == 1);
              CHILD_CHECK(r1.close_mask == QEL_Event_Handler::SIGNAL_MASK);
              CHILD_CHECK(current(SIGUSR1).handler() == SIG_DFL);
              CHILD_CHECK(current(SIGUSR2).handler() == SIG_DFL);
              CHILD_CHECK(b.handler(SIGUSR1) == nullptr);
              CHILD_CHECK(b.handler(SIGUSR2) == nullptr);
              return 0;
            }));
}

// Moves itself to SIGUSR2 when it is closed, which re-enters the
// registration operations while the removal still holds the lock.
class Moving_Handler : public Recorder {
public:
  // Keeps only a reference, so the Sig_Handler has to outlive this object.
  explicit Moving_Handler(QEL_Sig_Handler &sh) : sh_(sh) {}
  int handle_close(int handle, unsigned long mask) override {
    Recorder::handle_close(handle, mask);
    // The result is stored for the child to check later, since a CHILD_CHECK in here would return
    // from handle_close and not end the case.
    reregistered = sh_.register_handler(SIGUSR2, this);
    return 0;
  }
  // Starts at -2, which is neither the 0 of success nor the -1 of failure, so a handle_close that
  // never ran can be told apart.
  int reregistered = -2;

private:
  QEL_Sig_Handler &sh_;
};

TEST(Sig_Handler, HandleCloseMayRegisterAgain) {
  EXPECT_EQ(0, in_child([] {
              // Comes first because the handler needs a reference to it. The handler is thus
              // destroyed before the table's owner, the reverse of the other cases.
              QEL_Sig_Handler sh;
              Moving_Handler m(sh);
              CHILD_CHECK(sh.register_handler(SIGUSR1, &m) == 0);
              CHILD_CHECK(sh.remove_handler(SIGUSR1) == 0);
              // One close is expected although the handler registers itself again during it: the
              // removal concerns SIGUSR1, and the new entry is under SIGUSR2.
              CHILD_CHECK(m.closes == 1 && m.reregistered == 0);
              CHILD_CHECK(sh.handler(SIGUSR2) == &m);
              ::raise(SIGUSR2);
              CHILD_CHECK(m.signals == 1 && m.last_signum == SIGUSR2);
              // Out of the table before it goes, ahead of the table's owner.
              CHILD_CHECK(sh.handler(SIGUSR2, nullptr) == &m);
              return 0;
            }));
}

// With a null new set, pthread_sigmask ignores the SIG_SETMASK argument and only reports the
// calling thread's mask.
sigset_t thread_mask() {
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  return now;
}

TEST(Sig_Handler, GuardHoldsTheSignalBackAndRestoresTheExactMask) {
  EXPECT_EQ(0, in_child([] {
              Recorder r;
              QEL_Sig_Handler sh;
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r) == 0);
              sigset_t start;
              sigemptyset(&start);
              // SIGUSR2 and a real-time signal are blocked beforehand, so a guard that simply
              // unblocked everything at its end would be caught. SIGUSR1 is left out, or it could
              // not be delivered when the guard goes.
              sigaddset(&start, SIGUSR2);
              sigaddset(&start, SIGRTMIN + 2);
              pthread_sigmask(SIG_SETMASK, &start, nullptr);
              {
                QEL_Sig_Guard guard;
                ::raise(SIGUSR1);
                CHILD_CHECK(r.signals == 0);
                sigset_t pending;
                sigpending(&pending);
                // Shows that the signal was raised and is waiting, and was not merely lost.
                CHILD_CHECK(sigismember(&pending, SIGUSR1) == 1);
              }
              // Delivered as the guard's scope ends, and the mask is the
              // one from before, no more and no less.
              CHILD_CHECK(r.signals == 1);
              CHILD_CHECK(same_mask(start, thread_mask()));
              return 0;
            }));
}

// ----------------------------------------------------------- Sig_Handlers

int key_of(QEL_Event_Handler *adapter) {
  // A null pointer stays null through dynamic_cast, so an empty slot and a handler of another type
  // both give -100, which matches none of the positive keys the cases expect.
  QEL_Sig_Adapter *a = dynamic_cast<QEL_Sig_Adapter *>(adapter);
  return a != nullptr ? a->sigkey() : -100;
}

TEST(Sig_Handlers, CallsEveryHandlerInSlotOrderAndRemovesByKey) {
  EXPECT_EQ(0, in_child([] {
              Recorder r1(1), r2(2), r3(3);
              QEL_Sig_Handlers sh;
              QEL_Sig_Handler::sig_pending(0);
              // Keys start at 1.
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r1) == 1);
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r2) == 2);
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r3) == 3);
              CHILD_CHECK(current_ex(SIGUSR1) == &QEL_Sig_Handlers::dispatch);
              CHILD_CHECK(has_flags(SIGUSR1, SA_RESTART | SA_SIGINFO));
              // handler() returns the adapter in the first slot and not the Recorder it wraps, so
              // the cases compare keys and not addresses.
              CHILD_CHECK(key_of(sh.handler(SIGUSR1)) == 1);

              errno = EDOM;
              ::raise(SIGUSR1);
              CHILD_CHECK(errno == EDOM);
              CHILD_CHECK(calls_are({1, 2, 3}));
              CHILD_CHECK(r2.had_info);
              CHILD_CHECK(QEL_Sig_Handler::sig_pending() == 1);

              // Takes out the middle adapter only. Two others remain, so the dispatcher has to
              // stay installed.
              CHILD_CHECK(sh.remove_handler(SIGUSR1, nullptr, nullptr, 2) == 0);
              CHILD_CHECK(current_ex(SIGUSR1) == &QEL_Sig_Handlers::dispatch);
              clear_calls();
              ::raise(SIGUSR1);
              CHILD_CHECK(calls_are({1, 3}));

              // -1 takes every adapter; the default action comes back and
              // the wrapped handlers are left alone.
              QEL_Sig_Action old;
              CHILD_CHECK(sh.remove_handler(SIGUSR1, nullptr, &old, -1) == 0);
              CHILD_CHECK(old.get()->sa_sigaction ==
                          &QEL_Sig_Handlers::dispatch);
              CHILD_CHECK(current(SIGUSR1).handler() == SIG_DFL);
              CHILD_CHECK(sh.handler(SIGUSR1) == nullptr);
              CHILD_CHECK(r1.closes + r2.closes + r3.closes == 0);
              // Keys 1 to 3 were handed out and removed, yet the next one is 4: a key is not used
              // again after its adapter has gone.
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r1) == 4);
              return 0;
            }));
}

// Checks, while it runs, that its own disposition is the installed one.
volatile sig_atomic_t foreign_under_own = 0;

// Its id 100 keeps it apart from the Recorders in the log. The check shows whether the dispatcher
// puts this function's own disposition back for the length of the call.
void foreign_function(int signum, siginfo_t *info, void *) {
  record(100);
  foreign_under_own =
      info != nullptr && current_ex(signum) == &foreign_function;
}

TEST(Sig_Handlers, KeepsAForeignFunctionAndCallsItFirst) {
  EXPECT_EQ(
      0, in_child([] {
        Recorder r(1);
        QEL_Sig_Handlers sh;
        // The first takeover may lack SA_RESTART.
        CHILD_CHECK(ex_action(foreign_function, 0).register_action(SIGUSR1) ==
                    0);
        QEL_Sig_Action old;
        // The key is 2 because the function found in place is wrapped in an adapter first and gets
        // key 1, which also puts it in the first slot.
        CHILD_CHECK(sh.register_handler(SIGUSR1, &r, nullptr, nullptr, &old) ==
                    2);
        CHILD_CHECK(old.get()->sa_sigaction == &foreign_function);
        CHILD_CHECK(key_of(sh.handler(SIGUSR1)) == 1);
        ::raise(SIGUSR1);
        CHILD_CHECK(calls_are({100, 1}));
        CHILD_CHECK(foreign_under_own);
        // Once the function has returned, the dispatcher must be installed again, or later signals
        // would bypass the adapters.
        CHILD_CHECK(current_ex(SIGUSR1) == &QEL_Sig_Handlers::dispatch);

        // A second one without SA_RESTART is refused and left as it
        // is; with SA_RESTART it is taken over too.
        CHILD_CHECK(ex_action(foreign_function, 0).register_action(SIGUSR2) ==
                    0);
        errno = 0;
        CHILD_CHECK(sh.register_handler(SIGUSR2, &r) == -1);
        CHILD_CHECK(errno == EBUSY);
        CHILD_CHECK(current_ex(SIGUSR2) == &foreign_function);
        CHILD_CHECK(sh.handler(SIGUSR2) == nullptr);
        CHILD_CHECK(
            ex_action(foreign_function, SA_RESTART).register_action(SIGUSR2) ==
            0);
        // Any positive key will do, so the case does not depend on whether the refused attempt
        // used one up.
        CHILD_CHECK(sh.register_handler(SIGUSR2, &r) > 0);
        clear_calls();
        ::raise(SIGUSR2);
        CHILD_CHECK(calls_are({100, 1}));
        return 0;
      }));
}

TEST(Sig_Handlers, HoldsTwentyAdaptersPerSignal) {
  // Each round runs in its own child, so the second starts with no adapters left over from the
  // first.
  for (bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "with a foreign function" : "ours only");
    EXPECT_EQ(
        0, in_child([foreign] {
          Recorder r(1);
          QEL_Sig_Handlers sh;
          if (foreign)
            ex_action(foreign_function, SA_RESTART).register_action(SIGUSR1);
          int last_key = 0;
          // The foreign function takes a slot of its own. With a limit of 20, the second round has
          // room for only 19 more.
          const int ours =
              QEL_Sig_Handlers::QEL_MAX_SIGNAL_HANDLERS - (foreign ? 1 : 0);
          // The same Recorder is registered each time and gets a separate adapter, so one raise
          // has to call it as many times as it was registered.
          for (int i = 0; i < ours; ++i)
            CHILD_CHECK((last_key = sh.register_handler(SIGUSR1, &r)) > 0);
          errno = 0;
          CHILD_CHECK(sh.register_handler(SIGUSR1, &r) == -1);
          CHILD_CHECK(errno == ENOMEM);
          ::raise(SIGUSR1);
          // The foreign function writes to the log but not to r.signals, so this counts only the
          // adapters registered here.
          CHILD_CHECK(r.signals == ours);
          // Room again once one goes.
          CHILD_CHECK(sh.remove_handler(SIGUSR1, nullptr, nullptr, last_key) ==
                      0);
          CHILD_CHECK(sh.register_handler(SIGUSR1, &r) > 0);
          return 0;
        }));
  }
}

TEST(Sig_Handlers, HandlerSwapsTheFirstAdapter) {
  EXPECT_EQ(0, in_child([] {
              Recorder r1(1), r2(2), r3(3);
              QEL_Sig_Handlers sh;
              // Nothing to swap: nothing changes.
              CHILD_CHECK(sh.handler(SIGUSR1, &r1) == nullptr);
              CHILD_CHECK(sh.handler(SIGUSR1) == nullptr);

              CHILD_CHECK(sh.register_handler(SIGUSR1, &r1) == 1);
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r2) == 2);
              QEL_Event_Handler *old = sh.handler(SIGUSR1, &r3);
              CHILD_CHECK(key_of(old) == 1);
              // The swap wraps r3 in a new adapter, which gets the next key after 1 and 2.
              CHILD_CHECK(key_of(sh.handler(SIGUSR1)) == 3);
              ::raise(SIGUSR1);
              // The new adapter takes over the first slot and does not go to the end, so r3 runs
              // before r2.
              CHILD_CHECK(calls_are({3, 2}));
              // The caller owns what it got back.
              delete old;
              CHILD_CHECK(sh.remove_handler(SIGUSR1) == 0);
              return 0;
            }));
}

// Answers -1, so the dispatcher gives up its slot; counts its deletions.
int adapters_deleted = 0;

class Quitting_Adapter : public QEL_Sig_Adapter {
public:
  Quitting_Adapter(QEL_Event_Handler *handler, int key)
      : QEL_Sig_Adapter(handler, key) {}
  ~Quitting_Adapter() override { ++adapters_deleted; }
  int handle_signal(int signum, siginfo_t *info, ucontext_t *context) override {
    // The base call passes the signal on to the wrapped Recorder, so the call is logged. Its
    // result is dropped, and -1 is returned whatever the Recorder answered.
    QEL_Sig_Adapter::handle_signal(signum, info, context);
    return -1;
  }
};

// The using-declaration makes insert_i public here, so that a case can put in an adapter of its
// own type.
class Test_Sig_Handlers : public QEL_Sig_Handlers {
public:
  using QEL_Sig_Handlers::insert_i;
};

TEST(Sig_Handlers, RetiredAdapterIsDeletedOnlyOutsideTheSignal) {
  EXPECT_EQ(0, in_child([] {
              Recorder r1(1), r2(2), r3(3);
              Test_Sig_Handlers sh;
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r1) == 1);
              // Made with new because the table deletes it later. Key 50 stays clear of the low
              // keys that registration hands out in this case.
              Quitting_Adapter *q = new Quitting_Adapter(&r2, 50);
              CHILD_CHECK(Test_Sig_Handlers::insert_i(SIGUSR1, q) == 0);
              // Inserting the same adapter again returns 1 and adds nothing; the log after the
              // raise shows r2 only once.
              CHILD_CHECK(Test_Sig_Handlers::insert_i(SIGUSR1, q) == 1);

              ::raise(SIGUSR1);
              CHILD_CHECK(calls_are({1, 2}));
              // Its slot is free, but the heap was not touched in the
              // signal handler.
              CHILD_CHECK(adapters_deleted == 0);
              clear_calls();
              ::raise(SIGUSR1);
              CHILD_CHECK(calls_are({1}));

              // The next registration reclaims it ...
              CHILD_CHECK(sh.register_handler(SIGUSR1, &r3) > 0);
              CHILD_CHECK(adapters_deleted == 1);

              // ... and so does the next removal, even of another key.
              CHILD_CHECK(Test_Sig_Handlers::insert_i(
                              SIGUSR1, new Quitting_Adapter(&r2, 51)) == 0);
              ::raise(SIGUSR1);
              // The second adapter has answered -1 and left its slot, but the count still stands
              // at 1 from the first, as nothing has reclaimed it yet.
              CHILD_CHECK(adapters_deleted == 1);
              CHILD_CHECK(sh.remove_handler(SIGUSR1, nullptr, nullptr, 1) == 0);
              CHILD_CHECK(adapters_deleted == 2);
              clear_calls();
              ::raise(SIGUSR1);
              // r1 went with key 1 and both quitting adapters have retired, which leaves only r3.
              CHILD_CHECK(calls_are({3}));
              return 0;
            }));
}

TEST(Sig_Handlers, BadNumbersAndFailedInstallsLeaveNoAdapter) {
  EXPECT_EQ(0, in_child([] {
              Recorder r;
              QEL_Sig_Handlers sh;
              for (int signum : {0, -1, 65}) {
                errno = 0;
                CHILD_CHECK(sh.register_handler(signum, &r) == -1);
                CHILD_CHECK(errno == EINVAL);
                CHILD_CHECK(sh.remove_handler(signum) == -1);
                CHILD_CHECK(sh.handler(signum) == nullptr);
                CHILD_CHECK(sh.handler(signum, &r) == nullptr);
              }
              errno = 0;
              // SIGKILL is a valid number, so the failure comes from the system and not from the
              // range check. The empty slot afterwards shows that no adapter stayed behind.
              CHILD_CHECK(sh.register_handler(SIGKILL, &r) == -1);
              CHILD_CHECK(errno == EINVAL);
              CHILD_CHECK(sh.handler(SIGKILL) == nullptr);
              return 0;
            }));
}

} // namespace
