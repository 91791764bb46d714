#ifndef QEL_ARRAY_MAP_H
#define QEL_ARRAY_MAP_H

// A map kept as a flat array of key/value pairs and searched linearly: for
// tables of a few entries, where it beats any tree or hash in both memory
// and time. The interface follows std::map where it can; order is the
// array's (insertion order until an erase moves the last pair into the
// hole). Every slot up to the capacity holds a constructed pair, spare ones
// default pairs. Allocation throws, as the standard containers do.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

template <class Key, class Value, class EqualTo = std::equal_to<Key>,
          class Alloc = std::allocator<std::pair<Key, Value>>>
class QEL_Array_Map {
public:
  typedef Key key_type;
  typedef Value mapped_type;
  typedef std::pair<Key, Value> value_type;
  typedef EqualTo key_equal;
  typedef Alloc allocator_type;
  typedef value_type &reference;
  typedef const value_type &const_reference;
  typedef value_type *pointer;
  typedef const value_type *const_pointer;
  typedef value_type *iterator;
  typedef const value_type *const_iterator;
  typedef std::reverse_iterator<iterator> reverse_iterator;
  typedef std::reverse_iterator<const_iterator> const_reverse_iterator;
  typedef std::ptrdiff_t difference_type;
  typedef std::size_t size_type;

  // Room for `capacity` pairs before the first growth.
  explicit QEL_Array_Map(size_type capacity = 0) {
    nodes_ = make_nodes(capacity);
    capacity_ = capacity;
  }

  template <typename InputIterator>
  QEL_Array_Map(InputIterator first, InputIterator last) : QEL_Array_Map() {
    insert(first, last);
  }

  // The copy has no spare room.
  QEL_Array_Map(const QEL_Array_Map &other)
      : alloc_(other.alloc_), equal_(other.equal_) {
    nodes_ = copy_nodes(other.begin(), other.end(), other.size_);
    size_ = capacity_ = other.size_;
  }

  QEL_Array_Map(QEL_Array_Map &&other) noexcept { swap(other); }

  // Copy (or move) and swap: a throwing copy leaves this map as it was.
  QEL_Array_Map &operator=(QEL_Array_Map other) {
    swap(other);
    return *this;
  }

  ~QEL_Array_Map() { free_nodes(nodes_, capacity_); }

  iterator begin() { return nodes_; }
  iterator end() { return nodes_ + size_; }
  const_iterator begin() const { return nodes_; }
  const_iterator end() const { return nodes_ + size_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const {
    return const_reverse_iterator(end());
  }
  const_reverse_iterator rend() const {
    return const_reverse_iterator(begin());
  }

  size_type size() const { return size_; }
  size_type max_size() const {
    return std::allocator_traits<Alloc>::max_size(alloc_);
  }
  bool empty() const { return size_ == 0; }

  void swap(QEL_Array_Map &other) {
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(nodes_, other.nodes_);
    std::swap(alloc_, other.alloc_);
    std::swap(equal_, other.equal_);
  }

  // The pair of an equal key and false, or the appended pair and true. A
  // full array is replaced by one with room for exactly one more pair; if
  // that throws, the map is as it was.
  std::pair<iterator, bool> insert(const value_type &x) {
    iterator found = find(x.first);
    if (found != end())
      return std::make_pair(found, false);
    if (capacity_ < size_ + 1)
      grow(size_ + 1);
    nodes_[size_] = x;
    return std::make_pair(nodes_ + size_++, true);
  }

  template <typename InputIterator>
  void insert(InputIterator first, InputIterator last) {
    for (; first != last; ++first)
      insert(*first);
  }

  // Moves the last pair into the hole and clears the freed slot, so a
  // removal costs no shifting (and changes the order of the rest).
  void erase(iterator pos) {
    if (pos < begin() || pos >= end())
      return;
    iterator last = end() - 1;
    if (pos != last)
      *pos = *last;
    *last = value_type();
    --size_;
  }

  size_type erase(const key_type &key) {
    iterator found = find(key);
    if (found == end())
      return 0;
    erase(found);
    return 1;
  }

  // From the back of the range, so that whatever moves into a hole comes
  // from outside the range.
  void erase(iterator first, iterator last) {
    if (first < begin() || last > end() || first >= last)
      return;
    for (iterator i = last; i != first;)
      erase(--i);
  }

  void clear() {
    std::fill(begin(), end(), value_type());
    size_ = 0;
  }

  iterator find(const key_type &key) {
    for (iterator i = begin(); i != end(); ++i)
      if (equal_(i->first, key))
        return i;
    return end();
  }
  const_iterator find(const key_type &key) const {
    return const_cast<QEL_Array_Map *>(this)->find(key);
  }

  size_type count(const key_type &key) const {
    return find(key) == end() ? 0 : 1;
  }

  // The key's value, appended as a default value when absent.
  mapped_type &operator[](const key_type &key) {
    iterator found = find(key);
    if (found == end())
      found = insert(value_type(key, mapped_type())).first;
    return found->second;
  }

private:
  typedef std::allocator_traits<Alloc> traits;

  // `count` default pairs (null for none).
  value_type *make_nodes(size_type count) {
    if (count == 0)
      return nullptr;
    value_type *nodes = traits::allocate(alloc_, count);
    try {
      std::uninitialized_fill_n(nodes, count, value_type());
    } catch (...) {
      traits::deallocate(alloc_, nodes, count);
      throw;
    }
    return nodes;
  }

  void free_nodes(value_type *nodes, size_type count) {
    if (nodes == nullptr)
      return;
    std::destroy_n(nodes, count);
    traits::deallocate(alloc_, nodes, count);
  }

  // `capacity` pairs starting with copies of [first, last).
  value_type *copy_nodes(const_iterator first, const_iterator last,
                         size_type capacity) {
    value_type *nodes = make_nodes(capacity);
    try {
      std::copy(first, last, nodes);
    } catch (...) {
      free_nodes(nodes, capacity);
      throw;
    }
    return nodes;
  }

  void grow(size_type capacity) {
    value_type *fresh = copy_nodes(begin(), end(), capacity);
    free_nodes(nodes_, capacity_);
    nodes_ = fresh;
    capacity_ = capacity;
  }

  size_type size_ = 0;
  size_type capacity_ = 0;
  value_type *nodes_ = nullptr;
  allocator_type alloc_;
  key_equal equal_;
};

#endif
