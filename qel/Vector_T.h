#ifndef QEL_VECTOR_T_H
#define QEL_VECTOR_T_H

// A QEL_Array_Base used as a stack of items: push_back doubles the storage
// when it is full. size() counts the items pushed; the storage behind them
// (capacity) is constructed items as in the base.

#include <cerrno>
#include <cstddef>

#include "qel/Array_Base.h"

template <class T, size_t DEFAULT_SIZE = 32>
class QEL_Vector : public QEL_Array_Base<T> {
public:
  static constexpr size_t default_size = DEFAULT_SIZE;

  // Room for `init_size` items and none in use; ENOMEM leaves no room.
  explicit QEL_Vector(size_t init_size = DEFAULT_SIZE,
                      QEL_Allocator *alloc = nullptr)
      : QEL_Array_Base<T>(init_size, alloc) {}

  // The items in use.
  size_t size() const { return length_; }
  size_t capacity() const { return this->max_size(); }

  // Appends a copy: 0, or -1 with ENOMEM (the vector unchanged) when the
  // storage cannot grow.
  int push_back(const T &elem) {
    if (length_ == this->max_size() &&
        QEL_Array_Base<T>::size(length_ == 0 ? 1 : 2 * length_) == -1)
      return -1;
    (*this)[length_++] = elem;
    return 0;
  }

  // Drops the last item (kept in the storage until overwritten).
  void pop_back() {
    if (length_ > 0)
      --length_;
  }

  void clear() { length_ = 0; }

  bool operator==(const QEL_Vector &other) const {
    if (length_ != other.length_)
      return false;
    for (size_t i = 0; i < length_; ++i)
      if (!((*this)[i] == other[i]))
        return false;
    return true;
  }
  bool operator!=(const QEL_Vector &other) const { return !(*this == other); }

private:
  size_t length_ = 0;
};

#endif
