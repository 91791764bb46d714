#ifndef QEL_HASH_MAP_MANAGER_T_H
#define QEL_HASH_MAP_MANAGER_T_H

// A hash map with a fixed number of buckets: the map never changes it by
// itself, only an owner's `rehash_i` does. Each bucket is a sentinel entry
// heading a circular doubly linked chain, so linking and unlinking never
// test for the ends. The bucket array and the entries come from allocators
// the owner chooses (the process allocator by default).

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qel/Allocator.h"
#include "qel/Functor.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"

template <class EXT, class INT> class QEL_Hash_Map_Entry {
public:
  // A bucket sentinel: an empty chain linked to itself.
  QEL_Hash_Map_Entry() : ext_id_(), int_id_(), next_(this), prev_(this) {}
  QEL_Hash_Map_Entry(const EXT &ext_id, const INT &int_id,
                     QEL_Hash_Map_Entry *next, QEL_Hash_Map_Entry *prev)
      : ext_id_(ext_id), int_id_(int_id), next_(next), prev_(prev) {}

  QEL_Hash_Map_Entry(const QEL_Hash_Map_Entry &) = delete;
  QEL_Hash_Map_Entry &operator=(const QEL_Hash_Map_Entry &) = delete;

  EXT &key() { return ext_id_; }
  const EXT &key() const { return ext_id_; }
  INT &item() { return int_id_; }
  const INT &item() const { return int_id_; }

  EXT ext_id_;
  INT int_id_;
  QEL_Hash_Map_Entry *next_;
  QEL_Hash_Map_Entry *prev_;
};

// How a map keeps its keys. Most keys are stored as given; the hooks cost
// nothing for them.
template <class EXT> struct QEL_Hash_Map_Key_Traits {
  // The value to store for `key`.
  static const EXT &duplicate(const EXT &key) { return key; }
  static bool failed(const EXT &) { return false; }
  static void release(const EXT &) {}
  // Stores `key` over an equal key already held (a rebind).
  static void replace(EXT &held, const EXT &key) { held = key; }
};

// Terminated texts are the caller's memory, so the map keeps its own copy
// (the empty text for a null key) and frees it with the entry. (Keys of
// type char * stay the caller's: they are stored as given.)
template <> struct QEL_Hash_Map_Key_Traits<const char *> {
  static const char *duplicate(const char *key) {
    return ::strdup(key != nullptr ? key : "");
  }
  static bool failed(const char *copy) { return copy == nullptr; }
  static void release(const char *copy) { std::free(const_cast<char *>(copy)); }
  // The held copy already has the same characters, and the caller's
  // pointer is not the map's to keep.
  static void replace(const char *&, const char *) {}
};

template <class EXT, class INT, class HASH, class COMPARE, class LOCK>
class QEL_Hash_Map_Iterator_Base_Ex;
template <class EXT, class INT, class HASH, class COMPARE, class LOCK>
class QEL_Hash_Map_Iterator_Ex;
template <class EXT, class INT, class HASH, class COMPARE, class LOCK>
class QEL_Hash_Map_Reverse_Iterator_Ex;

// HASH and COMPARE are called through const objects. Every public operation
// takes the lock (readers for lookups, writers for changes); the `_i` forms
// do not, for callers that already hold it. Iterators do not lock either.
template <class EXT, class INT, class HASH, class COMPARE, class LOCK>
class QEL_Hash_Map_Manager_Ex {
public:
  typedef EXT KEY;
  typedef INT VALUE;
  typedef LOCK lock_type;
  typedef QEL_Hash_Map_Entry<EXT, INT> ENTRY;
  typedef QEL_Hash_Map_Iterator_Ex<EXT, INT, HASH, COMPARE, LOCK> ITERATOR;
  typedef QEL_Hash_Map_Reverse_Iterator_Ex<EXT, INT, HASH, COMPARE, LOCK>
      REVERSE_ITERATOR;
  typedef ITERATOR iterator;
  typedef REVERSE_ITERATOR reverse_iterator;

