#ifndef ZOT_SINGLETON_H
#define ZOT_SINGLETON_H

// The broker's singletons: one TYPE object per process (ZOT_Singleton) or
// per thread (ZOT_TSS_Singleton), made on first use under a creation lock
// from the framework and destroyed by ZOT_Singleton_Manager, newest first.
// One made while the manager starts up or after it began shutting down is
// never destroyed.

#include <atomic>
#include <cerrno>
#include <new>
#include <typeinfo>

#include "qel/Cleanup.h"
#include "qel/Guard_T.h"
#include "qel/Object_Manager.h"
#include "qel/TSS_T.h"
#include "zot/orb/Singleton_Manager.h"

namespace ZOT {
namespace details {

// The shared creation path of both templates: S::make_singleton() makes
// the holder, `param` goes to its cleanup().
template <class S, class LOCK>
S *singleton_instance(std::atomic<S *> &singleton, LOCK *&lock, void *param) {
  S *s = singleton.load(std::memory_order_acquire);
  if (s != nullptr)
    return s;
  if (ZOT_Singleton_Manager::starting_up() ||
      ZOT_Singleton_Manager::shutting_down()) {
    s = new (std::nothrow) S;
    if (s == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    S *none = nullptr;
    if (!singleton.compare_exchange_strong(none, s)) {
      delete s; // another thread was quicker
      s = none;
    }
    return s;
  }
  if (QEL_Object_Manager::get_singleton_lock(lock) != 0)
    return nullptr;
  QEL_Guard<LOCK> guard(*lock);
  s = singleton.load(std::memory_order_relaxed);
  if (s == nullptr) {
    s = new (std::nothrow) S;
    if (s == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    singleton.store(s, std::memory_order_release);
    ZOT_Singleton_Manager::at_exit_i(s, qel_cleanup_destroyer, param,
                                     typeid(typename S::held_type).name());
  }
  return s;
}

} // namespace details
} // namespace ZOT

template <class TYPE, class LOCK> class ZOT_Singleton : public QEL_Cleanup {
public:
  typedef TYPE held_type;

  // The held object, or null (ENOMEM, or no creation lock).
  static TYPE *instance() {
    ZOT_Singleton *const s = ZOT::details::singleton_instance(
        singleton_, lock_, static_cast<void *>(&lock_));
    return s == nullptr ? nullptr : &s->instance_;
  }

  // Deletes the singleton; a non-null `param` is the address of the lock
  // pointer, which is cleared too.
  void cleanup(void *param = nullptr) override {
    singleton_.store(nullptr, std::memory_order_release);
    if (param != nullptr)
      *static_cast<LOCK **>(param) = nullptr;
    delete this;
  }

  ZOT_Singleton(const ZOT_Singleton &) = delete;
  ZOT_Singleton &operator=(const ZOT_Singleton &) = delete;

private:
  template <class S, class L>
  friend S *ZOT::details::singleton_instance(std::atomic<S *> &, L *&, void *);
  ZOT_Singleton() = default;

  TYPE instance_;
  static std::atomic<ZOT_Singleton *> singleton_;
  static LOCK *lock_;
};

template <class TYPE, class LOCK>
std::atomic<ZOT_Singleton<TYPE, LOCK> *> ZOT_Singleton<TYPE, LOCK>::singleton_{
    nullptr};
template <class TYPE, class LOCK>
LOCK *ZOT_Singleton<TYPE, LOCK>::lock_ = nullptr;

template <class TYPE, class LOCK> class ZOT_TSS_Singleton : public QEL_Cleanup {
public:
  typedef TYPE held_type;

  // The calling thread's object, made on its first use; null on failure.
  static TYPE *instance() {
    ZOT_TSS_Singleton *const s =
        ZOT::details::singleton_instance(singleton_, lock_, nullptr);
    return s == nullptr ? nullptr : s->instance_.ts_get();
  }

  // Deletes the singleton: the calling thread's object and the key go with
  // it; other threads' objects went when those threads ended.
  void cleanup(void *param = nullptr) override {
    ZOT::details::tss_singleton_generation.fetch_add(1,
                                                     std::memory_order_acq_rel);
    singleton_.store(nullptr, std::memory_order_release);
    if (param != nullptr)
      *static_cast<LOCK **>(param) = nullptr;
    delete this;
  }

  ZOT_TSS_Singleton(const ZOT_TSS_Singleton &) = delete;
  ZOT_TSS_Singleton &operator=(const ZOT_TSS_Singleton &) = delete;

private:
  template <class S, class L>
  friend S *ZOT::details::singleton_instance(std::atomic<S *> &, L *&, void *);
  ZOT_TSS_Singleton() = default;

  QEL_TSS<TYPE> instance_;
  static std::atomic<ZOT_TSS_Singleton *> singleton_;
  static LOCK *lock_;
};

template <class TYPE, class LOCK>
std::atomic<ZOT_TSS_Singleton<TYPE, LOCK> *>
    ZOT_TSS_Singleton<TYPE, LOCK>::singleton_{nullptr};
template <class TYPE, class LOCK>
LOCK *ZOT_TSS_Singleton<TYPE, LOCK>::lock_ = nullptr;

#endif // ZOT_SINGLETON_H
