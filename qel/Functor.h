#ifndef QEL_FUNCTOR_H
#define QEL_FUNCTOR_H

// Hash and equality of the key types the framework's maps use most. A hash
// gives an unsigned long that the map reduces modulo its bucket count.
// Texts hash their characters with QEL::hash_pjw and compare with strcmp;
// a null text counts as the empty text, so it neither crashes nor differs
// from the "" a map stores in its place.

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "qel/QEL.h"

// Integers hash to their own value (negative ones as the unsigned value of
// the same bits), pointers to their address; any other type hashes itself
// through its `hash()` member.
template <class T> class QEL_Hash {
public:
  unsigned long operator()(const T &t) const {
    if constexpr (std::is_integral_v<T>)
      return static_cast<unsigned long>(t);
    else if constexpr (std::is_pointer_v<T>)
      return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(t));
    else
      return t.hash();
  }
};

template <> class QEL_Hash<const char *> {
public:
  unsigned long operator()(const char *t) const { return QEL::hash_pjw(t); }
};

template <> class QEL_Hash<char *> {
public:
  unsigned long operator()(const char *t) const { return QEL::hash_pjw(t); }
};

template <> class QEL_Hash<const wchar_t *> {
public:
  unsigned long operator()(const wchar_t *t) const { return QEL::hash_pjw(t); }
};

template <> class QEL_Hash<wchar_t *> {
public:
  unsigned long operator()(const wchar_t *t) const { return QEL::hash_pjw(t); }
};

// The type's own equality (identity for pointers).
template <class T> class QEL_Equal_To {
public:
  bool operator()(const T &lhs, const T &rhs) const { return lhs == rhs; }
};

namespace qel_functor_detail {

inline bool equal_text(const char *lhs, const char *rhs) {
  return std::strcmp(lhs ? lhs : "", rhs ? rhs : "") == 0;
}

inline bool equal_text(const wchar_t *lhs, const wchar_t *rhs) {
  return std::wcscmp(lhs ? lhs : L"", rhs ? rhs : L"") == 0;
}

} // namespace qel_functor_detail

template <> class QEL_Equal_To<const char *> {
public:
  bool operator()(const char *lhs, const char *rhs) const {
    return qel_functor_detail::equal_text(lhs, rhs);
  }
};

template <> class QEL_Equal_To<char *> {
public:
  bool operator()(const char *lhs, const char *rhs) const {
    return qel_functor_detail::equal_text(lhs, rhs);
  }
};

template <> class QEL_Equal_To<const wchar_t *> {
public:
  bool operator()(const wchar_t *lhs, const wchar_t *rhs) const {
    return qel_functor_detail::equal_text(lhs, rhs);
  }
};

template <> class QEL_Equal_To<wchar_t *> {
public:
  bool operator()(const wchar_t *lhs, const wchar_t *rhs) const {
    return qel_functor_detail::equal_text(lhs, rhs);
  }
};

#endif
