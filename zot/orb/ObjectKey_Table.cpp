/*
 * Shares one counted copy of each distinct object key among its holders. bind searches the tree
 * and adds a reference, or has bind_i create and enter the copy; unbind gives the reference back
 * and calls unbind_i once a single one is left. destroy empties the tree, and keys still held then
 * live until their last unbind.
 */
#include "zot/orb/ObjectKey_Table.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Guard_T.h"

namespace ZOT {

CORBA::ULong Refcounted_ObjectKey::decr_refcount() {
  const CORBA::ULong left = --refcount_;
  if (left == 0)
    delete this;
  return left;
}

bool Less_Than_ObjectKey::operator()(const ObjectKey &lhs,
                                     const ObjectKey &rhs) const {
  // Length decides first, so the one-byte key FF sorts before 00 00; two empty keys compare equal
  // without reading their buffers.
  const CORBA::ULong n = lhs.length();
  if (n != rhs.length())
    return n < rhs.length();
  return n != 0 && std::memcmp(lhs.get_buffer(), rhs.get_buffer(), n) < 0;
}

int ObjectKey_Table::bind(const ObjectKey &key, Refcounted_ObjectKey *&out) {
  out = nullptr;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return 0;
  Map::NODE *entry = nullptr;
  if (table_.find_i(key, entry) == 0) {
    out = entry->item();
    out->incr_refcount();
    return 0;
  }
  return bind_i(key, out);
}

int ObjectKey_Table::bind_i(const ObjectKey &key, Refcounted_ObjectKey *&out) {
  Refcounted_ObjectKey *shared = nullptr;
  Map::NODE *entry = nullptr;
  int inserted = -1;
  try {
    shared = new Refcounted_ObjectKey(key);
    // The node keeps a copy of the key of its own.
    inserted = table_.insert_i(shared->object_key(), shared, entry);
  } catch (const std::bad_alloc &) {
    inserted = -1;
  }
  // shared is still null if creating the copy threw; otherwise its count of 1 drops to 0 here,
  // which frees it.
  if (inserted != 0) {
    if (shared != nullptr)
      shared->decr_refcount();
    errno = ENOMEM;
    return -1;
  }
  shared->incr_refcount();
  out = shared;
  return 0;
}

int ObjectKey_Table::unbind(Refcounted_ObjectKey *&key) {
  if (key == nullptr)
    return 0;
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return 0;
  Refcounted_ObjectKey *const held = key;
  key = nullptr;
  // Only the table's reference left: the entry goes with it.
  if (held->decr_refcount() == 1)
    unbind_i(held);
  return 0;
}

int ObjectKey_Table::unbind_i(Refcounted_ObjectKey *key) {
  Map::NODE *entry = nullptr;
  // A key with two holders has count 2 after destroy, so the first unbind leaves 1 and comes here
  // with no entry of its own. The pointer test protects a newer copy entered since under an equal
  // key.
  if (table_.find_i(key->object_key(), entry) != 0 || entry->item() != key) {
    errno = ENOENT;
    return 0;
  }
  table_.remove_i(entry);
  key->decr_refcount();
  return 0;
}

int ObjectKey_Table::destroy() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return 0;
  while (Map::NODE *const first = table_.leftmost()) {
    Refcounted_ObjectKey *const key = first->item();
    table_.remove_i(first);
    key->decr_refcount();
  }
  return 0;
}

size_t ObjectKey_Table::current_size() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  return table_.current_size();
}

} // namespace ZOT
