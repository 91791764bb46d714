#ifndef QEL_SINGLETON_H
#define QEL_SINGLETON_H

// Process-wide objects made on first use.
//
// QEL_Singleton<TYPE, LOCK> creates its TYPE under a lock that the object
// manager hands out for LOCK and registers itself for destruction at exit;
// QEL_Unmanaged_Singleton does the same without the registration (its owner
// closes it); QEL_TSS_Singleton makes a per-thread holder the singleton, so
// that every thread gets a TYPE of its own.
//
// While the object manager is starting up or shutting down the process is
// single-threaded: the object is then made without a lock and without a
// registration. The singleton pointer is an atomic published with release
// and read with acquire, so the unlocked first test of instance() never sees
// a half-built object.

#include <atomic>
#include <cerrno>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "qel/Cleanup.h"
#include "qel/Guard_T.h"
#include "qel/Null_Mutex.h"
#include "qel/Object_Manager.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/TSS_T.h"

namespace QEL_Singleton_Detail {

inline bool manager_live() {
  return !QEL_Object_Manager::starting_up() &&
         !QEL_Object_Manager::shutting_down();
}

// The lock a singleton is created under. Null and recursive locks are
// shared by all singletons of their kind: the object manager hands one out
// and it is noted in `shared` (the singleton's lock pointer, which clean-up
// clears). The other kinds are made per singleton by the object manager
// directly in `shared`, once, under its internal lock; that lock also
// orders the read that follows after the filling.
template <class LOCK> LOCK *singleton_lock(LOCK *&shared) {
  if constexpr (std::is_same_v<LOCK, QEL_Null_Mutex> ||
                std::is_same_v<LOCK, QEL_Recursive_Thread_Mutex>) {
    LOCK *lock = nullptr;
    if (QEL_Object_Manager::get_singleton_lock(lock) != 0)
      return nullptr;
    __atomic_store_n(&shared, lock, __ATOMIC_RELAXED);
    return lock;
  } else {
    if (QEL_Object_Manager::get_singleton_lock(shared) != 0)
      return nullptr;
    return shared;
  }
}

// Makes an S, publishes it in `pointer` and returns what `pointer` then
// holds; null with ENOMEM. Publishing by compare-and-swap keeps one object
// even when the lock gives no exclusion (a null mutex): a loser deletes its
// own and takes the winner's. `created` tells whether ours went in.
template <class S> S *publish_new(std::atomic<S *> &pointer, bool &created) {
  created = false;
  S *fresh = new (std::nothrow) S;
  if (fresh == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  S *expected = nullptr;
  if (!pointer.compare_exchange_strong(expected, fresh,
                                       std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
    delete fresh;
    return expected;
  }
  created = true;
  return fresh;
}

// The creation protocol shared by the singleton kinds: null on failure.
// A managed singleton registers itself at exit with the address of its lock
// pointer, so that its clean-up clears that too.
template <class S, class LOCK>
S *create(std::atomic<S *> &pointer, LOCK *&lock_pointer, bool managed,
          const char *name) {
  S *s = pointer.load(std::memory_order_acquire);
  if (s != nullptr)
    return s;

  bool created = false;
  if (!manager_live())
    return publish_new(pointer, created);

  LOCK *lock = singleton_lock(lock_pointer);
  if (lock == nullptr)
    return nullptr;
  // The write side, for readers/writer locks; the plain lock otherwise.
  QEL_Write_Guard<LOCK> guard(*lock);
  if (!guard.locked())
    return nullptr;

  s = pointer.load(std::memory_order_acquire);
  if (s != nullptr)
    return s;
  s = publish_new(pointer, created);
  if (created && managed) {
    QEL_Object_Manager *om = QEL_Object_Manager::instance();
    if (om != nullptr)
      om->at_exit_i(static_cast<QEL_Cleanup *>(s), qel_cleanup_destroyer,
                    &lock_pointer, name);
  }
  return s;
}

// Clears the singleton pointer and, when `param` addresses it, the lock
// pointer: what every clean-up does before the object goes.
template <class S, class LOCK>
void forget(std::atomic<S *> &pointer, void *param) {
  pointer.store(nullptr, std::memory_order_release);
  if (param != nullptr)
    __atomic_store_n(static_cast<LOCK **>(param), nullptr, __ATOMIC_RELAXED);
}

// Takes a registration off the at-exit list (nothing once shut-down has
// begun: the list then runs the hooks itself).
inline void unregister(QEL_Cleanup *object) {
  if (QEL_Object_Manager::shutting_down())
    return;
  QEL_Object_Manager *om = QEL_Object_Manager::instance();
  if (om != nullptr)
    om->remove_at_exit_i(object);
}

} // namespace QEL_Singleton_Detail

template <class TYPE, class LOCK> class QEL_Singleton : public QEL_Cleanup {
public:
  // The one TYPE, made on first use; null on failure.
  static TYPE *instance() {
    QEL_Singleton *s = QEL_Singleton_Detail::create(singleton_, lock_, true,
                                                    typeid(TYPE).name());
    return s == nullptr ? nullptr : &s->instance_;
  }

  // Called by the at-exit list with the address of the lock pointer, or by
  // close() with null.
  void cleanup(void *param = nullptr) override {
    QEL_Singleton_Detail::unregister(this);
    QEL_Singleton_Detail::forget<QEL_Singleton, LOCK>(singleton_, param);
    delete this;
  }

  // Destroys the instance now; a later instance() makes a new one.
  static void close() {
    QEL_Singleton *s = singleton_.exchange(nullptr, std::memory_order_acq_rel);
    if (s != nullptr)
      s->cleanup(nullptr);
  }

protected:
  QEL_Singleton() = default;
  ~QEL_Singleton() override = default;

  template <class S>
  friend S *QEL_Singleton_Detail::publish_new(std::atomic<S *> &, bool &);

  TYPE instance_;

  static inline std::atomic<QEL_Singleton *> singleton_{nullptr};
  static inline LOCK *lock_ = nullptr;
};

// A singleton that the object manager does not destroy: its owner calls
// close().
template <class TYPE, class LOCK>
class QEL_Unmanaged_Singleton : public QEL_Cleanup {
public:
  static TYPE *instance() {
    QEL_Unmanaged_Singleton *s = QEL_Singleton_Detail::create(
        singleton_, lock_, false, typeid(TYPE).name());
    return s == nullptr ? nullptr : &s->instance_;
  }

  void cleanup(void *param = nullptr) override {
    QEL_Singleton_Detail::forget<QEL_Unmanaged_Singleton, LOCK>(singleton_,
                                                                param);
    delete this;
  }

  static void close() {
    QEL_Unmanaged_Singleton *s =
        singleton_.exchange(nullptr, std::memory_order_acq_rel);
    if (s != nullptr)
      s->cleanup(nullptr);
  }

protected:
  QEL_Unmanaged_Singleton() = default;
  ~QEL_Unmanaged_Singleton() override = default;

  template <class S>
  friend S *QEL_Singleton_Detail::publish_new(std::atomic<S *> &, bool &);

  TYPE instance_;

  static inline std::atomic<QEL_Unmanaged_Singleton *> singleton_{nullptr};
  static inline LOCK *lock_ = nullptr;
};

// A process-wide per-thread holder: instance() gives the calling thread's
// own TYPE. The holder is destroyed at exit like a QEL_Singleton.
template <class TYPE, class LOCK> class QEL_TSS_Singleton : public QEL_Cleanup {
public:
  // The calling thread's TYPE; null on failure.
  static TYPE *instance() {
    QEL_TSS_Singleton *s = QEL_Singleton_Detail::create(singleton_, lock_, true,
                                                        typeid(TYPE).name());
    return s == nullptr ? nullptr : s->instance_.ts_get();
  }

  void cleanup(void *param = nullptr) override {
    QEL_Singleton_Detail::unregister(this);
    QEL_Singleton_Detail::forget<QEL_TSS_Singleton, LOCK>(singleton_, param);
    delete this;
  }

protected:
  QEL_TSS_Singleton() = default;
  ~QEL_TSS_Singleton() override = default;

  template <class S>
  friend S *QEL_Singleton_Detail::publish_new(std::atomic<S *> &, bool &);

  QEL_TSS<TYPE> instance_;

  static inline std::atomic<QEL_TSS_Singleton *> singleton_{nullptr};
  static inline LOCK *lock_ = nullptr;
};

#endif