  static constexpr size_t default_size = 1024;

  // Opens the map; a failure is logged and leaves a map without buckets.
  explicit QEL_Hash_Map_Manager_Ex(size_t size = default_size,
                                   QEL_Allocator *table_alloc = nullptr,
                                   QEL_Allocator *entry_alloc = nullptr) {
    if (open(size, table_alloc, entry_alloc) == -1)
      QELIB_LOG(LM_ERROR, "QEL_Hash_Map_Manager_Ex\n");
  }
  // Nobody else may use a map being destroyed: no lock needed.
  ~QEL_Hash_Map_Manager_Ex() { close_i(); }

  QEL_Hash_Map_Manager_Ex(const QEL_Hash_Map_Manager_Ex &) = delete;
  QEL_Hash_Map_Manager_Ex &operator=(const QEL_Hash_Map_Manager_Ex &) = delete;

  // Replaces any previous table by `size` empty buckets. Null allocators
  // mean the process allocator. -1 with EINVAL for 0 buckets, ENOMEM when
  // the table cannot be allocated; the map then has no buckets.
  int open(size_t size = default_size, QEL_Allocator *table_alloc = nullptr,
           QEL_Allocator *entry_alloc = nullptr) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    close_i();
    table_allocator_ = table_alloc ? table_alloc : QEL_Allocator::instance();
    entry_allocator_ = entry_alloc ? entry_alloc : QEL_Allocator::instance();
    return make_table(size);
  }

  // Frees every entry and the table. A closed map stays closed.
  int close() {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return close_i();
  }

  // Frees every entry; the buckets stay.
  int unbind_all() {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return unbind_all_i();
  }

  // 0 when bound, 1 when an equal key is already there (that entry is left
  // as it was and handed back), -1 with ENOMEM (also for a map without
  // buckets).
  int bind(const EXT &ext_id, const INT &int_id) {
    ENTRY *entry = nullptr;
    return bind(ext_id, int_id, entry);
  }
  int bind(const EXT &ext_id, const INT &int_id, ENTRY *&entry) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return bind_i(ext_id, int_id, entry);
  }

  // For a present key: hands back what it held, stores the new key and
  // value in the same entry and returns 1. Otherwise binds (0 or -1).
  // A text key handed back is the map's own copy, still owned by the map.
  int rebind(const EXT &ext_id, const INT &int_id) {
    ENTRY *entry = nullptr;
    return rebind_guarded(ext_id, int_id, nullptr, nullptr, entry);
  }
  int rebind(const EXT &ext_id, const INT &int_id, INT &old_int_id) {
    ENTRY *entry = nullptr;
    return rebind_guarded(ext_id, int_id, nullptr, &old_int_id, entry);
  }
  int rebind(const EXT &ext_id, const INT &int_id, EXT &old_ext_id,
             INT &old_int_id) {
    ENTRY *entry = nullptr;
    return rebind_guarded(ext_id, int_id, &old_ext_id, &old_int_id, entry);
  }
  int rebind(const EXT &ext_id, const INT &int_id, EXT &old_ext_id,
             INT &old_int_id, ENTRY *&entry) {
    return rebind_guarded(ext_id, int_id, &old_ext_id, &old_int_id, entry);
  }

  // 0 when found (the value copied out), -1 with ENOENT.
  int find(const EXT &ext_id) const {
    ENTRY *entry = nullptr;
    return find(ext_id, entry);
  }
  int find(const EXT &ext_id, INT &int_id) const {
    QEL_Read_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return find_i(ext_id, int_id);
  }
  int find(const EXT &ext_id, ENTRY *&entry) const {
    QEL_Read_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return find_i(ext_id, entry);
  }

  // Removes the key's entry (handing its value back); -1 with ENOENT.
  int unbind(const EXT &ext_id) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return unbind_i(ext_id);
  }
  int unbind(const EXT &ext_id, INT &int_id) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return unbind_i(ext_id, int_id);
  }
  // `entry` must be one of this map's entries; null is EINVAL.
  int unbind(ENTRY *entry) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return unbind_i(entry);
  }

  // Re-points a map at other allocators without touching its table: for a
  // map kept in shared memory, whose allocator objects belong to the
  // process that opened it. The memory held must come from the new ones.
  void allocators(QEL_Allocator *table_alloc, QEL_Allocator *entry_alloc) {
    table_allocator_ = table_alloc;
    entry_allocator_ = entry_alloc;
  }

  size_t current_size() const { return cur_size_; }
  size_t total_size() const { return total_size_; }
  LOCK &mutex() { return lock_; }

  // Bucket by bucket from the first, each chain from its front (newest).
  ITERATOR begin() { return ITERATOR(*this); }
  ITERATOR end() { return ITERATOR(*this, true); }
  // Bucket by bucket from the last, each chain from its back (oldest).
  REVERSE_ITERATOR rbegin() { return REVERSE_ITERATOR(*this); }
  REVERSE_ITERATOR rend() { return REVERSE_ITERATOR(*this, true); }

  // The same operations without locking.
  int bind_i(const EXT &ext_id, const INT &int_id) {
    ENTRY *entry = nullptr;
    return bind_i(ext_id, int_id, entry);
  }
  int bind_i(const EXT &ext_id, const INT &int_id, ENTRY *&entry) {
    if (table_ == nullptr)
      return no_table();
    size_t loc = 0;
    if (ENTRY *found = lookup(ext_id, loc)) {
      entry = found;
      return 1;
    }
    return link_new(ext_id, int_id, loc, entry);
  }

  int rebind_i(const EXT &ext_id, const INT &int_id) {
    ENTRY *entry = nullptr;
    return rebind_i(ext_id, int_id, nullptr, nullptr, entry);
  }
  // The old key and value go to whichever of the pointers is not null.
  int rebind_i(const EXT &ext_id, const INT &int_id, EXT *old_ext_id,
               INT *old_int_id, ENTRY *&entry) {
    if (table_ == nullptr)
      return no_table();
    size_t loc = 0;
    ENTRY *found = lookup(ext_id, loc);
    if (found == nullptr)
      return link_new(ext_id, int_id, loc, entry);
    if (old_ext_id != nullptr)
      *old_ext_id = found->ext_id_;
    if (old_int_id != nullptr)
      *old_int_id = found->int_id_;
    KEY_TRAITS::replace(found->ext_id_, ext_id);
    found->int_id_ = int_id;
    entry = found;
    return 1;
  }

  int find_i(const EXT &ext_id, ENTRY *&entry) const {
    size_t loc = 0;
    ENTRY *found = table_ ? lookup(ext_id, loc) : nullptr;
    if (found == nullptr) {
      errno = ENOENT;
      return -1;
    }
    entry = found;
    return 0;
  }
  int find_i(const EXT &ext_id, INT &int_id) const {
    ENTRY *entry = nullptr;
    if (find_i(ext_id, entry) == -1)
      return -1;
    int_id = entry->int_id_;
    return 0;
  }

  int unbind_i(const EXT &ext_id) {
    ENTRY *entry = nullptr;
    if (find_i(ext_id, entry) == -1)
      return -1;
    return unbind_i(entry);
  }
  int unbind_i(const EXT &ext_id, INT &int_id) {
    ENTRY *entry = nullptr;
    if (find_i(ext_id, entry) == -1)
      return -1;
    int_id = entry->int_id_;
    return unbind_i(entry);
  }
  int unbind_i(ENTRY *entry) {
    if (entry == nullptr) {
      errno = EINVAL;
      return -1;
    }
    entry->next_->prev_ = entry->prev_;
    entry->prev_->next_ = entry->next_;
    destroy(entry);
    --cur_size_;
    return 0;
  }

  int unbind_all_i() {
    for (size_t i = 0; i < total_size_; ++i) {
      ENTRY *sentinel = &table_[i];
      for (ENTRY *e = sentinel->next_; e != sentinel;) {
        ENTRY *next = e->next_;
        destroy(e);
        e = next;
      }
      sentinel->next_ = sentinel->prev_ = sentinel;
    }
    cur_size_ = 0;
    return 0;
  }

  // Moves every entry into a new table of `size` buckets (from the table
  // allocator) and frees the old one. Entries keep their addresses and are
  // neither copied nor reallocated. For an owner that grows the map with
  // its contents. -1 with EINVAL for 0 buckets or ENOMEM, the map
  // unchanged.
  int rehash_i(size_t size) {
    ENTRY *const old_table = table_;
    const size_t old_size = total_size_;
    if (make_table(size) == -1)
      return -1;
    for (size_t i = 0; i < old_size; ++i) {
      ENTRY *const sentinel = &old_table[i];
      for (ENTRY *e = sentinel->next_; e != sentinel;) {
        ENTRY *const next = e->next_;
        link_front(e, bucket(e->ext_id_));
        e = next;
      }
      sentinel->~ENTRY();
    }
    if (old_table != nullptr)
      table_allocator_->free(old_table);
    return 0;
  }

  int close_i() {
    if (table_ == nullptr)
      return 0;
    unbind_all_i();
    for (size_t i = 0; i < total_size_; ++i)
      table_[i].~ENTRY();
    table_allocator_->free(table_);
    table_ = nullptr;
    total_size_ = 0;
    return 0;
  }

