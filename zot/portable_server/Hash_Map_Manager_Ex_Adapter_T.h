/*
 * Adapts a chained set of hash map calls to the QEL_Map interface. Bindings that may add an entry
 * pass their result through `grown`, which decides whether to enlarge the table; finds and unbinds
 * go straight to the container. Iteration wraps the container's iterators in adapters that turn an
 * entry into a key and value pair. The map's mutex type is QEL_Null_Mutex, so callers must
 * serialise access themselves.
 */
#ifndef QEL_HASH_MAP_MANAGER_EX_ADAPTER_T_H
#define QEL_HASH_MAP_MANAGER_EX_ADAPTER_T_H

// The hash map behind QEL_Map. It starts with the number of buckets given
// and doubles them whenever the bindings come to outnumber them, so that a
// POA with many objects still binds, finds and unbinds each in constant
// time (amortised). It never shrinks. KEY_GENERATOR makes the keys of
// `create_key`. A map without buckets (its size was 0, or sizing failed)
// binds nothing and iterates nothing.

#include <cstdint>

#include "qel/Hash_Map_Manager_T.h"
#include "qel/Null_Mutex.h"
#include "zot/portable_server/Map_T.h"

// Turns a container entry into the pair that iterators hand out. The key is const because changing
// it in place would leave the entry in the bucket of its old hash.
template <class KEY, class VALUE> struct QEL_Hash_Map_Entry_Pair {
  QEL_Reference_Pair<const KEY, VALUE>
  operator()(QEL_Hash_Map_Entry<KEY, VALUE> &entry) const {
    return QEL_Reference_Pair<const KEY, VALUE>(entry.ext_id_, entry.int_id_);
  }
};

// Forward iterator over the pairs. The base class does the work and is told this class as its
// first argument; the using declaration takes over its constructors.
template <class KEY, class VALUE, class HASH_KEY, class COMPARE_KEYS>
class QEL_Hash_Map_Manager_Ex_Iterator_Adapter
    : public QEL_Map_Iterator_Adapter_Base<
          QEL_Hash_Map_Manager_Ex_Iterator_Adapter<KEY, VALUE, HASH_KEY,
                                                   COMPARE_KEYS>,
          QEL_Iterator_Impl<QEL_Reference_Pair<const KEY, VALUE>>,
          QEL_Hash_Map_Iterator_Ex<KEY, VALUE, HASH_KEY, COMPARE_KEYS,
                                   QEL_Null_Mutex>,
          QEL_Hash_Map_Entry_Pair<KEY, VALUE>> {
public:
  using QEL_Hash_Map_Manager_Ex_Iterator_Adapter::
      QEL_Map_Iterator_Adapter_Base::QEL_Map_Iterator_Adapter_Base;
};

// Same arrangement as the forward adapter, over the container's reverse iterator.
template <class KEY, class VALUE, class HASH_KEY, class COMPARE_KEYS>
class QEL_Hash_Map_Manager_Ex_Reverse_Iterator_Adapter
    : public QEL_Map_Iterator_Adapter_Base<
          QEL_Hash_Map_Manager_Ex_Reverse_Iterator_Adapter<KEY, VALUE, HASH_KEY,
                                                           COMPARE_KEYS>,
          QEL_Reverse_Iterator_Impl<QEL_Reference_Pair<const KEY, VALUE>>,
          QEL_Hash_Map_Reverse_Iterator_Ex<KEY, VALUE, HASH_KEY, COMPARE_KEYS,
                                           QEL_Null_Mutex>,
          QEL_Hash_Map_Entry_Pair<KEY, VALUE>> {
public:
  using QEL_Hash_Map_Manager_Ex_Reverse_Iterator_Adapter::
      QEL_Map_Iterator_Adapter_Base::QEL_Map_Iterator_Adapter_Base;
};

template <class KEY, class VALUE, class HASH_KEY, class COMPARE_KEYS,
          class KEY_GENERATOR>
class QEL_Hash_Map_Manager_Ex_Adapter : public QEL_Map<KEY, VALUE> {
  typedef QEL_Map<KEY, VALUE> BASE;
  typedef QEL_Hash_Map_Manager_Ex_Iterator_Adapter<KEY, VALUE, HASH_KEY,
                                                   COMPARE_KEYS>
      ITERATOR_ADAPTER;
  typedef QEL_Hash_Map_Manager_Ex_Reverse_Iterator_Adapter<KEY, VALUE, HASH_KEY,
                                                           COMPARE_KEYS>
      REVERSE_ITERATOR_ADAPTER;

public:
  typedef QEL_Hash_Map_Manager_Ex<KEY, VALUE, HASH_KEY, COMPARE_KEYS,
                                  QEL_Null_Mutex>
      implementation;

  // A sizing failure is logged by the container and leaves it without
  // buckets.
  explicit QEL_Hash_Map_Manager_Ex_Adapter(
      size_t size = implementation::default_size,
      QEL_Allocator *alloc = nullptr)
      : implementation_(size, alloc, alloc) {}

