/*
 * Keeps dumpers in a table filled in order, beside a hash index that leads from an object's
 * address to its table entry. Registering looks the address up first and takes a new entry and
 * index slot only when there is none; removing empties the entry and leaves a tombstone in the
 * index. Registering, removing and dumping hold one recursive lock, which find() and free_slot()
 * count on their caller to have taken.
 */
#include "qel/Dump.h"

#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "qel/Object_Manager.h"
#include "qel/Thread_Mutex.h"

QEL_Dumpable::~QEL_Dumpable() = default;

// Passing the pointer already held deletes nothing, so registering the same dumper twice leaves it
// alive.
void QEL_Dumpable_Ptr::reset(const QEL_Dumpable *dumper) {
  if (dumper_ != dumper)
    delete dumper_;
  dumper_ = dumper;
}

std::atomic<QEL_ODB *> QEL_ODB::instance_{nullptr};

QEL_ODB *QEL_ODB::instance() {
  QEL_ODB *odb = instance_.load(std::memory_order_acquire);
  if (odb != nullptr)
    return odb;

  QEL_Thread_Mutex *lock =
      QEL_Object_Manager::preallocated_lock<QEL_Thread_Mutex>(
          QEL_Object_Manager::QEL_DUMP_LOCK);
  if (lock == nullptr) {
    // The object manager is not live: there is no dump lock to take.
    errno = EAGAIN;
    return nullptr;
  }
  QEL_Guard<QEL_Thread_Mutex> guard(*lock);
  if (!guard.locked())
    return nullptr;

  // Looked at again under the lock, since another thread may have made the database while this one
  // waited.
  odb = instance_.load(std::memory_order_acquire);
  if (odb == nullptr) {
    odb = new (std::nothrow) QEL_ODB;
    if (odb == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    instance_.store(odb, std::memory_order_release);
  }
  return odb;
}

size_t QEL_ODB::hash(const void *this_ptr) {
  // Fibonacci hashing: the high bits of the product mix every address bit.
  const uint64_t h =
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this_ptr)) *
      0x9e3779b97f4a7c15ull;
  // Shifting by 46 leaves the top 18 bits, which is just the range of the 2^18 slots.
  return static_cast<size_t>(h >> 46) & (INDEX_SIZE - 1);
}

uint32_t *QEL_ODB::find(const void *this_ptr) {
  // The probe ends because a slot that is 0 always remains: at most 100000 entries are ever taken,
  // for 262144 slots.
  for (size_t i = hash(this_ptr);; i = (i + 1) & (INDEX_SIZE - 1)) {
    uint32_t &slot = index_[i];
    if (slot == 0)
      return nullptr;
    // The tombstone test comes first, as its value less one would index far outside the table.
    if (slot != TOMBSTONE && object_table_[slot - 1].this_ == this_ptr)
      return &slot;
  }
}

uint32_t *QEL_ODB::free_slot(const void *this_ptr) {
  for (size_t i = hash(this_ptr);; i = (i + 1) & (INDEX_SIZE - 1)) {
    if (index_[i] == 0 || index_[i] == TOMBSTONE)
      return &index_[i];
  }
}

void QEL_ODB::dump_objects() {
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return;
  for (size_t i = 0; i < current_size_; ++i) {
    const Tuple &entry = object_table_[i];
    if (entry.this_ != nullptr && entry.dumper_.get() != nullptr)
      entry.dumper_->dump();
  }
}

int QEL_ODB::register_object(const QEL_Dumpable *dumper) {
  if (dumper == nullptr || dumper->this_ptr() == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;

  const uint32_t *slot = find(dumper->this_ptr());
  if (slot != nullptr) {
    object_table_[*slot - 1].dumper_.reset(dumper);
    return 0;
  }
  // Entries are taken in order and a freed one is never handed out again.
  if (current_size_ == MAX_TABLE_SIZE) {
    errno = ENOSPC;
    return -1;
  }
  // The count is raised here, so the index below stores position + 1: the first entry, at 0, is
  // stored as 1.
  Tuple &entry = object_table_[current_size_++];
  entry.this_ = dumper->this_ptr();
  entry.dumper_.reset(dumper);
  *free_slot(entry.this_) = static_cast<uint32_t>(current_size_);
  return 0;
}

int QEL_ODB::remove_object(const void *this_ptr) {
  if (this_ptr == nullptr) {
    errno = EINVAL;
    return -1;
  }
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    return -1;

  uint32_t *slot = find(this_ptr);
  if (slot == nullptr) {
    errno = ENOENT;
    return -1;
  }
  // Fetched before the slot is overwritten, which loses the entry's position.
  Tuple &entry = object_table_[*slot - 1];
  *slot = TOMBSTONE;
  entry.this_ = nullptr;
  entry.dumper_.reset();
  return 0;
}