private:
  friend class QEL_Hash_Map_Iterator_Base_Ex<EXT, INT, HASH, COMPARE, LOCK>;
  typedef QEL_Hash_Map_Key_Traits<EXT> KEY_TRAITS;

  int rebind_guarded(const EXT &ext_id, const INT &int_id, EXT *old_ext_id,
                     INT *old_int_id, ENTRY *&entry) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return rebind_i(ext_id, int_id, old_ext_id, old_int_id, entry);
  }

  int make_table(size_t size) {
    if (size == 0) {
      errno = EINVAL;
      return -1;
    }
    void *memory = nullptr;
    if (table_allocator_ != nullptr && size <= SIZE_MAX / sizeof(ENTRY))
      memory = table_allocator_->malloc(size * sizeof(ENTRY));
    if (memory == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    table_ = static_cast<ENTRY *>(memory);
    for (size_t i = 0; i < size; ++i)
      new (&table_[i]) ENTRY();
    total_size_ = size;
    return 0;
  }

  // A map without buckets has no room for any entry.
  static int no_table() {
    errno = ENOMEM;
    return -1;
  }

  // The bucket of a key. Needs a table.
  size_t bucket(const EXT &ext_id) const {
    return static_cast<size_t>(static_cast<unsigned long>(hash_key_(ext_id)) %
                               total_size_);
  }

  // The entry of an equal key, or null; `loc` is the key's bucket either
  // way. Needs a table.
  ENTRY *lookup(const EXT &ext_id, size_t &loc) const {
    loc = bucket(ext_id);
    ENTRY *sentinel = &table_[loc];
    for (ENTRY *e = sentinel->next_; e != sentinel; e = e->next_)
      if (compare_keys_(e->ext_id_, ext_id))
        return e;
    return nullptr;
  }

  // Puts a new entry at the front of bucket `loc`.
  int link_new(const EXT &ext_id, const INT &int_id, size_t loc,
               ENTRY *&entry) {
    decltype(auto) stored = KEY_TRAITS::duplicate(ext_id);
    if (KEY_TRAITS::failed(stored)) {
      errno = ENOMEM;
      return -1;
    }
    void *memory =
        entry_allocator_ ? entry_allocator_->malloc(sizeof(ENTRY)) : nullptr;
    if (memory == nullptr) {
      KEY_TRAITS::release(stored);
      errno = ENOMEM;
      return -1;
    }
    entry = new (memory) ENTRY(stored, int_id, nullptr, nullptr);
    link_front(entry, loc);
    ++cur_size_;
    return 0;
  }

  void link_front(ENTRY *entry, size_t loc) {
    ENTRY *const sentinel = &table_[loc];
    entry->next_ = sentinel->next_;
    entry->prev_ = sentinel;
    sentinel->next_->prev_ = entry;
    sentinel->next_ = entry;
  }

  void destroy(ENTRY *entry) {
    KEY_TRAITS::release(entry->ext_id_);
    entry->~ENTRY();
    entry_allocator_->free(entry);
  }

  QEL_Allocator *table_allocator_ = nullptr;
  QEL_Allocator *entry_allocator_ = nullptr;
  mutable LOCK lock_;
  HASH hash_key_;
  COMPARE compare_keys_;
  ENTRY *table_ = nullptr;
  size_t total_size_ = 0;
  // Atomic: owners that lock per bucket group change it from several
  // threads at once.
  std::atomic<size_t> cur_size_{0};
};

