#ifndef QEL_MAP_T_H
#define QEL_MAP_T_H

// One interface over the maps the object adapter chooses among at run
// time (linear, hash, active). Results: 0 success; 1 already bound, or a
// binding replaced; -1 failure with errno (ENOMEM, ENOENT, EOPNOTSUPP).
// No map locks: callers hold the object adapter's lock around every call
// and for the whole of an iteration.

#include <cerrno>
#include <cstddef>
#include <new>
#include <typeinfo>
#include <utility>

#include "qel/QEL.h"

class QEL_Allocator;

// A key and a value as an iterator shows them: references into the map.
template <class T1, class T2> class QEL_Reference_Pair {
public:
  QEL_Reference_Pair(T1 &first, T2 &second) : first_(first), second_(second) {}

  T1 &first() const { return first_; }
  T2 &second() const { return second_; }

private:
  T1 &first_;
  T2 &second_;
};

// A position of one map kind, behind the iterator wrappers. `compare`
// raises std::bad_cast for a position of another kind.
template <class T> class QEL_Iterator_Impl {
public:
  typedef T value_type;
  virtual ~QEL_Iterator_Impl() = default;
  // A new position equal to this one, or null with ENOMEM.
  virtual QEL_Iterator_Impl<T> *clone() const = 0;
  virtual bool compare(const QEL_Iterator_Impl<T> &rhs) const = 0;
  virtual T dereference() const = 0;
  virtual void plus_plus() = 0;
  virtual void minus_minus() = 0;
};

template <class T> class QEL_Reverse_Iterator_Impl {
public:
  typedef T value_type;
  virtual ~QEL_Reverse_Iterator_Impl() = default;
  virtual QEL_Reverse_Iterator_Impl<T> *clone() const = 0;
  virtual bool compare(const QEL_Reverse_Iterator_Impl<T> &rhs) const = 0;
  virtual T dereference() const = 0;
  virtual void plus_plus() = 0;
  virtual void minus_minus() = 0;
};

// Owns one heap position. A wrapper whose position could not be allocated
// holds null and stands at the end: a walk with it is over at once.
template <class T, class IMPL> class QEL_Iterator_Wrapper {
public:
  explicit QEL_Iterator_Wrapper(IMPL *impl) : impl_(impl) {}
  QEL_Iterator_Wrapper(const QEL_Iterator_Wrapper &rhs)
      : impl_(rhs.impl_ ? rhs.impl_->clone() : nullptr) {}
  QEL_Iterator_Wrapper(QEL_Iterator_Wrapper &&rhs) noexcept : impl_(rhs.impl_) {
    rhs.impl_ = nullptr;
  }
  QEL_Iterator_Wrapper &operator=(QEL_Iterator_Wrapper rhs) noexcept {
    std::swap(impl_, rhs.impl_);
    return *this;
  }
  ~QEL_Iterator_Wrapper() { delete impl_; }

  T operator*() const { return impl_->dereference(); }
  QEL_Iterator_Wrapper &operator++() {
    impl_->plus_plus();
    return *this;
  }
  QEL_Iterator_Wrapper &operator--() {
    impl_->minus_minus();
    return *this;
  }
  bool operator==(const QEL_Iterator_Wrapper &rhs) const {
    if (impl_ == nullptr || rhs.impl_ == nullptr)
      return true;
    return impl_->compare(*rhs.impl_);
  }
  bool operator!=(const QEL_Iterator_Wrapper &rhs) const {
    return !(*this == rhs);
  }

  IMPL *impl() const { return impl_; }

private:
  IMPL *impl_;
};

template <class T>
using QEL_Iterator = QEL_Iterator_Wrapper<T, QEL_Iterator_Impl<T>>;
template <class T>
using QEL_Reverse_Iterator =
    QEL_Iterator_Wrapper<T, QEL_Reverse_Iterator_Impl<T>>;

