#ifndef QEL_ACTIVE_MAP_MANAGER_KEY_H
#define QEL_ACTIVE_MAP_MANAGER_KEY_H

// The key an active map hands out for a binding: the slot's index and the
// slot's generation. Every reuse of a slot raises its generation, so a key
// kept after its binding went names nothing, even once the slot is bound
// again. The 8-octet form (index, then generation, each a 32-bit word in
// host order) travels inside object keys.

#include <cstddef>
#include <cstdint>
#include <cstring>

class QEL_Active_Map_Manager_Key {
public:
  // The index of a slot that holds no binding.
  static constexpr uint32_t free_slot_index = 0xFFFFFFFFu;

  QEL_Active_Map_Manager_Key() = default;
  QEL_Active_Map_Manager_Key(uint32_t slot_index, uint32_t slot_generation)
      : slot_index_(slot_index), slot_generation_(slot_generation) {}

  uint32_t slot_index() const { return slot_index_; }
  void slot_index(uint32_t index) { slot_index_ = index; }
  uint32_t slot_generation() const { return slot_generation_; }
  void slot_generation(uint32_t generation) { slot_generation_ = generation; }
  void increment_slot_generation_count() { ++slot_generation_; }

  // Octets of the encoded form.
  static constexpr size_t size() { return 2 * sizeof(uint32_t); }
  // Writes or reads size() octets; `data` needs no alignment.
  void encode(void *data) const {
    std::memcpy(data, &slot_index_, sizeof slot_index_);
    std::memcpy(static_cast<char *>(data) + sizeof slot_index_,
                &slot_generation_, sizeof slot_generation_);
  }
  void decode(const void *data) {
    std::memcpy(&slot_index_, data, sizeof slot_index_);
    std::memcpy(&slot_generation_,
                static_cast<const char *>(data) + sizeof slot_index_,
                sizeof slot_generation_);
  }

  bool operator==(const QEL_Active_Map_Manager_Key &rhs) const {
    return slot_index_ == rhs.slot_index_ &&
           slot_generation_ == rhs.slot_generation_;
  }
  bool operator!=(const QEL_Active_Map_Manager_Key &rhs) const {
    return !(*this == rhs);
  }

private:
  uint32_t slot_index_ = free_slot_index;
  uint32_t slot_generation_ = 0;
};

#endif // QEL_ACTIVE_MAP_MANAGER_KEY_H