  // Passes the one allocator for both of the container's allocator arguments, as the constructor
  // does.
  int open(size_t length, QEL_Allocator *alloc = nullptr) override {
    return implementation_.open(length, alloc, alloc);
  }
  int close() override { return implementation_.close(); }
  int bind(const KEY &key, const VALUE &value) override {
    return grown(implementation_.bind_i(key, value));
  }
  // The key is never modified here, unlike in maps that write a part of their own into it, so
  // `recover_key` has nothing to strip.
  int bind_modify_key(const VALUE &value, KEY &key) override {
    return bind(key, value);
  }
  int create_key(KEY &key) override { return key_generator_(key); }
  // A generator failure is returned before anything is bound. If the bind itself fails, `key`
  // already holds the generated key, and the generator is not set back.
  int bind_create_key(const VALUE &value, KEY &key) override {
    const int result = key_generator_(key);
    if (result != 0)
      return result;
    return bind(key, value);
  }
  // The generated key is dropped on return, so this suits callers that do not need it.
  int bind_create_key(const VALUE &value) override {
    KEY key;
    return bind_create_key(value, key);
  }
  int recover_key(const KEY &modified_key, KEY &original_key) override {
    original_key = modified_key;
    return 0;
  }
  int rebind(const KEY &key, const VALUE &value) override {
    return grown(implementation_.rebind_i(key, value));
  }
  // The null argument stands for the old key, which this overload does not report.
  int rebind(const KEY &key, const VALUE &value, VALUE &old_value) override {
    typename implementation::ENTRY *entry = nullptr;
    return grown(
        implementation_.rebind_i(key, value, nullptr, &old_value, entry));
  }
  int rebind(const KEY &key, const VALUE &value, KEY &old_key,
             VALUE &old_value) override {
    typename implementation::ENTRY *entry = nullptr;
    return grown(
        implementation_.rebind_i(key, value, &old_key, &old_value, entry));
  }
  // When the key is already bound the result is 1, the binding stays and `value` is overwritten
  // with the stored value. Otherwise `value` is left as it was.
  int trybind(const KEY &key, VALUE &value) override {
    typename implementation::ENTRY *entry = nullptr;
    const int result = implementation_.bind_i(key, value, entry);
    // `entry` is read only for result 1; after a failure it may still be null.
    if (result == 1)
      value = entry->int_id_;
    return grown(result);
  }
  int find(const KEY &key, VALUE &value) override {
    return implementation_.find_i(key, value);
  }
  // Tests for presence only; the entry found is discarded.
  int find(const KEY &key) override {
    typename implementation::ENTRY *entry = nullptr;
    return implementation_.find_i(key, entry);
  }
  int unbind(const KEY &key) override { return implementation_.unbind_i(key); }
  int unbind(const KEY &key, VALUE &value) override {
    return implementation_.unbind_i(key, value);
  }
  size_t current_size() const override {
    return implementation_.current_size();
  }
  // Counts buckets, not bindings, so it changes when a binding makes the table double.
  size_t total_size() const override { return implementation_.total_size(); }
  void dump() const override {}

  // Bindings made directly on the container skip the growth check. The next new binding through
  // the adapter makes up for it by one doubling at most.
  implementation &impl() { return implementation_; }
  // Gives the generator itself, not a copy, so changes to its state affect the keys made
  // afterwards.
  KEY_GENERATOR &key_generator() { return key_generator_; }

protected:
  // The four methods below differ only in the starting position and the direction of the adapter
  // they make.
  typename BASE::iterator_implementation *begin_impl() override {
    return qel_new_iterator<ITERATOR_ADAPTER>(implementation_.begin());
  }
  typename BASE::iterator_implementation *end_impl() override {
    return qel_new_iterator<ITERATOR_ADAPTER>(implementation_.end());
  }
  typename BASE::reverse_iterator_implementation *rbegin_impl() override {
    return qel_new_iterator<REVERSE_ITERATOR_ADAPTER>(implementation_.rbegin());
  }
  typename BASE::reverse_iterator_implementation *rend_impl() override {
    return qel_new_iterator<REVERSE_ITERATOR_ADAPTER>(implementation_.rend());
  }

private:
  // After a binding with `result`: when it added the entry that makes the
  // bindings outnumber the buckets, doubles the buckets. Without memory
  // for the new table the map goes on with the old one; the binding stands
  // either way. Gives back `result`.
  int grown(int result) {
    // With 4 buckets, the fourth new binding changes nothing (4 > 4 is false); the fifth gives 5 >
    // 4 and asks for 8, and the next doubling comes with the ninth. A result other than 0 added no
    // entry and never grows the table. The limit of SIZE_MAX / 2 keeps `2 * buckets` from wrapping
    // round to a small number.
    const size_t buckets = implementation_.total_size();
    if (result == 0 && implementation_.current_size() > buckets &&
        buckets != 0 && buckets <= SIZE_MAX / 2)
      implementation_.rehash_i(2 * buckets);
    return result;
  }

  implementation implementation_;
  KEY_GENERATOR key_generator_;
};

#endif // QEL_HASH_MAP_MANAGER_EX_ADAPTER_T_H