template <class KEY, class VALUE> class QEL_Map {
public:
  typedef KEY key_type;
  typedef VALUE mapped_type;
  typedef QEL_Reference_Pair<const KEY, VALUE> value_type;
  typedef QEL_Iterator<value_type> iterator;
  typedef QEL_Reverse_Iterator<value_type> reverse_iterator;
  typedef QEL_Iterator_Impl<value_type> iterator_implementation;
  typedef QEL_Reverse_Iterator_Impl<value_type> reverse_iterator_implementation;

  // Releases the container and every stored key; values stay the owner's.
  virtual ~QEL_Map() = default;

  virtual int open(size_t length, QEL_Allocator *alloc = nullptr) = 0;
  virtual int close() = 0;
  virtual int bind(const KEY &key, const VALUE &value) = 0;
  virtual int bind_modify_key(const VALUE &value, KEY &key) = 0;
  virtual int create_key(KEY &key) = 0;
  virtual int bind_create_key(const VALUE &value, KEY &key) = 0;
  virtual int bind_create_key(const VALUE &value) = 0;
  virtual int recover_key(const KEY &modified_key, KEY &original_key) = 0;
  virtual int rebind(const KEY &key, const VALUE &value) = 0;
  virtual int rebind(const KEY &key, const VALUE &value, VALUE &old_value) = 0;
  virtual int rebind(const KEY &key, const VALUE &value, KEY &old_key,
                     VALUE &old_value) = 0;
  virtual int trybind(const KEY &key, VALUE &value) = 0;
  virtual int find(const KEY &key, VALUE &value) = 0;
  virtual int find(const KEY &key) = 0;
  virtual int unbind(const KEY &key) = 0;
  virtual int unbind(const KEY &key, VALUE &value) = 0;
  virtual size_t current_size() const = 0;
  virtual size_t total_size() const = 0;
  virtual void dump() const = 0;

  iterator begin() { return iterator(begin_impl()); }
  iterator end() { return iterator(end_impl()); }
  reverse_iterator rbegin() { return reverse_iterator(rbegin_impl()); }
  reverse_iterator rend() { return reverse_iterator(rend_impl()); }

protected:
  QEL_Map() = default;
  QEL_Map(const QEL_Map &) = delete;
  QEL_Map &operator=(const QEL_Map &) = delete;

  // New positions, or null with ENOMEM.
  virtual iterator_implementation *begin_impl() = 0;
  virtual iterator_implementation *end_impl() = 0;
  virtual reverse_iterator_implementation *rbegin_impl() = 0;
  virtual reverse_iterator_implementation *rend_impl() = 0;
};

// For maps whose keys only the caller can make (servants, POA names).
template <class T> class QEL_Noop_Key_Generator {
public:
  int operator()(T &) { return -1; }
};

// Allocates a position without throwing: null with ENOMEM.
template <class IMPL, class... ARGS> IMPL *qel_new_iterator(ARGS &&...args) {
  IMPL *impl = new (std::nothrow) IMPL(std::forward<ARGS>(args)...);
  if (impl == nullptr)
    errno = ENOMEM;
  return impl;
}

// A position of one of the adapters' containers, through the container's
// own iterator (ITER: advance, retreat, ==, and an entry by *). DEREF
// turns the entry into the key and value shown; DERIVED is the adapter's
// own iterator class.
template <class DERIVED, class IMPL, class ITER, class DEREF>
class QEL_Map_Iterator_Adapter_Base : public IMPL {
public:
  typedef typename IMPL::value_type value_type;

  explicit QEL_Map_Iterator_Adapter_Base(const ITER &position)
      : position_(position) {}

  IMPL *clone() const override {
    return qel_new_iterator<DERIVED>(static_cast<const DERIVED &>(*this));
  }
  bool compare(const IMPL &rhs) const override {
    // A reference cast: a position of another kind raises std::bad_cast.
    return position_ == dynamic_cast<const DERIVED &>(rhs).position_;
  }
  value_type dereference() const override { return DEREF()(*position_); }
  void plus_plus() override { position_.advance(); }
  void minus_minus() override { position_.retreat(); }

private:
  ITER position_;
};

#endif // QEL_MAP_T_H
