#ifndef ZOT_ANY_TYPECODE_WALK_MEMO_H
#define ZOT_ANY_TYPECODE_WALK_MEMO_H

// What one walk over TypeCodes (a write, a comparison) found for each
// TypeCode, or pair of them, it met: a TypeCode shared by many others (an
// enum in every member, a chain of structs each holding the one before
// twice) is then handled once, not once per path that leads to it. The
// few entries of a small TypeCode stay in place; past them a hash table
// takes over.

#include <cstddef>
#include <memory>
#include <unordered_map>

namespace ZOT {
namespace TypeCode {

template <class Key, class Value, class Hash = std::hash<Key>> class Walk_Memo {
public:
  // Provided, so that even a value-initialized memo leaves its entries
  // unset.
  Walk_Memo() {}
  Walk_Memo(const Walk_Memo &) = delete;
  Walk_Memo &operator=(const Walk_Memo &) = delete;

  // What was noted for `key`, or null. Valid until the next add().
  Value *find(const Key &key) {
    for (size_t i = 0; i < few_count_; ++i)
      if (few_[i].key == key)
        return &few_[i].value;
    if (many_ == nullptr)
      return nullptr;
    auto const found = many_->find(key);
    return found == many_->end() ? nullptr : &found->second;
  }
  // Notes a key not noted yet.
  void add(const Key &key, const Value &value) {
    if (few_count_ < sizeof few_ / sizeof few_[0]) {
      few_[few_count_++] = {key, value};
      return;
    }
    if (many_ == nullptr)
      many_.reset(new std::unordered_map<Key, Value, Hash>);
    many_->emplace(key, value);
  }

private:
  struct Entry {
    Key key;
    Value value;
  };
  // Most TypeCodes hold fewer nested ones than this; left unset until
  // used.
  Entry few_[16];
  size_t few_count_ = 0;
  // Made when the few are taken.
  std::unique_ptr<std::unordered_map<Key, Value, Hash>> many_;
};

// Makes `memo` the walk in progress on this thread (`current`, a
// thread-local pointer), and the one before it again however the walk
// leaves.
template <class Memo> class Current_Walk {
public:
  Current_Walk(Memo *&current, Memo &memo)
      : current_(current), outer_(current) {
    current_ = &memo;
  }
  ~Current_Walk() { current_ = outer_; }
  Current_Walk(const Current_Walk &) = delete;
  Current_Walk &operator=(const Current_Walk &) = delete;

private:
  Memo *&current_;
  Memo *const outer_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_WALK_MEMO_H
