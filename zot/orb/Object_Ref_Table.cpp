/*
 * Keeps object references by name in one map, with every access to it made under a single mutex.
 * Registration goes through bind_i, which checks its arguments and stores a duplicate reference.
 * Lookup hands back a further duplicate, while unregistering hands over the stored reference
 * itself. If the lock cannot be taken, an operation gives up with its failure or empty result.
 */
#include "zot/orb/Object_Ref_Table.h"

#include <cerrno>

#include "qel/Guard_T.h"
#include "zot/types/Debug.h"

int ZOT_Object_Ref_Table::register_initial_reference(const char *id,
                                                     CORBA::Object_ptr obj,
                                                     bool rebind) {
  // Held across both the erase and the insert of a rebind, so no other thread finds the name
  // missing in between.
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;
  if (rebind) {
    if (id == nullptr || table_.erase(ZOT::String_var<char>(id)) == 0)
      return -1;
  }
  return bind_i(id, obj);
}

int ZOT_Object_Ref_Table::bind_i(const char *id, CORBA::Object_ptr obj) {
  if (id == nullptr || *id == '\0' || CORBA::is_nil(obj)) {
    errno = EINVAL;
    return -1;
  }
  // The caller keeps its own reference; the duplicate belongs to the entry, whose destructor
  // releases it if the insert fails.
  const Table::value_type entry(ZOT::String_var<char>(id),
                                CORBA::Object::_duplicate(obj));
  if (!table_.insert(entry).second) {
    ZOTLIB_TRACE(1, LM_ERROR,
                 "(%P|%t) Object_Ref_Table::bind_i: Could not register "
                 "duplicate object <%C> with the ORB\n",
                 id);
    return -1;
  }
  return 0;
}

CORBA::Object_ptr
ZOT_Object_Ref_Table::resolve_initial_reference(const char *id) {
  if (id == nullptr)
    return nullptr;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  const Table::iterator found = table_.find(ZOT::String_var<char>(id));
  // Duplicated while the lock is held, since a concurrent unregister could otherwise drop the last
  // reference after the find.
  return found != table_.end() ? CORBA::Object::_duplicate(found->second.in())
                               : nullptr;
}

CORBA::Object_ptr
ZOT_Object_Ref_Table::unregister_initial_reference(const char *id) {
  if (id == nullptr)
    return nullptr;
  CORBA::Object_var found;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return nullptr;
  const Table::iterator entry = table_.find(ZOT::String_var<char>(id));
  if (entry != table_.end()) {
    // Takes the reference out of the entry first, so that erasing the entry does not release it.
    found = entry->second._retn();
    table_.erase(entry);
  } else {
    ZOTLIB_TRACE(1, LM_ERROR,
                 "(%P|%t) Object_Ref_Table::bind_i: Could not unregister "
                 "object <%C> from the ORB\n",
                 id);
  }
  return found._retn();
}

void ZOT_Object_Ref_Table::destroy() {
  Table old(0);
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lock_);
    if (!guard.locked())
      return;
    table_.swap(old);
  }
  // `old` releases its objects here, outside the lock.
}

// An empty result can also mean that the lock was not taken.
std::vector<std::string> ZOT_Object_Ref_Table::names() {
  std::vector<std::string> names;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return names;
  names.reserve(table_.size());
  for (const Table::value_type &entry : table_)
    names.emplace_back(entry.first.in());
  return names;
}
