#ifndef ZOT_ANY_TYPECODE_WALK_MEMO_H
#define ZOT_ANY_TYPECODE_WALK_MEMO_H

// What one walk over TypeCodes (a write, a comparison) found for each
// TypeCode, or pair of them, it met: a TypeCode shared by many others (an
// enum in every member, a chain of structs each holding the one before
// twice) is then handled once, not once per path that leads to it. The
// few entries of a small TypeCode stay in place; past them a hash table
// takes over.

#include <array>
#include <cstddef>
#include <unordered_map>
#include <utility>

namespace ZOT {
namespace TypeCode {

template <class Key, class Value, class Hash = std::hash<Key>> class Walk_Memo {
public:
  Walk_Memo() = default;
  Walk_Memo(const Walk_Memo &) = delete;
  Walk_Memo &operator=(const Walk_Memo &) = delete;

  // What was noted for `key`, or null. Valid until the next add().
  Value *find(const Key &key) {
    for (size_t i = 0; i < few_count_; ++i)
      if (few_[i].first == key)
        return &few_[i].second;
    if (many_.empty())
      return nullptr;
    auto const found = many_.find(key);
    return found == many_.end() ? nullptr : &found->second;
  }
  // Notes a key not noted yet.
  void add(const Key &key, const Value &value) {
    if (few_count_ < few_.size())
      few_[few_count_++] = {key, value};
    else
      many_.emplace(key, value);
  }

private:
  // Most TypeCodes hold fewer nested ones than this.
  std::array<std::pair<Key, Value>, 16> few_;
  size_t few_count_ = 0;
  std::unordered_map<Key, Value, Hash> many_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_WALK_MEMO_H
