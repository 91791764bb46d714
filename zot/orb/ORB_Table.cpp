/*
 * Keeps the process's cores by id under one mutex, with a counted reference in each entry. bind
 * stores a reference, find hands out another, and unbind takes the stored one back. The default
 * core is a bare pointer beside the map, rewritten under the lock by bind, set_default and unbind,
 * and adds no count of its own.
 */
#include "zot/orb/ORB_Table.h"

#include <cerrno>
#include <cstring>

#include "qel/Guard_T.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Singleton.h"

namespace ZOT {

ORB_Core_Ref_Counter::ORB_Core_Ref_Counter(ZOT_ORB_Core *core) : core_(core) {
  if (core_ != nullptr)
    core_->_incr_refcnt();
}

ORB_Core_Ref_Counter &
ORB_Core_Ref_Counter::operator=(const ORB_Core_Ref_Counter &other) {
  // The copy takes the new reference before its destructor drops the old one, so self-assignment
  // cannot bring the count to zero.
  ORB_Core_Ref_Counter copy(other);
  swap(copy);
  return *this;
}

ORB_Core_Ref_Counter::~ORB_Core_Ref_Counter() {
  if (core_ != nullptr)
    core_->_decr_refcnt();
}

ORB_Table::ORB_Table() : table_(16) {}

ORB_Table *ORB_Table::instance() {
  return ZOT_Singleton<ORB_Table, QEL_Thread_Mutex>::instance();
}

ZOT_ORB_Core *ORB_Table::find(const char *orbid) {
  if (orbid == nullptr)
    return nullptr;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  const iterator found = table_.find(String_var<char>(orbid));
  if (found == table_.end())
    return nullptr;
  ZOT_ORB_Core *const core = found->second.core();
  // Counted while the lock is held, so a concurrent unbind cannot drop the table's reference
  // between the lookup and this step.
  core->_incr_refcnt();
  return core;
}

int ORB_Table::bind(const char *orbid, ZOT_ORB_Core *orb_core) {
  if (orbid == nullptr || orb_core == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Taken before locking; a duplicate drops it after unlocking.
  ORB_Core_Ref_Counter counted(orb_core);
  const Table::value_type entry(String_var<char>(orbid), counted);
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  if (!table_.insert(entry).second)
    return 1;
  // not_default leaves the old default in place and only sets the flag; the next successful bind
  // replaces that default and clears the flag.
  if (first_orb_.load(std::memory_order_relaxed) == nullptr ||
      first_orb_not_default_) {
    first_orb_not_default_ = false;
    first_orb_.store(orb_core, std::memory_order_release);
  }
  return 0;
}

int ORB_Table::unbind(const char *orbid) {
  if (orbid == nullptr)
    return 0;
  ORB_Core_Ref_Counter released; // outlives the guard
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  const iterator found = table_.find(String_var<char>(orbid));
  if (found == table_.end())
    return 0;
  // The swap leaves an empty counter in the entry, so erasing it releases no core under the lock.
  released.swap(found->second);
  table_.erase(found);
  // When the default goes, the first remaining entry in array order takes over, or null if none is
  // left.
  if (released.core() == first_orb_.load(std::memory_order_relaxed))
    first_orb_.store(table_.empty() ? nullptr : table_.begin()->second.core(),
                     std::memory_order_release);
  return 0;
}

void ORB_Table::set_default(const char *orbid) {
  if (orbid == nullptr)
    return;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return;
  const iterator found = table_.find(String_var<char>(orbid));
  if (found != table_.end())
    first_orb_.store(found->second.core(), std::memory_order_release);
}

void ORB_Table::not_default(const char *orbid) {
  if (orbid == nullptr)
    return;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return;
  ZOT_ORB_Core *const first = first_orb_.load(std::memory_order_relaxed);
  if (first != nullptr && std::strcmp(first->orbid(), orbid) == 0)
    first_orb_not_default_ = true;
}

} // namespace ZOT
