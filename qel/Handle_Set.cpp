/*
 * Keeps an fd_set's count and bounds in step with its bits and walks the members word by word.
 * sync() recounts the bits, then has set_max() find the top one; the iterator takes its word range
 * from those bounds.
 */
#include "qel/Handle_Set.h"

#include <cerrno>
#include <cstring>

QEL_Handle_Set::QEL_Handle_Set(const fd_set &mask) {
  reset();
  std::memcpy(&mask_, &mask, sizeof mask_);
  sync(MAXSIZE);
  // reset() left MAXSIZE here, which would start the iterator past the last word.
  min_handle_ = 0;
}

QEL_Handle_Set &QEL_Handle_Set::operator=(const QEL_Handle_Set &other) {
  if (other.size_ == 0) {
    reset();
    return *this;
  }
  size_ = other.size_;
  max_handle_ = other.max_handle_;
  min_handle_ = other.min_handle_;
  mask_ = other.mask_;
  return *this;
}

void QEL_Handle_Set::reset() {
  size_ = 0;
  max_handle_ = -1;
  min_handle_ = MAXSIZE;
  FD_ZERO(&mask_);
}

int QEL_Handle_Set::refuse() {
  errno = EINVAL;
  return -1;
}

void QEL_Handle_Set::clear_mask() {
  FD_ZERO(&mask_);
}

void QEL_Handle_Set::sync(int bound) {
  if (bound > MAXSIZE)
    bound = MAXSIZE;
  size_ = 0;
  // A bound of 33 reads words 0 and 1, so handles up to 63 count.
  if (bound > 0)
    for (int i = 0; i <= (bound - 1) / WORDSIZE; ++i)
      size_ += count_bits(word(i));
  set_max(bound);
}

void QEL_Handle_Set::set_max(int bound) {
  if (bound > MAXSIZE)
    bound = MAXSIZE;
  max_handle_ = -1;
  if (size_ == 0 || bound <= 0)
    return;
  for (int i = (bound - 1) / WORDSIZE; i >= 0; --i) {
    const uint32_t w = word(i);
    if (w != 0) {
      // Word 1 holding 0x14 has 27 leading zeros: 32 + (31 - 27) = 36. __builtin_clz is undefined
      // for 0, hence the test.
      max_handle_ = i * WORDSIZE + (WORDSIZE - 1 - __builtin_clz(w));
      return;
    }
  }
}

QEL_Handle_Set_Iterator::QEL_Handle_Set_Iterator(const QEL_Handle_Set &handles)
    : handles_(handles) {
  reset_state();
}

void QEL_Handle_Set_Iterator::reset_state() {
  const int max = handles_.max_set();
  // Without the test, -1 / 32 + 1 would be 1 and an empty set's stale bits would be walked.
  word_max_ = max < 0 ? 0 : max / QEL_Handle_Set::WORDSIZE + 1;
  // Just before the word of the smallest member: the first call loads it.
  word_num_ = handles_.min_set() / QEL_Handle_Set::WORDSIZE - 1;
  word_val_ = 0;
  handle_index_ = -1;
}

int QEL_Handle_Set_Iterator::operator()() {
  while (word_val_ == 0) {
    if (word_num_ + 1 >= word_max_) {
      word_num_ = word_max_;
      return -1;
    }
    ++word_num_;
    word_val_ = handles_.word(word_num_);
  }
  // Isolates the lowest set bit: 0b1100 gives 0b0100, position 2.
  handle_index_ = word_num_ * QEL_Handle_Set::WORDSIZE +
                  QEL_Handle_Set::bitpos(word_val_ & (~word_val_ + 1));
  word_val_ &= word_val_ - 1; // drop the bit just taken
  return handle_index_;
}
