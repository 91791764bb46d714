#ifndef QEL_ACTIVE_MAP_MANAGER_H
#define QEL_ACTIVE_MAP_MANAGER_H

// A map that chooses the key of every binding itself: the key names the
// slot, so finding a binding costs one index check, however many there
// are. It uses the slots and lists of QEL_Map_Manager, whose key field
// holds the slot's own key, but not its searches or its unbind: releasing a
// slot there resets the key, and a generation that fell back to 0 would let
// a stale key match the slot's next binding.

#include <cerrno>
#include <cstdint>

#include "qel/Active_Map_Manager_Key.h"
#include "qel/Map_Manager.h"
#include "qel/Null_Mutex.h"

template <class T>
class QEL_Active_Map_Manager
    : private QEL_Map_Manager<QEL_Active_Map_Manager_Key, T, QEL_Null_Mutex> {
  typedef QEL_Map_Manager<QEL_Active_Map_Manager_Key, T, QEL_Null_Mutex> BASE;

public:
  typedef QEL_Active_Map_Manager_Key key_type;
  typedef T mapped_type;
  typedef typename BASE::ENTRY ENTRY;
  typedef typename BASE::ITERATOR ITERATOR;
  typedef typename BASE::REVERSE_ITERATOR REVERSE_ITERATOR;
  typedef ITERATOR iterator;
  typedef REVERSE_ITERATOR reverse_iterator;

  using BASE::BASE;
  using BASE::begin;
  using BASE::close;
  using BASE::current_size;
  using BASE::default_size;
  using BASE::end;
  using BASE::open;
  using BASE::rbegin;
  using BASE::rend;
  using BASE::total_size;

  // Takes a free slot (growing the array when there is none) and hands out
  // its key and a pointer to its value, which the caller fills. -1 with
  // ENOMEM when the array cannot grow.
  int bind(key_type &key, T *&internal_value) {
    if (this->next_of(BASE::free_list_id) == BASE::free_list_id &&
        this->grow() == -1)
      return -1;
    const uint32_t slot = this->next_of(BASE::free_list_id);
    ENTRY &entry = this->slots_[slot];
    this->unlink(slot);
    this->link_after(BASE::occupied_list_id, slot);
    ++this->cur_size_;
    entry.ext_id_.increment_slot_generation_count();
    entry.ext_id_.slot_index(slot);
    key = entry.ext_id_;
    internal_value = &entry.int_id_;
    return 0;
  }
  int bind(const T &value, key_type &key) {
    T *internal_value = nullptr;
    if (bind(key, internal_value) == -1)
      return -1;
    *internal_value = value;
    return 0;
  }
  int bind(const T &value) {
    key_type key;
    return bind(value, key);
  }

  // 0 and the slot's value for a live key, else -1 with ENOENT.
  int find(const key_type &key, T *&internal_value) const {
    const uint32_t slot = live_slot(key);
    if (slot == BASE::free_list_id)
      return not_found();
    internal_value = &this->slots_[slot].int_id_;
    return 0;
  }
  int find(const key_type &key, T &value) const {
    T *internal_value = nullptr;
    if (find(key, internal_value) == -1)
      return -1;
    value = *internal_value;
    return 0;
  }
  int find(const key_type &key) const {
    T *internal_value = nullptr;
    return find(key, internal_value);
  }

  // Replaces the value of a live key: 0, or -1 with ENOENT (never binds).
  int rebind(const key_type &key, const T &value) {
    T *internal_value = nullptr;
    if (find(key, internal_value) == -1)
      return -1;
    *internal_value = value;
    return 0;
  }

  // Frees the slot of a live key; its generation stays, so the key misses
  // from now on. The value handed out stays in place until the slot is
  // bound again. -1 with ENOENT for a key that is not live.
  int unbind(const key_type &key, T *&internal_value) {
    const uint32_t slot = live_slot(key);
    if (slot == BASE::free_list_id)
      return not_found();
    ENTRY &entry = this->slots_[slot];
    entry.ext_id_.slot_index(key_type::free_slot_index);
    this->unlink(slot);
    this->link_after(BASE::free_list_id, slot);
    --this->cur_size_;
    internal_value = &entry.int_id_;
    return 0;
  }
  int unbind(const key_type &key, T &value) {
    T *internal_value = nullptr;
    if (unbind(key, internal_value) == -1)
      return -1;
    value = *internal_value;
    return 0;
  }
  int unbind(const key_type &key) {
    T *internal_value = nullptr;
    return unbind(key, internal_value);
  }

private:
  // The slot a key names when that slot holds the key's binding, else the
  // free list's id. The index is checked first: it comes from outside.
  uint32_t live_slot(const key_type &key) const {
    const uint32_t slot = key.slot_index();
    if (slot >= this->total_size_)
      return BASE::free_list_id;
    const key_type &held = this->slots_[slot].ext_id_;
    if (held.slot_index() != slot ||
        held.slot_generation() != key.slot_generation())
      return BASE::free_list_id;
    return slot;
  }

  static int not_found() {
    errno = ENOENT;
    return -1;
  }
};

#endif // QEL_ACTIVE_MAP_MANAGER_H
