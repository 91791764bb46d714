#ifndef QEL_DUMP_H
#define QEL_DUMP_H

// A process-wide registry of objects that can describe themselves: each
// registered QEL_Dumpable knows the address of the object it describes, and
// dump_objects() has every one of them dump it.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qel/Recursive_Thread_Mutex.h"

// Describes one object; concrete dumpers know its type.
class QEL_Dumpable {
public:
  explicit QEL_Dumpable(const void *this_ptr) : this_(this_ptr) {}
  virtual void dump() const = 0;
  virtual ~QEL_Dumpable();

  // The address of the object described.
  const void *this_ptr() const { return this_; }

private:
  const void *this_;
};

// Owns one QEL_Dumpable.
class QEL_Dumpable_Ptr {
public:
  explicit QEL_Dumpable_Ptr(const QEL_Dumpable *dumper = nullptr)
      : dumper_(dumper) {}
  ~QEL_Dumpable_Ptr() { delete dumper_; }

  QEL_Dumpable_Ptr(const QEL_Dumpable_Ptr &) = delete;
  QEL_Dumpable_Ptr &operator=(const QEL_Dumpable_Ptr &) = delete;

  // Takes dumper over; the previous one is deleted unless it is the same.
  void reset(const QEL_Dumpable *dumper = nullptr);

  const QEL_Dumpable *get() const { return dumper_; }
  const QEL_Dumpable *operator->() const { return dumper_; }

private:
  const QEL_Dumpable *dumper_;
};

// The object dump database: a fixed table whose entries in use run from the
// start to current_size_; a removed entry stays in place, free.
class QEL_ODB {
public:
  enum { MAX_TABLE_SIZE = 100000 };

  // Made on first use under the object manager's dump lock; null (ENOMEM
  // when it cannot be allocated) on failure.
  static QEL_ODB *instance();

  // Has every registered dumper dump its object, in table order.
  void dump_objects();

  // Enters dumper for its object, reusing the entry of an object already
  // registered at that address. On success the ODB owns dumper (it deletes
  // a different previous one); on failure the caller keeps it: -1 with
  // EINVAL (null dumper or object address) or ENOSPC (table full).
  int register_object(const QEL_Dumpable *dumper);

  // Frees the entry of the object at this_ptr and deletes its dumper. -1
  // with EINVAL (null) or ENOENT (not registered).
  int remove_object(const void *this_ptr);

  QEL_ODB(const QEL_ODB &) = delete;
  QEL_ODB &operator=(const QEL_ODB &) = delete;

private:
  QEL_ODB() = default;
  ~QEL_ODB() = default;

  struct Tuple {
    // Null marks a free entry.
    const void *this_ = nullptr;
    QEL_Dumpable_Ptr dumper_;
  };

  // An open-addressing index from object address to table entry, so that
  // filling the table is not quadratic. A slot holds 0 (never used),
  // TOMBSTONE (its entry was removed) or the entry's position + 1.
  enum : uint32_t { INDEX_SIZE = 1u << 18, TOMBSTONE = 0xffffffffu };
  static_assert(INDEX_SIZE > 2 * MAX_TABLE_SIZE, "index load stays low");

  // The index slot of the entry in use for this_ptr, or null.
  uint32_t *find(const void *this_ptr);
  // A slot for a new entry of this_ptr (known to have none).
  uint32_t *free_slot(const void *this_ptr);
  static size_t hash(const void *this_ptr);

  // Recursive: a dumper's dump() may register or remove objects.
  QEL_Recursive_Thread_Mutex lock_;
  Tuple object_table_[MAX_TABLE_SIZE];
  size_t current_size_ = 0;
  uint32_t index_[INDEX_SIZE] = {};

  static std::atomic<QEL_ODB *> instance_;
};

#endif
