#include "qel/Sig_Handler.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

#include "qel/Event_Handler.h"
#include "qel/OS_Errno.h"
#include "qel/Object_Manager.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Sig_Adapter.h"

namespace {

// Table size: signal numbers 1 to 64; entry 0 is never used.
constexpr int QEL_NSIG = 65;

// The object manager's recursive signal-handler lock; null with EAGAIN when
// there is no manager.
QEL_Recursive_Thread_Mutex *sig_handler_lock() {
  QEL_Recursive_Thread_Mutex *lock =
      QEL_Object_Manager::preallocated_lock<QEL_Recursive_Thread_Mutex>(
          QEL_Object_Manager::QEL_SIG_HANDLER_LOCK);
  if (lock == nullptr)
    errno = EAGAIN;
  return lock;
}

// Nothing is held when there is no lock or taking it fails.
using Sig_Lock_Guard = QEL_Optional_Guard<QEL_Recursive_Thread_Mutex>;

// The dispatchers read these in signal context, possibly on another thread
// than the one registering, so they are lock-free atomics.
static_assert(std::atomic<QEL_Event_Handler *>::is_always_lock_free,
              "the dispatcher must read the table without a lock");
static_assert(std::atomic<uintptr_t>::is_always_lock_free,
              "the dispatcher must retire slots without a lock");

std::atomic<QEL_Event_Handler *> signal_handlers[QEL_NSIG];

// The adapters of one signal. A slot word is 0 when free, the adapter's
// address when used, and that address with the low bit set once the
// dispatcher has retired it. A retired slot stays taken until its adapter
// is deleted under the lock: the heap cannot be used in signal context.
// One word per slot lets the dispatcher retire with a single
// compare-and-swap that cannot hit an adapter put there since. All but
// dispatch run under the lock.
class Sig_Handler_Set {
public:
  // 0, 1 when the adapter is there already, -1 with ENOMEM when full.
  int insert(QEL_Sig_Adapter *adapter);
  // Takes the adapter out of its slot without deleting it.
  void take_out(QEL_Sig_Adapter *adapter);
  // Puts `adapter` in the first used slot; the one it replaces, or null.
  QEL_Sig_Adapter *replace_first(QEL_Sig_Adapter *adapter);
  // Deletes the adapters with the key, or all of them for -1.
  void remove(int sigkey);
  // Deletes the adapters the dispatcher retired and frees their slots.
  void reclaim();
  QEL_Sig_Adapter *first() const;
  bool empty() const { return first() == nullptr; }

  // Signal context: no lock, no heap.
  void dispatch(int signum, siginfo_t *info, ucontext_t *context);

private:
  static constexpr uintptr_t RETIRED = 1;

  static bool used(uintptr_t word) { return word != 0 && !retired(word); }
  static bool retired(uintptr_t word) { return (word & RETIRED) != 0; }
  static QEL_Sig_Adapter *adapter_of(uintptr_t word) {
    return reinterpret_cast<QEL_Sig_Adapter *>(word & ~RETIRED);
  }
  static uintptr_t word_of(QEL_Sig_Adapter *adapter) {
    return reinterpret_cast<uintptr_t>(adapter);
  }

