#ifndef QEL_ARRAY_BASE_H
#define QEL_ARRAY_BASE_H

#include <cerrno>
#include <cstddef>
#include <new>

#include "qel/Allocator.h"

// A growable array of T whose storage comes from an allocator. Every slot
// up to the capacity (max_size) holds a constructed T; size is how many of
// them are in use.
template <class T> class QEL_Array_Base {
public:
  typedef T TYPE;

  // `size` default-constructed items from `allocator` (null: the process's
  // default). When the storage cannot be had errno is ENOMEM and the array
  // is empty.
  explicit QEL_Array_Base(size_t size = 0, QEL_Allocator *allocator = nullptr)
      : allocator_(allocator != nullptr ? allocator
                                        : QEL_Allocator::instance()) {
    fill(size);
  }

  // `size` copies of default_value.
  QEL_Array_Base(size_t size, const T &default_value,
                 QEL_Allocator *allocator = nullptr)
      : QEL_Array_Base(0, allocator) {
    fill(size, default_value);
  }

  // The items in use, with the other array's allocator; empty with ENOMEM
  // when the storage cannot be had.
  QEL_Array_Base(const QEL_Array_Base &other) : allocator_(other.allocator_) {
    T *items = copy_of(other.array_, other.cur_size_, other.cur_size_);
    if (items != nullptr)
      adopt(items, other.cur_size_);
  }

  // Copies the items in use, into the present storage when it is large
  // enough. When larger storage cannot be had errno is ENOMEM and the array
  // is unchanged.
  QEL_Array_Base &operator=(const QEL_Array_Base &other) {
    if (this == &other)
      return *this;
    if (max_size_ < other.cur_size_) {
      T *items = copy_of(other.array_, other.cur_size_, other.cur_size_);
      if (items != nullptr) {
        release();
        adopt(items, other.cur_size_);
      }
      return *this;
    }
    cur_size_ = other.cur_size_;
    for (size_t i = 0; i < cur_size_; ++i)
      array_[i] = other.array_[i];
    return *this;
  }

  ~QEL_Array_Base() { release(); }

  // Unchecked access: `slot` must be below size().
  T &operator[](size_t slot) { return array_[slot]; }
  const T &operator[](size_t slot) const { return array_[slot]; }

  // Checked access: 0, or -1 with EINVAL when `slot` is not below size().
  int set(const T &item, size_t slot) {
    if (!in_range(slot))
      return -1;
    array_[slot] = item;
    return 0;
  }
  int get(T &item, size_t slot) const {
    if (!in_range(slot))
      return -1;
    item = array_[slot];
    return 0;
  }

  size_t size() const { return cur_size_; }
  // Grows as max_size does; a smaller size only lowers the count in use
  // and keeps the storage. 0 or -1 (ENOMEM, array unchanged).
  int size(size_t new_size) {
    if (new_size > max_size_)
      return max_size(new_size);
    cur_size_ = new_size;
    return 0;
  }

  size_t max_size() const { return max_size_; }
  // Above the capacity: new storage of exactly new_size items, the items in
  // use copied and the rest default-constructed, both counts set to
  // new_size. Otherwise nothing changes. 0 or -1 (ENOMEM, array unchanged).
  int max_size(size_t new_size) {
    if (new_size <= max_size_)
      return 0;
    T *items = copy_of(array_, cur_size_, new_size);
    if (items == nullptr)
      return -1;
    release();
    adopt(items, new_size);
    return 0;
  }

protected:
  size_t max_size_ = 0;
  size_t cur_size_ = 0;
  T *array_ = nullptr;
  QEL_Allocator *allocator_;

private:
  // Raw storage for n items; null for none, and null with ENOMEM when the
  // allocator cannot serve it.
  T *allocate(size_t n) {
    if (n == 0)
      return nullptr;
    void *p = nullptr;
    if (allocator_ != nullptr && n <= static_cast<size_t>(-1) / sizeof(T))
      p = allocator_->malloc(n * sizeof(T));
    if (p == nullptr)
      errno = ENOMEM;
    return static_cast<T *>(p);
  }

  // A default item, or a copy of `value`, built in place.
  static void construct(T *slot) { new (slot) T; }
  static void construct(T *slot, const T &value) { new (slot) T(value); }

  // Takes `n` items built from `value` (none: default items) as the array;
  // leaves it empty when the storage cannot be had.
  template <class... V> void fill(size_t n, const V &...value) {
    T *items = allocate(n);
    if (items == nullptr)
      return;
    for (size_t i = 0; i < n; ++i)
      construct(&items[i], value...);
    adopt(items, n);
  }

  // n items: copies of the first `used` of `from`, default items after.
  T *copy_of(const T *from, size_t used, size_t n) {
    T *items = allocate(n);
    if (items == nullptr)
      return nullptr;
    for (size_t i = 0; i < used; ++i)
      construct(&items[i], from[i]);
    for (size_t i = used; i < n; ++i)
      construct(&items[i]);
    return items;
  }

  void adopt(T *items, size_t n) {
    array_ = items;
    max_size_ = cur_size_ = n;
  }

  // Destroys every constructed item and frees the storage.
  void release() {
    if (array_ == nullptr)
      return;
    for (size_t i = 0; i < max_size_; ++i)
      array_[i].~T();
    allocator_->free(array_);
    array_ = nullptr;
    max_size_ = cur_size_ = 0;
  }

  bool in_range(size_t slot) const {
    if (slot < cur_size_)
      return true;
    errno = EINVAL;
    return false;
  }
};

// An array that compares equal to another holding equal items in use.
template <class T> class QEL_Array : public QEL_Array_Base<T> {
public:
  explicit QEL_Array(size_t size = 0, QEL_Allocator *allocator = nullptr)
      : QEL_Array_Base<T>(size, allocator) {}
  QEL_Array(size_t size, const T &default_value,
            QEL_Allocator *allocator = nullptr)
      : QEL_Array_Base<T>(size, default_value, allocator) {}

  bool operator==(const QEL_Array &other) const {
    if (this->cur_size_ != other.cur_size_)
      return false;
    for (size_t i = 0; i < this->cur_size_; ++i)
      if (!(this->array_[i] == other.array_[i]))
        return false;
    return true;
  }
  bool operator!=(const QEL_Array &other) const { return !(*this == other); }
};

#endif
