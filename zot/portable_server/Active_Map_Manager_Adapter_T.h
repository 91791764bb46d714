#ifndef QEL_ACTIVE_MAP_MANAGER_ADAPTER_T_H
#define QEL_ACTIVE_MAP_MANAGER_ADAPTER_T_H

// The active map behind QEL_Map: the map picks the slot of each binding,
// and KEY_ADAPTER folds the slot key into the key the caller sees (and
// takes it out again), so a lookup is an index check whatever the size.
// Each slot holds the stored key beside the value. Binding under a key
// of the caller's choosing is refused (EOPNOTSUPP), and `rebind` only
// replaces.

#include <cerrno>
#include <utility>

#include "qel/Active_Map_Manager.h"
#include "zot/portable_server/Map_T.h"

template <class KEY, class VALUE> struct QEL_Active_Map_Entry_Pair {
  QEL_Reference_Pair<const KEY, VALUE> operator()(
      QEL_Map_Entry<QEL_Active_Map_Manager_Key, std::pair<KEY, VALUE>> &entry)
      const {
    return QEL_Reference_Pair<const KEY, VALUE>(entry.int_id_.first,
                                                entry.int_id_.second);
  }
};

template <class KEY, class VALUE>
class QEL_Active_Map_Manager_Iterator_Adapter
    : public QEL_Map_Iterator_Adapter_Base<
          QEL_Active_Map_Manager_Iterator_Adapter<KEY, VALUE>,
          QEL_Iterator_Impl<QEL_Reference_Pair<const KEY, VALUE>>,
          typename QEL_Active_Map_Manager<std::pair<KEY, VALUE>>::ITERATOR,
          QEL_Active_Map_Entry_Pair<KEY, VALUE>> {
public:
  using QEL_Active_Map_Manager_Iterator_Adapter::QEL_Map_Iterator_Adapter_Base::
      QEL_Map_Iterator_Adapter_Base;
};

template <class KEY, class VALUE>
class QEL_Active_Map_Manager_Reverse_Iterator_Adapter
    : public QEL_Map_Iterator_Adapter_Base<
          QEL_Active_Map_Manager_Reverse_Iterator_Adapter<KEY, VALUE>,
          QEL_Reverse_Iterator_Impl<QEL_Reference_Pair<const KEY, VALUE>>,
          typename QEL_Active_Map_Manager<
              std::pair<KEY, VALUE>>::REVERSE_ITERATOR,
          QEL_Active_Map_Entry_Pair<KEY, VALUE>> {
public:
  using QEL_Active_Map_Manager_Reverse_Iterator_Adapter::
      QEL_Map_Iterator_Adapter_Base::QEL_Map_Iterator_Adapter_Base;
};

template <class KEY, class VALUE, class KEY_ADAPTER>
class QEL_Active_Map_Manager_Adapter : public QEL_Map<KEY, VALUE> {
  typedef QEL_Map<KEY, VALUE> BASE;

public:
  typedef std::pair<KEY, VALUE> expanded_value;
  typedef QEL_Active_Map_Manager<expanded_value> implementation;

  // A sizing failure is logged by the container and leaves it empty.
  explicit QEL_Active_Map_Manager_Adapter(
      size_t size = implementation::default_size,
      QEL_Allocator *alloc = nullptr)
      : implementation_(size, alloc) {}

