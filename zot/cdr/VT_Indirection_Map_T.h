#ifndef ZOT_VT_INDIRECTION_MAP_T_H
#define ZOT_VT_INDIRECTION_MAP_T_H

// The indirection tables of value-type marshalling: what was already
// written into (or read from) a stream, by repository id or by address, and
// at which offset, so that a repeat can travel as an indirection. A table
// may be shared by several streams: it counts its holders and goes with the
// last one (hold it with QEL_Intrusive_Auto_Ptr).
//
// Value-type marshalling fills them; the streams only hold, share, empty
// and release them.

#include <atomic>
#include <cstddef>
#include <map>
#include <string>

#include "zot/types/Basic_Types.h"

template <class KEY> class ZOT_VT_Indirection_Map_T {
public:
  ZOT_VT_Indirection_Map_T() = default;
  ZOT_VT_Indirection_Map_T(const ZOT_VT_Indirection_Map_T &) = delete;
  ZOT_VT_Indirection_Map_T &
  operator=(const ZOT_VT_Indirection_Map_T &) = delete;

  // 0 bound, 1 already there (unchanged).
  int bind(const KEY &key, CORBA::Long offset) {
    return entries_.emplace(key, offset).second ? 0 : 1;
  }
  // 0 and `offset` set, or -1 when absent.
  int find(const KEY &key, CORBA::Long &offset) const {
    const auto i = entries_.find(key);
    if (i == entries_.end())
      return -1;
    offset = i->second;
    return 0;
  }
  // Every entry goes; the table stays.
  void unbind_all() { entries_.clear(); }
  size_t current_size() const { return entries_.size(); }
  unsigned long refcount() const {
    return refcount_.load(std::memory_order_acquire);
  }

  friend void intrusive_add_ref(ZOT_VT_Indirection_Map_T *map) {
    map->refcount_.fetch_add(1, std::memory_order_relaxed);
  }
  friend void intrusive_remove_ref(ZOT_VT_Indirection_Map_T *map) {
    if (map->refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete map;
  }

private:
  ~ZOT_VT_Indirection_Map_T() = default;

  std::map<KEY, CORBA::Long> entries_;
  // A new table has no holder: the first pointer that takes it makes the
  // count 1.
  std::atomic<unsigned long> refcount_{0};
};

// By repository id (or codebase URL), and by the address of the value.
typedef ZOT_VT_Indirection_Map_T<std::string> ZOT_VT_String_Map;
typedef ZOT_VT_Indirection_Map_T<const void *> ZOT_VT_Value_Map;

#endif // ZOT_VT_INDIRECTION_MAP_T_H