  std::atomic<uintptr_t> slots_[QEL_Sig_Handlers::QEL_MAX_SIGNAL_HANDLERS] = {};
};

static_assert(alignof(QEL_Sig_Adapter) > 1,
              "the low bit of an adapter's address marks a retired slot");

int Sig_Handler_Set::insert(QEL_Sig_Adapter *adapter) {
  std::atomic<uintptr_t> *free_slot = nullptr;
  for (std::atomic<uintptr_t> &slot : slots_) {
    const uintptr_t word = slot.load(std::memory_order_acquire);
    if (used(word) && adapter_of(word) == adapter)
      return 1;
    if (word == 0 && free_slot == nullptr)
      free_slot = &slot;
  }
  if (free_slot == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  free_slot->store(word_of(adapter), std::memory_order_release);
  return 0;
}

void Sig_Handler_Set::take_out(QEL_Sig_Adapter *adapter) {
  for (std::atomic<uintptr_t> &slot : slots_)
    if (adapter_of(slot.load(std::memory_order_acquire)) == adapter) {
      // Whether used or retired meanwhile, the caller owns it now.
      slot.store(0, std::memory_order_release);
      return;
    }
}

QEL_Sig_Adapter *Sig_Handler_Set::replace_first(QEL_Sig_Adapter *adapter) {
  for (std::atomic<uintptr_t> &slot : slots_) {
    uintptr_t word = slot.load(std::memory_order_acquire);
    // A slot retired just now is left for reclaim.
    if (used(word) && slot.compare_exchange_strong(word, word_of(adapter)))
      return adapter_of(word);
  }
  return nullptr;
}

void Sig_Handler_Set::remove(int sigkey) {
  for (std::atomic<uintptr_t> &slot : slots_) {
    const uintptr_t word = slot.load(std::memory_order_acquire);
    if (!used(word) || (sigkey != -1 && adapter_of(word)->sigkey() != sigkey))
      continue;
    // The exchange makes the slot ours even if the dispatcher retires it in
    // between: its compare-and-swap then fails.
    delete adapter_of(slot.exchange(0, std::memory_order_acq_rel));
  }
}

void Sig_Handler_Set::reclaim() {
  for (std::atomic<uintptr_t> &slot : slots_) {
    const uintptr_t word = slot.load(std::memory_order_acquire);
    if (retired(word)) {
      slot.store(0, std::memory_order_release);
      delete adapter_of(word);
    }
  }
}

QEL_Sig_Adapter *Sig_Handler_Set::first() const {
  for (const std::atomic<uintptr_t> &slot : slots_) {
    const uintptr_t word = slot.load(std::memory_order_acquire);
    if (used(word))
      return adapter_of(word);
  }
  return nullptr;
}

void Sig_Handler_Set::dispatch(int signum, siginfo_t *info,
                               ucontext_t *context) {
  for (std::atomic<uintptr_t> &slot : slots_) {
    uintptr_t word = slot.load(std::memory_order_acquire);
    if (!used(word))
      continue;
    if (adapter_of(word)->handle_signal(signum, info, context) == -1)
      slot.compare_exchange_strong(word, word | RETIRED,
                                   std::memory_order_acq_rel);
  }
}

// One set per signal, made on first use and kept for the process.
std::atomic<Sig_Handler_Set *> handler_sets[QEL_NSIG];
// Keys of new adapters: the first is 1. Under the lock.
int sigkey_counter = 0;
// Whether a disposition somebody else installed was taken over. Under the
// lock.
bool third_party_sig_handler = false;

Sig_Handler_Set *set_of(int signum) {
  return handler_sets[signum].load(std::memory_order_acquire);
}

// The set of `signum`, made when missing; null with ENOMEM. Under the lock.
Sig_Handler_Set *make_set(int signum) {
  Sig_Handler_Set *set = set_of(signum);
  if (set != nullptr)
    return set;
  set = new (std::nothrow) Sig_Handler_Set;
  if (set == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  handler_sets[signum].store(set, std::memory_order_release);
  return set;
}

} // namespace

// ------------------------------------------------------------ Sig_Handler

static_assert(std::atomic<int>::is_always_lock_free,
              "a flag set in a signal must be lock-free");
std::atomic<int> QEL_Sig_Handler::sig_pending_{0};

QEL_Sig_Handler::~QEL_Sig_Handler() {
  for (int signum = 1; signum < QEL_NSIG; ++signum)
    if (signal_handlers[signum].load(std::memory_order_acquire) != nullptr)
      remove_i(signum, nullptr, nullptr);
}

bool QEL_Sig_Handler::in_range(int signum) {
  return signum > 0 && signum < QEL_NSIG;
}

int QEL_Sig_Handler::register_handler(int signum, QEL_Event_Handler *new_sh,
                                      const QEL_Sig_Action *new_disp,
                                      QEL_Event_Handler **old_sh,
                                      QEL_Sig_Action *old_disp) {
  if (!in_range(signum)) {
    errno = EINVAL;
    return -1;
  }
  Sig_Lock_Guard guard(sig_handler_lock());
  if (!guard.locked())
    return -1;

  QEL_Event_Handler *previous =
      signal_handlers[signum].exchange(new_sh, std::memory_order_acq_rel);
  if (old_sh != nullptr)
    *old_sh = previous;

  QEL_Sig_Action action = new_disp != nullptr ? *new_disp : QEL_Sig_Action();
  action.handler(&QEL_Sig_Handler::dispatch);
  action.flags(action.flags() | SA_SIGINFO);
  if (action.register_action(signum, old_disp) == 0)
    return 0;

  // The dispatcher is not installed, so the new handler would never be
  // called, yet it would be closed later as if registered, perhaps after its
  // owner, told of the failure, has deleted it.
  signal_handlers[signum].store(previous, std::memory_order_release);
  return -1;
}

int QEL_Sig_Handler::remove_handler(int signum, const QEL_Sig_Action *new_disp,
                                    QEL_Sig_Action *old_disp, int) {
  if (!in_range(signum)) {
    errno = EINVAL;
    return -1;
  }
  Sig_Lock_Guard guard(sig_handler_lock());
  if (!guard.locked())
    return -1;
  return remove_i(signum, new_disp, old_disp);
}

int QEL_Sig_Handler::remove_i(int signum, const QEL_Sig_Action *new_disp,
                              QEL_Sig_Action *old_disp) {
  // The exchange decides who closes the handler when a dispatcher removes
  // it at the same time.
  QEL_Event_Handler *eh =
      signal_handlers[signum].exchange(nullptr, std::memory_order_acq_rel);
  if (eh != nullptr)
    eh->handle_close(-1, QEL_Event_Handler::SIGNAL_MASK);
  QEL_Sig_Action action = new_disp != nullptr ? *new_disp : QEL_Sig_Action();
  return action.register_action(signum, old_disp);
}

QEL_Event_Handler *QEL_Sig_Handler::handler(int signum) {
  if (!in_range(signum))
    return nullptr;
  Sig_Lock_Guard guard(sig_handler_lock());
  if (!guard.locked())
    return nullptr;
  return signal_handlers[signum].load(std::memory_order_acquire);
}

QEL_Event_Handler *QEL_Sig_Handler::handler(int signum,
                                            QEL_Event_Handler *new_sh) {
  if (!in_range(signum))
    return nullptr;
  Sig_Lock_Guard guard(sig_handler_lock());
  if (!guard.locked())
    return nullptr;
  return signal_handlers[signum].exchange(new_sh, std::memory_order_acq_rel);
}

int QEL_Sig_Handler::sig_pending() {
  Sig_Lock_Guard guard(sig_handler_lock());
  if (!guard.locked())
    return 0;
  return sig_pending_ != 0 ? 1 : 0;
}

void QEL_Sig_Handler::sig_pending(int value) {
  Sig_Lock_Guard guard(sig_handler_lock());
  if (guard.locked())
    sig_pending_ = value;
}

void QEL_Sig_Handler::dispatch(int signum, siginfo_t *info, void *context) {
  QEL_Errno_Guard keep_errno;
  sig_pending_ = 1;
  QEL_Event_Handler *eh =
      in_range(signum) ? signal_handlers[signum].load(std::memory_order_acquire)
                       : nullptr;
  if (eh != nullptr &&
      eh->handle_signal(signum, info, static_cast<ucontext_t *>(context)) ==
          -1) {
    // Only the one who clears the entry closes the handler; an entry that
    // changed meanwhile belongs to a newer registration.
    QEL_Event_Handler *expected = eh;
    if (signal_handlers[signum].compare_exchange_strong(
            expected, nullptr, std::memory_order_acq_rel)) {
      eh->handle_close(-1, QEL_Event_Handler::SIGNAL_MASK);
      QEL_Sig_Action().register_action(signum);
    }
  }
}

// ----------------------------------------------------------- Sig_Handlers

namespace {

// Whether `action` is somebody else's function rather than a default, an
// ignore or our own dispatcher.
bool is_foreign(const QEL_Sig_Action &action) {
  return action.handler() != SIG_DFL && action.handler() != SIG_IGN &&
         action.get()->sa_sigaction != &QEL_Sig_Handlers::dispatch;
}

// Puts `adapter` into the set of `signum`, made when missing, after the
// retired adapters are gone; the caller holds the lock.
int insert_adapter(int signum, QEL_Sig_Adapter *adapter) {
  Sig_Handler_Set *set = make_set(signum);
  if (set == nullptr)
    return -1;
  set->reclaim();
  return set->insert(adapter);
}

// A newly made adapter put into the set of `signum`; null with errno
// (ENOMEM) when it could not be made or has no room, deleted then.
QEL_Sig_Adapter *add_adapter(int signum, QEL_Sig_Adapter *adapter) {
  if (adapter == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (insert_adapter(signum, adapter) == -1) {
    QEL_Errno_Guard keep_error;
    delete adapter;
    return nullptr;
  }
  return adapter;
}

// Takes a failed registration's adapter out again and deletes it.
void discard(int signum, QEL_Sig_Adapter *adapter) {
  if (adapter == nullptr)
    return;
  set_of(signum)->take_out(adapter);
  delete adapter;
}

// Keeps somebody else's function installed for `signum` as an adapter of
// its own, so that it runs first, under its own disposition, each time the
// signal arrives. After a first takeover, later ones need SA_RESTART. 0
// (`foreign` null when there was nothing to take over), or -1 with errno.
int take_over(int signum, const QEL_Sig_Action &current,
              QEL_Sig_Adapter *&foreign) {
  if (!is_foreign(current))
    return 0;
  if ((current.flags() & SA_RESTART) == 0 && third_party_sig_handler) {
    errno = EBUSY;
    return -1;
  }
  foreign = add_adapter(signum, new (std::nothrow)
                                    QEL_Sig_Adapter(current, ++sigkey_counter));
  if (foreign == nullptr)
    return -1;
  third_party_sig_handler = true;
  return 0;
}

// Installs the dispatcher of QEL_Sig_Handlers with the mask and flags of
// `new_disp`, or of the disposition it replaces when null.
int install_dispatcher(int signum, const QEL_Sig_Action *new_disp,
                       const QEL_Sig_Action &current,
                       QEL_Sig_Action *old_disp) {
  QEL_Sig_Action action = new_disp != nullptr ? *new_disp : current;
  action.handler(&QEL_Sig_Handlers::dispatch);
  action.flags(action.flags() | SA_RESTART | SA_SIGINFO);
  return action.register_action(signum, old_disp);
}

} // namespace

int QEL_Sig_Handlers::insert_i(int signum, QEL_Sig_Adapter *adapter) {
  if (!in_range(signum) || adapter == nullptr) {
    errno = EINVAL;
    return -1;
  }
  Sig_Lock_Guard guard(sig_handler_lock());
  if (!guard.locked())
    return -1;
  return insert_adapter(signum, adapter);
}

int QEL_Sig_Handlers::register_handler(int signum, QEL_Event_Handler *new_sh,
                                       const QEL_Sig_Action *new_disp,
                                       QEL_Event_Handler **,
                                       QEL_Sig_Action *old_disp) {
  if (!in_range(signum)) {
    errno = EINVAL;
    return -1;
  }
  Sig_Lock_Guard guard(sig_handler_lock());
  if (!guard.locked())
    return -1;

  QEL_Sig_Action current;
  if (current.retrieve_action(signum) != 0)
    return -1;

  const bool taken_over_before = third_party_sig_handler;
  QEL_Sig_Adapter *foreign = nullptr;
  if (take_over(signum, current, foreign) != 0)
    return -1;

  QEL_Sig_Adapter *adapter = add_adapter(
      signum, new (std::nothrow) QEL_Sig_Adapter(new_sh, ++sigkey_counter));
  if (adapter != nullptr &&
      (current.get()->sa_sigaction == &QEL_Sig_Handlers::dispatch ||
       install_dispatcher(signum, new_disp, current, old_disp) == 0))
    return adapter->sigkey();

  QEL_Errno_Guard keep_error;
  discard(signum, adapter);
  discard(signum, foreign);
  third_party_sig_handler = taken_over_before;
  return -1;
}

int QEL_Sig_Handlers::remove_handler(int signum, const QEL_Sig_Action *new_disp,
                                     QEL_Sig_Action *old_disp, int sigkey) {
  if (!in_range(signum)) {
    errno = EINVAL;
    return -1;
  }
  Sig_Lock_Guard guard(sig_handler_lock());
  if (!guard.locked())
    return -1;

  Sig_Handler_Set *set = set_of(signum);
  if (set != nullptr) {
    set->reclaim();
    set->remove(sigkey);
    if (!set->empty())
      return 0;
  }
  QEL_Sig_Action action = new_disp != nullptr ? *new_disp : QEL_Sig_Action();
  return action.register_action(signum, old_disp);
}

QEL_Event_Handler *QEL_Sig_Handlers::handler(int signum) {
  if (!in_range(signum))
    return nullptr;
  Sig_Lock_Guard guard(sig_handler_lock());
  if (!guard.locked())
    return nullptr;
  Sig_Handler_Set *set = set_of(signum);
  return set != nullptr ? set->first() : nullptr;
}

QEL_Event_Handler *QEL_Sig_Handlers::handler(int signum,
                                             QEL_Event_Handler *new_sh) {
  if (!in_range(signum))
    return nullptr;
  Sig_Lock_Guard guard(sig_handler_lock());
  if (!guard.locked())
    return nullptr;
  Sig_Handler_Set *set = set_of(signum);
  if (set == nullptr || set->empty())
    return nullptr;

  QEL_Sig_Adapter *adapter =
      new (std::nothrow) QEL_Sig_Adapter(new_sh, ++sigkey_counter);
  if (adapter == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // Swapped in place, so the signal never finds the set without either.
  QEL_Sig_Adapter *old = set->replace_first(adapter);
  if (old == nullptr)
    delete adapter;
  return old;
}

void QEL_Sig_Handlers::dispatch(int signum, siginfo_t *info, void *context) {
  QEL_Errno_Guard keep_errno;
  sig_pending_ = 1;
  Sig_Handler_Set *set = in_range(signum) ? set_of(signum) : nullptr;
  if (set != nullptr)
    set->dispatch(signum, info, static_cast<ucontext_t *>(context));
}
