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

// The reference traits of a local interface: counted like any object,
// never written to a stream.
template <class T> struct Local_Objref_Traits {
  static T *duplicate(T *p) {
    if (p != nullptr)
      p->_add_ref();
    return p;
  }
  static void release(T *p) {
    if (p != nullptr)
      p->_remove_ref();
  }
  static T *nil() { return nullptr; }
  static bool marshal(const T *, ZOT_OutputCDR &) { return false; }
};

} // namespace ZOT

// The reference helpers every local interface T declares in its class body;
// _is_a and _interface_repository_id stay its own.
#define ZOT_LOCAL_INTERFACE_HELPERS(T)                                         \
  typedef T *_ptr_type;                                                        \
  typedef ZOT_Objref_Var_T<T> _var_type;                                       \
  typedef ZOT_Objref_Out_T<T> _out_type;                                       \
  static T *_duplicate(T *obj) {                                               \
    return ZOT::Local_Objref_Traits<T>::duplicate(obj);                        \
  }                                                                            \
  static T *_narrow(CORBA::Object_ptr obj) {                                   \
    return ZOT::narrow_local<T>(obj);                                          \
  }                                                                            \
  static T *_unchecked_narrow(CORBA::Object_ptr obj) {                         \
    return ZOT::narrow_local<T>(obj);                                          \
  }                                                                            \
  static T *_nil() {                                                           \
    return nullptr;                                                            \
  }                                                                            \
  static void _zot_release(T *obj) {                                           \
    ZOT::Local_Objref_Traits<T>::release(obj);                                 \
  }                                                                            \
  static void _zot_any_destructor(void *x) {                                   \
    _zot_release(static_cast<T *>(x));                                         \
  }                                                                            \
  CORBA::Boolean marshal(ZOT_OutputCDR &) override {                           \
    return false;                                                              \
  }

#endif // ZOT_LOCAL_INTERFACE_T_H
