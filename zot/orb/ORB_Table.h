#ifndef ZOT_ORB_TABLE_H
#define ZOT_ORB_TABLE_H

// The process's ORBs by id, and which one is the default ORB. Each entry
// holds one counted reference to its core, so a bound core lives until it
// is unbound (or the table goes at exit).

#include <atomic>

#include "qel/Array_Map.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "zot/types/CORBA_String.h"

class ZOT_ORB_Core;

namespace ZOT {

// Holds one counted reference to a core (or none).
class ORB_Core_Ref_Counter {
public:
  ORB_Core_Ref_Counter() = default;
  // Takes a reference to `core` (none for null).
  explicit ORB_Core_Ref_Counter(ZOT_ORB_Core *core);
  ORB_Core_Ref_Counter(const ORB_Core_Ref_Counter &other)
      : ORB_Core_Ref_Counter(other.core_) {}
  // Releases the old core after taking the new one.
  ORB_Core_Ref_Counter &operator=(const ORB_Core_Ref_Counter &other);
  // Releases the reference: the last one finalises the core.
  ~ORB_Core_Ref_Counter();

  ZOT_ORB_Core *core() const { return core_; }
  void swap(ORB_Core_Ref_Counter &other) {
    ZOT_ORB_Core *const mine = core_;
    core_ = other.core_;
    other.core_ = mine;
  }

private:
  ZOT_ORB_Core *core_ = nullptr;
};

class ORB_Table {
public:
  // ORB ids are compared as C strings: case matters, "" is an id.
  typedef QEL_Array_Map<String_var<char>, ORB_Core_Ref_Counter,
                        String_Var_Equal_To>
      Table;
  typedef Table::iterator iterator;

  // Room for 16 ORBs before the first growth.
  ORB_Table();
  // Releases every core's reference.
  ~ORB_Table() = default;

  ORB_Table(const ORB_Table &) = delete;
  ORB_Table &operator=(const ORB_Table &) = delete;

  // The process's table, made on first use; null when it cannot be made.
  static ORB_Table *instance();

  // The core bound under `orbid` with a reference for the caller, or null.
  ZOT_ORB_Core *find(const char *orbid);
  // 0 bound, 1 the id was bound already (nothing changed), -1 (EINVAL for a
  // null argument). The first core bound becomes the default.
  int bind(const char *orbid, ZOT_ORB_Core *orb_core);
  // 0, also for an id not bound; -1 when the lock fails. The table's
  // reference is released after the lock, so the core's finalisation (which
  // takes the static object lock, ranked before this one) runs unlocked.
  int unbind(const char *orbid);
  // Makes the core bound under `orbid` the default.
  void set_default(const char *orbid);
  // When `orbid` names the default, the next core bound becomes it.
  void not_default(const char *orbid);

  // The default core, not counted; read without the lock.
  ZOT_ORB_Core *default_core() const {
    return first_orb_.load(std::memory_order_acquire);
  }

  // Walks in array order; lock() must be held.
  QEL_Thread_Mutex &lock() QEL_RETURN_CAPABILITY(lock_) { return lock_; }
  iterator begin() QEL_REQUIRES(lock_) { return table_.begin(); }
  iterator end() QEL_REQUIRES(lock_) { return table_.end(); }
  Table::size_type size() const QEL_REQUIRES(lock_) { return table_.size(); }

private:
  QEL_Thread_Mutex lock_;
  bool first_orb_not_default_ QEL_GUARDED_BY(lock_) = false;
  Table table_ QEL_GUARDED_BY(lock_);
  // Written under the lock, read without it.
  std::atomic<ZOT_ORB_Core *> first_orb_{nullptr};
};

} // namespace ZOT

#endif // ZOT_ORB_TABLE_H