// The usual instance: the key type's own QEL_Hash and QEL_Equal_To.
template <class EXT, class INT, class LOCK>
class QEL_Hash_Map_Manager
    : public QEL_Hash_Map_Manager_Ex<EXT, INT, QEL_Hash<EXT>, QEL_Equal_To<EXT>,
                                     LOCK> {
public:
  using QEL_Hash_Map_Manager_Ex<EXT, INT, QEL_Hash<EXT>, QEL_Equal_To<EXT>,
                                LOCK>::QEL_Hash_Map_Manager_Ex;
};

// A position in a map: a bucket index and an entry of that bucket's chain
// (null at the end). `next` gives the current entry and 1, or 0 at the end.
template <class EXT, class INT, class HASH, class COMPARE, class LOCK>
class QEL_Hash_Map_Iterator_Base_Ex {
public:
  typedef QEL_Hash_Map_Manager_Ex<EXT, INT, HASH, COMPARE, LOCK> MAP;
  typedef QEL_Hash_Map_Entry<EXT, INT> ENTRY;

  int next(ENTRY *&entry) const {
    if (next_ == nullptr)
      return 0;
    entry = next_;
    return 1;
  }
  int done() const { return next_ == nullptr; }

  ENTRY &operator*() const { return *next_; }
  ENTRY *operator->() const { return next_; }
  bool operator==(const QEL_Hash_Map_Iterator_Base_Ex &other) const {
    return map_ == other.map_ && index_ == other.index_ && next_ == other.next_;
  }
  bool operator!=(const QEL_Hash_Map_Iterator_Base_Ex &other) const {
    return !(*this == other);
  }

protected:
  QEL_Hash_Map_Iterator_Base_Ex(MAP &map, ptrdiff_t index)
      : map_(&map), index_(index) {}

