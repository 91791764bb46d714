#ifndef QEL_MAP_MANAGER_H
#define QEL_MAP_MANAGER_H

// A small map searched linearly: an array of slots linked by index into two
// circular lists, the occupied slots and the free ones. Links are 32-bit
// indices rather than pointers, so growing the array moves no link. Each
// list is closed by its own head id: -1 (0xFFFFFFFF) for the free list, -2
// (0xFFFFFFFE) for the occupied list.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "qel/Allocator.h"
#include "qel/Functor.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"

template <class EXT, class INT> class QEL_Map_Entry {
public:
  QEL_Map_Entry() : ext_id_(), int_id_(), next_(0), prev_(0) {}

  EXT &key() { return ext_id_; }
  const EXT &key() const { return ext_id_; }
  INT &item() { return int_id_; }
  const INT &item() const { return int_id_; }

  EXT ext_id_;
  INT int_id_;
  uint32_t next_;
  uint32_t prev_;
};

template <class EXT, class INT, class LOCK> class QEL_Map_Iterator_Base;
template <class EXT, class INT, class LOCK> class QEL_Map_Iterator;
template <class EXT, class INT, class LOCK> class QEL_Map_Reverse_Iterator;

// Keys compare with QEL_Equal_To<EXT>. Every slot holds a constructed key
// and value; a free slot holds default ones. Public operations take the
// lock (readers for lookups, writers for changes); the `_i` forms and the
// iterators do not.
template <class EXT, class INT, class LOCK> class QEL_Map_Manager {
public:
  typedef EXT KEY;
  typedef INT VALUE;
  typedef LOCK lock_type;
  typedef QEL_Map_Entry<EXT, INT> ENTRY;
  typedef QEL_Map_Iterator<EXT, INT, LOCK> ITERATOR;
  typedef QEL_Map_Reverse_Iterator<EXT, INT, LOCK> REVERSE_ITERATOR;
  typedef ITERATOR iterator;
  typedef REVERSE_ITERATOR reverse_iterator;

  static constexpr uint32_t free_list_id = 0xFFFFFFFFu;
  static constexpr uint32_t occupied_list_id = 0xFFFFFFFEu;
  // Every index below the two list ids may name a slot.
  static constexpr size_t max_slots = occupied_list_id;
  static constexpr size_t default_size = 1024;

  // Opens the map; a failure is logged and leaves a map without slots.
  explicit QEL_Map_Manager(size_t size = default_size,
                           QEL_Allocator *alloc = nullptr) {
    if (open(size, alloc) == -1)
      QELIB_LOG(LM_ERROR, "QEL_Map_Manager\n");
  }
  // Nobody else may use a map being destroyed: no lock needed.
  ~QEL_Map_Manager() { close_i(); }

  QEL_Map_Manager(const QEL_Map_Manager &) = delete;
  QEL_Map_Manager &operator=(const QEL_Map_Manager &) = delete;

  // Replaces any previous array by `size` free slots (a null allocator
  // means the process allocator). -1 with EINVAL for 0 or too many slots,
  // ENOMEM when the array cannot be allocated.
  int open(size_t size = default_size, QEL_Allocator *alloc = nullptr) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    close_i();
    allocator_ = alloc ? alloc : QEL_Allocator::instance();
    if (size == 0 || size > max_slots) {
      errno = EINVAL;
      return -1;
    }
    return resize_i(size);
  }

  // Destroys every slot and frees the array. A closed map stays closed.
  int close() {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return close_i();
  }

  // Frees every occupied slot; the array stays.
  int unbind_all() {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return unbind_all_i();
  }

  // 0 when bound, 1 when an equal key is already there (left as it was),
  // -1 with ENOMEM when the array cannot grow or the map has no slots.
  int bind(const EXT &ext_id, const INT &int_id) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return bind_i(ext_id, int_id);
  }

  // For a present key: hands back what it held, stores the new key and
  // value in the same slot and returns 1. Otherwise binds (0 or -1).
  int rebind(const EXT &ext_id, const INT &int_id) {
    return rebind_guarded(ext_id, int_id, nullptr, nullptr);
  }
  int rebind(const EXT &ext_id, const INT &int_id, INT &old_int_id) {
    return rebind_guarded(ext_id, int_id, nullptr, &old_int_id);
  }
  int rebind(const EXT &ext_id, const INT &int_id, EXT &old_ext_id,
             INT &old_int_id) {
    return rebind_guarded(ext_id, int_id, &old_ext_id, &old_int_id);
  }

  // 0 when found (the value copied out), -1 with ENOENT.
  int find(const EXT &ext_id) const {
    QEL_Read_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return find_i(ext_id, nullptr);
  }
  int find(const EXT &ext_id, INT &int_id) const {
    QEL_Read_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return find_i(ext_id, &int_id);
  }

  // Frees the key's slot (handing its value back); -1 with ENOENT.
  int unbind(const EXT &ext_id) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return unbind_i(ext_id, nullptr);
  }
  int unbind(const EXT &ext_id, INT &int_id) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return unbind_i(ext_id, &int_id);
  }

  size_t current_size() const { return cur_size_; }
  size_t total_size() const { return total_size_; }
  LOCK &mutex() { return lock_; }

  // The occupied slots from the front of the list (newest first).
  ITERATOR begin() { return ITERATOR(*this, next_of(occupied_list_id)); }
  ITERATOR end() { return ITERATOR(*this, occupied_list_id); }
  // The occupied slots from the back of the list (oldest first).
  REVERSE_ITERATOR rbegin() {
    return REVERSE_ITERATOR(*this, prev_of(occupied_list_id));
  }
  REVERSE_ITERATOR rend() { return REVERSE_ITERATOR(*this, occupied_list_id); }

  // The same operations without locking.
  int bind_i(const EXT &ext_id, const INT &int_id) {
    if (search(ext_id) != occupied_list_id)
      return 1;
    return occupy(ext_id, int_id);
  }

  int rebind_i(const EXT &ext_id, const INT &int_id, EXT *old_ext_id,
               INT *old_int_id) {
    const uint32_t slot = search(ext_id);
    if (slot == occupied_list_id)
      return occupy(ext_id, int_id);
    ENTRY &entry = slots_[slot];
    if (old_ext_id != nullptr)
      *old_ext_id = entry.ext_id_;
    if (old_int_id != nullptr)
      *old_int_id = entry.int_id_;
    entry.ext_id_ = ext_id;
    entry.int_id_ = int_id;
    return 1;
  }

  // `int_id` may be null when the value is not wanted.
  int find_i(const EXT &ext_id, INT *int_id) const {
    const uint32_t slot = search(ext_id);
    if (slot == occupied_list_id) {
      errno = ENOENT;
      return -1;
    }
    if (int_id != nullptr)
      *int_id = slots_[slot].int_id_;
    return 0;
  }

  int unbind_i(const EXT &ext_id, INT *int_id) {
    const uint32_t slot = search(ext_id);
    if (slot == occupied_list_id) {
      errno = ENOENT;
      return -1;
    }
    if (int_id != nullptr)
      *int_id = slots_[slot].int_id_;
    release_slot(slot);
    return 0;
  }

  int unbind_all_i() {
    while (next_of(occupied_list_id) != occupied_list_id)
      release_slot(next_of(occupied_list_id));
    return 0;
  }

  int close_i() {
    if (slots_ != nullptr) {
      destroy_slots(slots_, total_size_);
      allocator_->free(slots_);
    }
    slots_ = nullptr;
    total_size_ = 0;
    cur_size_ = 0;
    free_list_ = List_Head{free_list_id, free_list_id};
    occupied_list_ = List_Head{occupied_list_id, occupied_list_id};
    return 0;
  }

  // Moves the slots into an array of `new_size` (copies them when moving
  // could throw); the new slots join the back of the free list in index
  // order. A size not above the current one
  // changes nothing.
  int resize_i(size_t new_size) {
    if (new_size <= total_size_)
      return 0;
    ENTRY *fresh = nullptr;
    if (allocator_ != nullptr && new_size <= max_slots &&
        new_size <= SIZE_MAX / sizeof(ENTRY))
      fresh =
          static_cast<ENTRY *>(allocator_->malloc(new_size * sizeof(ENTRY)));
    if (fresh == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    for (size_t i = 0; i < total_size_; ++i)
      new (&fresh[i]) ENTRY(std::move_if_noexcept(slots_[i]));
    for (size_t i = total_size_; i < new_size; ++i)
      new (&fresh[i]) ENTRY();
    if (slots_ != nullptr) {
      destroy_slots(slots_, total_size_);
      allocator_->free(slots_);
    }
    slots_ = fresh;
    const size_t old_size = total_size_;
    total_size_ = new_size;
    for (size_t i = old_size; i < new_size; ++i)
      link_before(free_list_id, static_cast<uint32_t>(i));
    return 0;
  }

protected:
  // Derived maps that choose their own keys (QEL_Active_Map_Manager) work on
  // the slots and lists directly.
  friend class QEL_Map_Iterator_Base<EXT, INT, LOCK>;

  struct List_Head {
    uint32_t next_;
    uint32_t prev_;
  };

  int rebind_guarded(const EXT &ext_id, const INT &int_id, EXT *old_ext_id,
                     INT *old_int_id) {
    QEL_Write_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return -1;
    return rebind_i(ext_id, int_id, old_ext_id, old_int_id);
  }

  // The occupied slot of an equal key, or the occupied list's id.
  uint32_t search(const EXT &ext_id) const {
    uint32_t slot = next_of(occupied_list_id);
    for (; slot != occupied_list_id; slot = slots_[slot].next_)
      if (equal_(slots_[slot].ext_id_, ext_id))
        break;
    return slot;
  }

  // Binds into the first free slot (growing first when there is none) and
  // puts it at the front of the occupied list.
  int occupy(const EXT &ext_id, const INT &int_id) {
    if (next_of(free_list_id) == free_list_id && grow() == -1)
      return -1;
    const uint32_t slot = next_of(free_list_id);
    slots_[slot].ext_id_ = ext_id;
    slots_[slot].int_id_ = int_id;
    unlink(slot);
    link_after(occupied_list_id, slot);
    ++cur_size_;
    return 0;
  }

  // Doubles a small array; from 65536 slots on, a fixed step keeps a large
  // map from overshooting by as much.
  int grow() {
    if (total_size_ == 0 || total_size_ >= max_slots) {
      errno = ENOMEM;
      return -1;
    }
    size_t new_size =
        total_size_ < 65536 ? total_size_ * 2 : total_size_ + 32768;
    if (new_size > max_slots)
      new_size = max_slots;
    return resize_i(new_size);
  }

  // Empties an occupied slot (so it holds nothing of the caller's) and puts
  // it at the front of the free list, to be reused first.
  void release_slot(uint32_t slot) {
    slots_[slot].ext_id_ = EXT();
    slots_[slot].int_id_ = INT();
    unlink(slot);
    link_after(free_list_id, slot);
    --cur_size_;
  }

  static void destroy_slots(ENTRY *slots, size_t count) {
    for (size_t i = 0; i < count; ++i)
      slots[i].~ENTRY();
  }

  uint32_t &next_of(uint32_t id) {
    return id == free_list_id       ? free_list_.next_
           : id == occupied_list_id ? occupied_list_.next_
                                    : slots_[id].next_;
  }
  uint32_t next_of(uint32_t id) const {
    return const_cast<QEL_Map_Manager *>(this)->next_of(id);
  }
  uint32_t &prev_of(uint32_t id) {
    return id == free_list_id       ? free_list_.prev_
           : id == occupied_list_id ? occupied_list_.prev_
                                    : slots_[id].prev_;
  }

  void unlink(uint32_t slot) {
    next_of(slots_[slot].prev_) = slots_[slot].next_;
    prev_of(slots_[slot].next_) = slots_[slot].prev_;
  }
  void link_after(uint32_t at, uint32_t slot) {
    slots_[slot].prev_ = at;
    slots_[slot].next_ = next_of(at);
    prev_of(next_of(at)) = slot;
    next_of(at) = slot;
  }
  void link_before(uint32_t at, uint32_t slot) {
    link_after(prev_of(at), slot);
  }

  QEL_Allocator *allocator_ = nullptr;
  mutable LOCK lock_;
  ENTRY *slots_ = nullptr; // the search structure
  size_t total_size_ = 0;
  size_t cur_size_ = 0;
  List_Head free_list_{free_list_id, free_list_id};
  List_Head occupied_list_{occupied_list_id, occupied_list_id};
  QEL_Equal_To<EXT> equal_;
};

