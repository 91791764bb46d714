#ifndef QEL_STRING_BASE_FUNCTORS_H
#define QEL_STRING_BASE_FUNCTORS_H

// Hashing and equality of strings as map keys: by length and bytes (case
// counts; a NUL inside is an ordinary byte), hashed with QEL::hash_pjw.

#include <cstring>

#include "qel/Functor.h"
#include "qel/QEL.h"
#include "qel/String_Base.h"

template <> class QEL_Hash<QEL_String_Base<char>> {
public:
  unsigned long operator()(const QEL_String_Base<char> &s) const {
    return QEL::hash_pjw(s.c_str(), s.length());
  }
};

template <> class QEL_Equal_To<QEL_String_Base<char>> {
public:
  bool operator()(const QEL_String_Base<char> &lhs,
                  const QEL_String_Base<char> &rhs) const {
    return lhs.length() == rhs.length() &&
           std::memcmp(lhs.c_str(), rhs.c_str(), lhs.length()) == 0;
  }
};

#endif
