#ifndef ZOT_OBJECTKEY_TABLE_H
#define ZOT_OBJECTKEY_TABLE_H

// The per-ORB table through which every profile that carries an equal
// object key shares one private, reference-counted copy of it. Finding a
// key costs one mutex and a tree search; only its first occurrence
// allocates. The shared copy never points into a received buffer, so the
// table never keeps one alive.
//
// A shared key in the table carries one reference for the table and one
// per holder; when a holder's release leaves only the table's, the entry
// goes and the key with it, in the same locked step. The counts change
// only under the table's lock; the key octets never change, so reading
// them needs no lock.

#include "qel/Null_Mutex.h"
#include "qel/RB_Tree_T.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "zot/standard/ObjectKey.h"

namespace ZOT {

class ObjectKey_Table;

// A private copy of a key and the count of its holders (the table's one
// included).
class Refcounted_ObjectKey {
public:
  const ObjectKey &object_key() const { return key_; }
  CORBA::ULong refcount() const { return refcount_; }

private:
  friend class ObjectKey_Table;

  // Count 1. Throws std::bad_alloc when the copy cannot be made.
  explicit Refcounted_ObjectKey(const ObjectKey &key) : key_(key) {}
  ~Refcounted_ObjectKey() = default;
  Refcounted_ObjectKey(const Refcounted_ObjectKey &) = delete;
  Refcounted_ObjectKey &operator=(const Refcounted_ObjectKey &) = delete;

  CORBA::ULong incr_refcount() { return ++refcount_; }
  // Frees the key at 0; returns the count left.
  CORBA::ULong decr_refcount();

  const ObjectKey key_;
  CORBA::ULong refcount_ = 1;
};

// Shorter keys first; keys of equal length by their octets as unsigned
// bytes.
struct Less_Than_ObjectKey {
  bool operator()(const ObjectKey &lhs, const ObjectKey &rhs) const;
};

class ObjectKey_Table {
public:
  ObjectKey_Table() = default;
  // Frees whatever entries remain (each node's own key copy), leaving the
  // counts of shared keys alone.
  ~ObjectKey_Table() = default;

  ObjectKey_Table(const ObjectKey_Table &) = delete;
  ObjectKey_Table &operator=(const ObjectKey_Table &) = delete;

  // The shared copy of `key` (one more reference, the caller's) in `out`:
  // 0. -1 with errno (ENOMEM) and `out` null when no copy could be made.
  // When the lock cannot be taken: 0 and `out` null (nothing bound).
  int bind(const ObjectKey &key, Refcounted_ObjectKey *&out);
  // Drops the holder's reference (null: nothing); the entry goes when
  // only the table's is left. Always 0.
  int unbind(Refcounted_ObjectKey *&key);
  // Drops the table's reference of every entry and empties it. Keys still
  // held stay with their holders. Always 0.
  int destroy();

  // How many keys the table holds.
  size_t current_size();

private:
  typedef QEL_RB_Tree<ObjectKey, Refcounted_ObjectKey *, Less_Than_ObjectKey,
                      QEL_Null_Mutex>
      Map;

  // With the lock held: a new shared copy entered with count 2 (the
  // table's and the caller's). 0, or -1 with ENOMEM.
  int bind_i(const ObjectKey &key, Refcounted_ObjectKey *&out)
      QEL_REQUIRES(lock_);
  // With the lock held: the entry of `key` goes, and its reference.
  // 0; ENOENT when the key is not in the table.
  int unbind_i(Refcounted_ObjectKey *key) QEL_REQUIRES(lock_);

  QEL_Thread_Mutex lock_;
  Map table_ QEL_GUARDED_BY(lock_);
};

} // namespace ZOT

#endif // ZOT_OBJECTKEY_TABLE_H