// Walks the occupied list through slot ids; the occupied list's id is the
// end. `next` gives the current entry and 1, or 0 at the end.
template <class EXT, class INT, class LOCK> class QEL_Map_Iterator_Base {
public:
  typedef QEL_Map_Manager<EXT, INT, LOCK> MAP;
  typedef QEL_Map_Entry<EXT, INT> ENTRY;

  int next(ENTRY *&entry) const {
    if (done())
      return 0;
    entry = &current();
    return 1;
  }
  int done() const { return slot_ == MAP::occupied_list_id; }

  ENTRY &operator*() const { return current(); }
  ENTRY *operator->() const { return &current(); }
  bool operator==(const QEL_Map_Iterator_Base &other) const {
    return map_ == other.map_ && slot_ == other.slot_;
  }
  bool operator!=(const QEL_Map_Iterator_Base &other) const {
    return !(*this == other);
  }

protected:
  QEL_Map_Iterator_Base(MAP &map, uint32_t slot) : map_(&map), slot_(slot) {}

  ENTRY &current() const { return map_->slots_[slot_]; }
  // Steps along the occupied list; from its head (the end) the step lands
  // on the first or last slot, so either direction can come back from the
  // end.
  void step_next() { slot_ = map_->next_of(slot_); }
  void step_prev() { slot_ = map_->prev_of(slot_); }

  MAP *map_;
  uint32_t slot_;
};