  int open(size_t length, QEL_Allocator *alloc = nullptr) override {
    return implementation_.open(length, alloc);
  }
  int close() override { return implementation_.close(); }
  int bind(const KEY &, const VALUE &) override { return unsupported(); }
  // The caller's key becomes the stored key: the slot key folded into it.
  int bind_modify_key(const VALUE &value, KEY &key) override {
    expanded_value *slot = nullptr;
    const int result = bind_slot(key, value, slot);
    if (result == 0)
      key = slot->first;
    return result;
  }
  int create_key(KEY &) override { return unsupported(); }
  // The stored key comes from the slot key alone.
  int bind_create_key(const VALUE &value, KEY &key) override {
    expanded_value *slot = nullptr;
    const int result = bind_slot(KEY(), value, slot);
    if (result == 0)
      key = slot->first;
    return result;
  }
  int bind_create_key(const VALUE &value) override {
    expanded_value *slot = nullptr;
    return bind_slot(KEY(), value, slot);
  }
  int recover_key(const KEY &modified_key, KEY &original_key) override {
    return key_adapter_.decode(modified_key, original_key);
  }
  int rebind(const KEY &key, const VALUE &value) override {
    expanded_value *slot = nullptr;
    if (find(key, slot) != 0)
      return -1;
    slot->second = value;
    return 0;
  }
  int rebind(const KEY &key, const VALUE &value, VALUE &old_value) override {
    expanded_value *slot = nullptr;
    if (find(key, slot) != 0)
      return -1;
    old_value = slot->second;
    slot->second = value;
    return 0;
  }
  int rebind(const KEY &key, const VALUE &value, KEY &old_key,
             VALUE &old_value) override {
    expanded_value *slot = nullptr;
    if (find(key, slot) != 0)
      return -1;
    old_key = slot->first;
    old_value = slot->second;
    slot->second = value;
    return 0;
  }
  int trybind(const KEY &, VALUE &) override { return unsupported(); }
  int find(const KEY &key, VALUE &value) override {
    expanded_value *slot = nullptr;
    const int result = find(key, slot);
    if (result == 0)
      value = slot->second;
    return result;
  }
  int find(const KEY &key) override {
    expanded_value *slot = nullptr;
    return find(key, slot);
  }
  int unbind(const KEY &key) override {
    expanded_value *slot = nullptr;
    return unbind(key, slot);
  }
  int unbind(const KEY &key, VALUE &value) override {
    expanded_value *slot = nullptr;
    const int result = unbind(key, slot);
    if (result == 0)
      value = slot->second;
    return result;
  }
  size_t current_size() const override {
    return implementation_.current_size();
  }
  size_t total_size() const override { return implementation_.total_size(); }
  void dump() const override {}

  // The slot of a key the key adapter can read and the map holds.
  int find(const KEY &key, expanded_value *&slot) {
    QEL_Active_Map_Manager_Key active_key;
    const int result = key_adapter_.decode(key, active_key);
    if (result != 0)
      return result;
    return implementation_.find(active_key, slot);
  }
  // Frees that slot; what it held stays readable until the slot is reused.
  int unbind(const KEY &key, expanded_value *&slot) {
    QEL_Active_Map_Manager_Key active_key;
    const int result = key_adapter_.decode(key, active_key);
    if (result != 0)
      return result;
    return implementation_.unbind(active_key, slot);
  }

  implementation &impl() { return implementation_; }
  KEY_ADAPTER &key_adapter() { return key_adapter_; }

protected:
  typename BASE::iterator_implementation *begin_impl() override {
    return qel_new_iterator<
        QEL_Active_Map_Manager_Iterator_Adapter<KEY, VALUE>>(
        implementation_.begin());
  }
  typename BASE::iterator_implementation *end_impl() override {
    return qel_new_iterator<
        QEL_Active_Map_Manager_Iterator_Adapter<KEY, VALUE>>(
        implementation_.end());
  }
  typename BASE::reverse_iterator_implementation *rbegin_impl() override {
    return qel_new_iterator<
        QEL_Active_Map_Manager_Reverse_Iterator_Adapter<KEY, VALUE>>(
        implementation_.rbegin());
  }
  typename BASE::reverse_iterator_implementation *rend_impl() override {
    return qel_new_iterator<
        QEL_Active_Map_Manager_Reverse_Iterator_Adapter<KEY, VALUE>>(
        implementation_.rend());
  }

private:
  static int unsupported() {
    errno = EOPNOTSUPP;
    return -1;
  }

  // Takes a new slot and stores the encoded key and the value in it; a
  // failed encoding gives the slot back.
  int bind_slot(const KEY &original_key, const VALUE &value,
                expanded_value *&slot) {
    QEL_Active_Map_Manager_Key active_key;
    if (implementation_.bind(active_key, slot) == -1)
      return -1;
    const int result =
        key_adapter_.encode(original_key, active_key, slot->first);
    if (result != 0) {
      implementation_.unbind(active_key);
      return result;
    }
    slot->second = value;
    return 0;
  }

  implementation implementation_;
  KEY_ADAPTER key_adapter_;
};

#endif // QEL_ACTIVE_MAP_MANAGER_ADAPTER_T_H
