/*
 * Carries out each QEL_Map operation on one QEL_Map_Manager member, mostly by passing it straight
 * on with null for results the caller did not ask for. Keys come either from the caller or from
 * the map's own generator, and are stored unchanged in both cases. Iteration wraps the container's
 * iterators in heap positions that the QEL_Map iterators own. The container is given a null mutex,
 * so callers must do the locking.
 */
#ifndef QEL_MAP_MANAGER_ADAPTER_T_H
#define QEL_MAP_MANAGER_ADAPTER_T_H

// The linear map behind QEL_Map: a QEL_Map_Manager searched from its most
// recent binding. KEY_GENERATOR makes the keys of `create_key`.

#include "qel/Map_Manager.h"
#include "qel/Null_Mutex.h"
#include "zot/portable_server/Map_T.h"

template <class KEY, class VALUE> struct QEL_Map_Entry_Pair {
  QEL_Reference_Pair<const KEY, VALUE>
  operator()(QEL_Map_Entry<KEY, VALUE> &entry) const {
    // Refers to the entry's own fields, so writing through second() changes the bound value, and
    // the pair must not be used after the entry is unbound.
    return QEL_Reference_Pair<const KEY, VALUE>(entry.ext_id_, entry.int_id_);
  }
};

// Passes itself as DERIVED so that clone makes this class and compare can reject positions of
// another kind. The inherited constructor takes the container's iterator.
template <class KEY, class VALUE>
class QEL_Map_Manager_Iterator_Adapter
    : public QEL_Map_Iterator_Adapter_Base<
          QEL_Map_Manager_Iterator_Adapter<KEY, VALUE>,
          QEL_Iterator_Impl<QEL_Reference_Pair<const KEY, VALUE>>,
          QEL_Map_Iterator<KEY, VALUE, QEL_Null_Mutex>,
          QEL_Map_Entry_Pair<KEY, VALUE>> {
public:
  using QEL_Map_Manager_Iterator_Adapter::QEL_Map_Iterator_Adapter_Base::
      QEL_Map_Iterator_Adapter_Base;
};

template <class KEY, class VALUE>
class QEL_Map_Manager_Reverse_Iterator_Adapter
    : public QEL_Map_Iterator_Adapter_Base<
          QEL_Map_Manager_Reverse_Iterator_Adapter<KEY, VALUE>,
          QEL_Reverse_Iterator_Impl<QEL_Reference_Pair<const KEY, VALUE>>,
          QEL_Map_Reverse_Iterator<KEY, VALUE, QEL_Null_Mutex>,
          QEL_Map_Entry_Pair<KEY, VALUE>> {
public:
  using QEL_Map_Manager_Reverse_Iterator_Adapter::
      QEL_Map_Iterator_Adapter_Base::QEL_Map_Iterator_Adapter_Base;
};

template <class KEY, class VALUE, class KEY_GENERATOR>
class QEL_Map_Manager_Adapter : public QEL_Map<KEY, VALUE> {
  typedef QEL_Map<KEY, VALUE> BASE;

public:
  typedef QEL_Map_Manager<KEY, VALUE, QEL_Null_Mutex> implementation;

  // A sizing failure is logged by the container and leaves it empty.
  explicit QEL_Map_Manager_Adapter(size_t size = implementation::default_size,
                                   QEL_Allocator *alloc = nullptr)
      : implementation_(size, alloc) {}

  int open(size_t length, QEL_Allocator *alloc = nullptr) override {
    return implementation_.open(length, alloc);
  }
  int close() override { return implementation_.close(); }
  int bind(const KEY &key, const VALUE &value) override {
    return implementation_.bind_i(key, value);
  }
  int bind_modify_key(const VALUE &value, KEY &key) override {
    // This map has no need to alter keys, so the caller's key is bound as it is and recover_key is
    // a plain copy.
    return implementation_.bind_i(key, value);
  }
  int create_key(KEY &key) override { return key_generator_(key); }
  int bind_create_key(const VALUE &value, KEY &key) override {
    // The key is made before anything is bound. If the generator fails, as the no-op one does with
    // -1, its result is returned and the map stays unchanged.
    const int result = key_generator_(key);
    if (result != 0)
      return result;
    return implementation_.bind_i(key, value);
  }
  int bind_create_key(const VALUE &value) override {
    // The generated key is dropped on return; the caller learns only whether the binding
    // succeeded.
    KEY key;
    return bind_create_key(value, key);
  }
  int recover_key(const KEY &modified_key, KEY &original_key) override {
    original_key = modified_key;
    return 0;
  }
  int rebind(const KEY &key, const VALUE &value) override {
    return implementation_.rebind_i(key, value, nullptr, nullptr);
  }
  int rebind(const KEY &key, const VALUE &value, VALUE &old_value) override {
    return implementation_.rebind_i(key, value, nullptr, &old_value);
  }
  int rebind(const KEY &key, const VALUE &value, KEY &old_key,
             VALUE &old_value) override {
    return implementation_.rebind_i(key, value, &old_key, &old_value);
  }
  int trybind(const KEY &key, VALUE &value) override {
    // The value goes both ways. If the key is bound to A and the caller passes B, the result is 1,
    // value becomes A and the map keeps A. If the key is unbound, B is bound, which relies on a
    // failed find_i leaving value alone.
    if (implementation_.find_i(key, &value) == 0)
      return 1;
    return implementation_.bind_i(key, value);
  }
  int find(const KEY &key, VALUE &value) override {
    return implementation_.find_i(key, &value);
  }
  int find(const KEY &key) override {
    return implementation_.find_i(key, nullptr);
  }
  int unbind(const KEY &key) override {
    return implementation_.unbind_i(key, nullptr);
  }
  int unbind(const KEY &key, VALUE &value) override {
    // Hands back the removed value, which the caller may still have to release, since the map does
    // not.
    return implementation_.unbind_i(key, &value);
  }
  size_t current_size() const override {
    return implementation_.current_size();
  }
  size_t total_size() const override { return implementation_.total_size(); }
  void dump() const override {}

  implementation &impl() { return implementation_; }
  KEY_GENERATOR &key_generator() { return key_generator_; }

protected:
  typename BASE::iterator_implementation *begin_impl() override {
    // The new position copies the container's iterator; the wrapper made by begin() deletes it.
    return qel_new_iterator<QEL_Map_Manager_Iterator_Adapter<KEY, VALUE>>(
        implementation_.begin());
  }
  typename BASE::iterator_implementation *end_impl() override {
    return qel_new_iterator<QEL_Map_Manager_Iterator_Adapter<KEY, VALUE>>(
        implementation_.end());
  }
  typename BASE::reverse_iterator_implementation *rbegin_impl() override {
    return qel_new_iterator<
        QEL_Map_Manager_Reverse_Iterator_Adapter<KEY, VALUE>>(
        implementation_.rbegin());
  }
  typename BASE::reverse_iterator_implementation *rend_impl() override {
    return qel_new_iterator<
        QEL_Map_Manager_Reverse_Iterator_Adapter<KEY, VALUE>>(
        implementation_.rend());
  }

private:
  implementation implementation_;
  // Belongs to this map alone. Neither open nor close touches it, so reopening the map does not
  // restart its keys.
  KEY_GENERATOR key_generator_;
};

#endif // QEL_MAP_MANAGER_ADAPTER_T_H