  ENTRY *bucket(ptrdiff_t index) const { return &map_->table_[index]; }
  ptrdiff_t buckets() const {
    return static_cast<ptrdiff_t>(map_->total_size_);
  }

  MAP *map_;
  ptrdiff_t index_;
  ENTRY *next_ = nullptr;
};

template <class EXT, class INT, class HASH, class COMPARE, class LOCK>
class QEL_Hash_Map_Iterator_Ex
    : public QEL_Hash_Map_Iterator_Base_Ex<EXT, INT, HASH, COMPARE, LOCK> {
  typedef QEL_Hash_Map_Iterator_Base_Ex<EXT, INT, HASH, COMPARE, LOCK> BASE;

public:
  // At the first entry, or at the end when `tail` is set.
  explicit QEL_Hash_Map_Iterator_Ex(typename BASE::MAP &map, bool tail = false)
      : BASE(map, 0) {
    if (tail)
      this->index_ = this->buckets();
    else
      forward_i();
  }

  // Moves on; 1 while there is a current entry, 0 at the end.
  int advance() { return forward_i(); }
  // Moves back one entry (from the end to the last one); 0, position kept,
  // when there is none before.
  int retreat() {
    ptrdiff_t i = this->index_;
    typename BASE::ENTRY *e = nullptr;
    if (this->next_ == nullptr) {
      i = this->buckets() - 1;
      if (i >= 0)
        e = this->bucket(i)->prev_;
    } else {
      e = this->next_->prev_;
    }
    while (i >= 0 && e == this->bucket(i))
      if (--i >= 0)
        e = this->bucket(i)->prev_;
    if (i < 0)
      return 0;
    this->index_ = i;
    this->next_ = e;
    return 1;
  }
  QEL_Hash_Map_Iterator_Ex &operator++() {
    forward_i();
    return *this;
  }
  QEL_Hash_Map_Iterator_Ex operator++(int) {
    QEL_Hash_Map_Iterator_Ex previous(*this);
    forward_i();
    return previous;
  }

private:
  // A null `next_` before the end means "ahead of this bucket's chain".
  int forward_i() {
    if (this->index_ >= this->buckets())
      return 0;
    typename BASE::ENTRY *e =
        (this->next_ ? this->next_ : this->bucket(this->index_))->next_;
    while (e == this->bucket(this->index_)) {
      if (++this->index_ >= this->buckets()) {
        this->next_ = nullptr;
        return 0;
      }
      e = this->bucket(this->index_)->next_;
    }
    this->next_ = e;
    return 1;
  }
};

