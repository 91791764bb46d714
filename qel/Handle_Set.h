#ifndef QEL_HANDLE_SET_H
#define QEL_HANDLE_SET_H

#include <cstdint>
#include <type_traits>
#include <sys/select.h>

// A select() descriptor set that also keeps its member count and its
// smallest and largest member, so that select() gets a tight width and a
// null pointer for an empty set.
//
// Handles run from 0 to MAXSIZE - 1: the mask has no room for others, so
// they are refused with EINVAL. A set whose size is 0 has no members
// whatever stale bits its mask still holds (select() leaves such bits
// behind); the first addition clears them.
class QEL_Handle_Set {
public:
  enum { MAXSIZE = 1024, WORDSIZE = 32, NUM_WORDS = MAXSIZE / WORDSIZE };

  QEL_Handle_Set() { reset(); }
  // The members are the bits of `mask`; the smallest member is not known,
  // so min_set() is 0.
  explicit QEL_Handle_Set(const fd_set &mask);
  QEL_Handle_Set(const QEL_Handle_Set &) = default;
  // An empty source empties this set; its stale bits are not copied.
  QEL_Handle_Set &operator=(const QEL_Handle_Set &other);

  // Empties the set.
  void reset();

  bool is_set(int handle) const {
    return size_ > 0 && valid(handle) && (native_word(handle) & bit(handle));
  }
  // 0 (also when already a member), or -1 with EINVAL for a handle outside
  // 0 to MAXSIZE - 1.
  int set_bit(int handle) {
    if (!valid(handle))
      return refuse();
    if (is_set(handle))
      return 0;
    if (size_ == 0)
      clear_mask(); // bits left over from select() are no members
    if (handle < min_handle_)
      min_handle_ = handle;
    native_word(handle, native_word(handle) | bit(handle));
    ++size_;
    if (handle > max_handle_)
      max_handle_ = handle;
    return 0;
  }
  // 0 (also when not a member), or -1 with EINVAL as for set_bit.
  int clr_bit(int handle) {
    if (!valid(handle))
      return refuse();
    if (!is_set(handle))
      return 0;
    native_word(handle, native_word(handle) & ~bit(handle));
    --size_;
    if (handle == max_handle_)
      set_max(max_handle_);
    return 0;
  }

  // The number of members.
  int num_set() const { return size_; }
  // The largest member; -1 when empty.
  int max_set() const { return max_handle_; }
  // No larger than the smallest member; MAXSIZE when empty.
  int min_set() const { return min_handle_; }

  // What select() is given: the mask, or null when the set is empty.
  operator fd_set *() { return size_ > 0 ? &mask_ : nullptr; }
  // The mask itself.
  fd_set *fdset() { return &mask_; }
  const fd_set *fdset() const { return &mask_; }

  // Recounts the members from the mask's bits below `bound` (rounded up to
  // whole words; at most MAXSIZE), then recomputes the largest with
  // set_max(bound). For a set that select() has written to.
  void sync(int bound);
  // Recomputes the largest member, scanning down from the word of
  // `bound` - 1.
  void set_max(int bound);

  // Word `index` (0 to NUM_WORDS - 1) of the mask: handle h is bit h % 32
  // of word h / 32.
  uint32_t word(int index) const {
    const int handle = index * WORDSIZE;
    return static_cast<uint32_t>(native_word(handle) >> (handle % native_bits));
  }

  // Set bits in a word; the index of the only set bit of a word.
  static int count_bits(uint32_t word) { return __builtin_popcount(word); }
  static int bitpos(uint32_t bit) { return __builtin_ctz(bit); }

  void dump() const {}

private:
  // The mask's own words (glibc's are signed longs); bit operations are
  // done on their unsigned twin.
  using native_t = std::remove_extent_t<decltype(fd_set::fds_bits)>;
  using unative_t = std::make_unsigned_t<native_t>;
  static constexpr int native_bits = static_cast<int>(sizeof(native_t) * 8);

  static bool valid(int handle) { return handle >= 0 && handle < MAXSIZE; }
  // -1 with EINVAL.
  static int refuse();
  void clear_mask();
  static unative_t bit(int handle) {
    return static_cast<unative_t>(1) << (handle % native_bits);
  }
  unative_t native_word(int handle) const {
    return static_cast<unative_t>(mask_.fds_bits[handle / native_bits]);
  }
  void native_word(int handle, unative_t value) {
    mask_.fds_bits[handle / native_bits] = static_cast<native_t>(value);
  }

  int size_;
  int max_handle_;
  int min_handle_;
  fd_set mask_;
};

// Walks the members of a set in ascending order. Each word of the mask is
// copied when the walk reaches it: members removed from a word already
// copied are still returned, members added to it are not.
class QEL_Handle_Set_Iterator {
public:
  explicit QEL_Handle_Set_Iterator(const QEL_Handle_Set &handles);

  // The next member, or -1 when there are no more.
  int operator()();
  // Starts over from the set's current smallest and largest member.
  void reset_state();

  void dump() const {}

private:
  const QEL_Handle_Set &handles_;
  int handle_index_;
  int word_num_;
  int word_max_;
  uint32_t word_val_;
};

#endif
