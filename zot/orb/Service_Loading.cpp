#include "zot/orb/Service_Loading.h"

#include <cstring>
#include <new>
#include <vector>

#include "qel/Condition_Thread_Mutex.h"
#include "qel/Dynamic_Service_Base.h"
#include "qel/Guard_T.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Service_Gestalt.h"
#include "qel/Thread_Annotations.h"

namespace {

// A directive being processed for a service of a configuration.
struct Load {
  const QEL_Service_Gestalt *gestalt;
  const char *name; // the caller's, which outlives the load
  QEL_thread_t thread;
};

// The loads under way in the process, and the waiters for their ends.
class Loads {
public:
  // Records the load of `name` into `gestalt` once no other thread's is
  // under way: false when this thread's own is (its service is not there
  // yet) or the lock fails.
  bool begin(const QEL_Service_Gestalt *gestalt, const char *name) {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return false;
    const QEL_thread_t self = QEL_OS::thr_self();
    for (;;) {
      const Load *const under_way = find(gestalt, name);
      if (under_way == nullptr)
        break;
      if (QEL_OS::thr_equal(under_way->thread, self) || ended_.wait() == -1)
        return false;
    }
    try {
      loads_.push_back(Load{gestalt, name, self});
    } catch (const std::bad_alloc &) {
      // Unrecorded, the load still runs: only a racing one goes unseen.
    }
    return true;
  }

  // Wakes the waiters whether or not the load was recorded.
  void end(const QEL_Service_Gestalt *gestalt, const char *name) {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    const QEL_thread_t self = QEL_OS::thr_self();
    for (auto load = loads_.begin(); load != loads_.end(); ++load)
      if (load->gestalt == gestalt && std::strcmp(load->name, name) == 0 &&
          QEL_OS::thr_equal(load->thread, self)) {
        loads_.erase(load);
        break;
      }
    ended_.broadcast();
  }

private:
  const Load *find(const QEL_Service_Gestalt *gestalt, const char *name) const
      QEL_REQUIRES(lock_) {
    for (const Load &load : loads_)
      if (load.gestalt == gestalt && std::strcmp(load.name, name) == 0)
        return &load;
    return nullptr;
  }

  QEL_Thread_Mutex lock_;
  QEL_Condition_Thread_Mutex ended_{lock_};
  std::vector<Load> loads_ QEL_GUARDED_BY(lock_);
};

Loads &loads() {
  static Loads process_loads;
  return process_loads;
}

// One load recorded for the caller's scope, however it ends.
class Load_Scope {
public:
  Load_Scope(const QEL_Service_Gestalt *gestalt, const char *name)
      : gestalt_(gestalt), name_(name), begun_(loads().begin(gestalt, name)) {}
  ~Load_Scope() {
    if (begun_)
      loads().end(gestalt_, name_);
  }
  Load_Scope(const Load_Scope &) = delete;
  Load_Scope &operator=(const Load_Scope &) = delete;

  bool begun() const { return begun_; }

private:
  const QEL_Service_Gestalt *gestalt_;
  const char *name_;
  bool begun_;
};

QEL_Service_Object *lookup(const QEL_Service_Gestalt *gestalt, const char *name,
                           bool no_global) {
  return static_cast<QEL_Service_Object *>(
      QEL_Dynamic_Service_Base::instance(gestalt, name, no_global));
}

} // namespace

namespace ZOT {

QEL_Service_Object *load_service(QEL_Service_Gestalt *gestalt, const char *name,
                                 const char *directive, bool no_global) {
  QEL_Service_Object *found = lookup(gestalt, name, no_global);
  if (found != nullptr || gestalt == nullptr)
    return found;
  const Load_Scope load(gestalt, name);
  if (!load.begun())
    return nullptr;
  // Another thread's load may have ended meanwhile.
  found = lookup(gestalt, name, no_global);
  if (found != nullptr)
    return found;
  gestalt->process_directive(directive);
  return lookup(gestalt, name, false);
}

} // namespace ZOT