template <class EXT, class INT, class HASH, class COMPARE, class LOCK>
class QEL_Hash_Map_Reverse_Iterator_Ex
    : public QEL_Hash_Map_Iterator_Base_Ex<EXT, INT, HASH, COMPARE, LOCK> {
  typedef QEL_Hash_Map_Iterator_Base_Ex<EXT, INT, HASH, COMPARE, LOCK> BASE;

public:
  // At the last entry, or at the end when `tail` is set.
  explicit QEL_Hash_Map_Reverse_Iterator_Ex(typename BASE::MAP &map,
                                            bool tail = false)
      : BASE(map, tail ? -1 : 0) {
    if (!tail) {
      this->index_ = this->buckets() - 1;
      reverse_i();
    }
  }

  int advance() { return reverse_i(); }
  // Moves back towards the first bucket's newest entry (from the end to
  // it); 0, position kept, when there is none.
  int retreat() {
    const ptrdiff_t n = this->buckets();
    ptrdiff_t i = this->index_;
    typename BASE::ENTRY *e = nullptr;
    if (this->next_ == nullptr) {
      i = 0;
      if (n > 0)
        e = this->bucket(0)->next_;
    } else {
      e = this->next_->next_;
    }
    while (i < n && e == this->bucket(i))
      if (++i < n)
        e = this->bucket(i)->next_;
    if (i >= n)
      return 0;
    this->index_ = i;
    this->next_ = e;
    return 1;
  }
  QEL_Hash_Map_Reverse_Iterator_Ex &operator++() {
    reverse_i();
    return *this;
  }
  QEL_Hash_Map_Reverse_Iterator_Ex operator++(int) {
    QEL_Hash_Map_Reverse_Iterator_Ex previous(*this);
    reverse_i();
    return previous;
  }

private:
  // A null `next_` before the end means "behind this bucket's chain".
  int reverse_i() {
    if (this->index_ < 0)
      return 0;
    typename BASE::ENTRY *e =
        (this->next_ ? this->next_ : this->bucket(this->index_))->prev_;
    while (e == this->bucket(this->index_)) {
      if (--this->index_ < 0) {
        this->next_ = nullptr;
        return 0;
      }
      e = this->bucket(this->index_)->prev_;
    }
    this->next_ = e;
    return 1;
  }
};

#endif
