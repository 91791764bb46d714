#ifndef ZOT_LOCAL_INTERFACE_T_H
#define ZOT_LOCAL_INTERFACE_T_H

// What every local interface does alike: narrowing is a plain dynamic cast
// (a local object is never asked remotely), and _is_a compares the ids the
// interface implements.

#include <cstring>
#include <initializer_list>

#include "zot/policies/Object.h"

namespace ZOT {

// Nil for nil; otherwise `obj` as a T with one more reference, or nil
// when it is not one.
template <class T> T *narrow_local(CORBA::Object_ptr obj) {
  T *const t = dynamic_cast<T *>(obj);
  if (t != nullptr)
    t->_add_ref();
  return t;
}

inline bool is_one_of(const char *id, std::initializer_list<const char *> ids) {
  if (id == nullptr)
    return false;
  for (const char *known : ids)
    if (std::strcmp(id, known) == 0)
      return true;
  return false;
}

} // namespace ZOT

#endif // ZOT_LOCAL_INTERFACE_T_H