template <class EXT, class INT, class LOCK>
class QEL_Map_Iterator : public QEL_Map_Iterator_Base<EXT, INT, LOCK> {
  typedef QEL_Map_Iterator_Base<EXT, INT, LOCK> BASE;

public:
  QEL_Map_Iterator(typename BASE::MAP &map, uint32_t slot) : BASE(map, slot) {}

  // Moves on; 1 while there is a current entry, 0 at the end.
  int advance() {
    if (!this->done())
      this->step_next();
    return !this->done();
  }
  // Moves back (from the end to the last slot); 1 while there is a current
  // entry.
  int retreat() {
    this->step_prev();
    return !this->done();
  }
  QEL_Map_Iterator &operator++() {
    advance();
    return *this;
  }
  QEL_Map_Iterator operator++(int) {
    QEL_Map_Iterator previous(*this);
    advance();
    return previous;
  }
};

template <class EXT, class INT, class LOCK>
class QEL_Map_Reverse_Iterator : public QEL_Map_Iterator_Base<EXT, INT, LOCK> {
  typedef QEL_Map_Iterator_Base<EXT, INT, LOCK> BASE;

public:
  QEL_Map_Reverse_Iterator(typename BASE::MAP &map, uint32_t slot)
      : BASE(map, slot) {}

  int advance() {
    if (!this->done())
      this->step_prev();
    return !this->done();
  }
  // Moves back towards the newest slot (from the end to the newest).
  int retreat() {
    this->step_next();
    return !this->done();
  }
  QEL_Map_Reverse_Iterator &operator++() {
    advance();
    return *this;
  }
  QEL_Map_Reverse_Iterator operator++(int) {
    QEL_Map_Reverse_Iterator previous(*this);
    advance();
    return previous;
  }
};

#endif
