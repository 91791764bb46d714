#ifndef ZOT_PORTABLE_SERVER_LOCAL_INTERFACE_H
#define ZOT_PORTABLE_SERVER_LOCAL_INTERFACE_H

// What every local interface X of the PortableServer module has alike:
// the static support members, the type test and the refusal to be
// written, and the reference traits the holders and sequences use. Only
// the interface's ids differ (Local_Interfaces.cpp holds their table).
//
//   class POA : public virtual CORBA::Object {
//     ZOT_PS_LOCAL_INTERFACE(POA)
//     ...
//   };
//   ZOT_PS_OBJREF_TRAITS(POA)

#include "zot/policies/Local_Interface_T.h"
#include "zot/types/ORB_Constants.h"
#include "zot/policies/Object.h"
#include "zot/types/Objref_Traits_T.h"
#include "zot/types/Objref_VarOut_T.h"

// The module's repository ids carry version 2.3.
#define ZOT_PS_ID(PATH) ZOT_OMG_PREFIX "PortableServer/" PATH ":2.3"

// Narrowing is a cast on the object's class: it never asks the object and
// leaves the count alone when it fails.
#define ZOT_PS_LOCAL_INTERFACE(X)                                              \
public:                                                                        \
  typedef X *_ptr_type;                                                        \
  typedef ZOT_Objref_Var_T<X> _var_type;                                       \
  static X *_duplicate(X *obj) {                                               \
    if (obj != nullptr)                                                        \
      obj->_add_ref();                                                         \
    return obj;                                                                \
  }                                                                            \
  static X *_narrow(CORBA::Object_ptr obj) {                                   \
    return ZOT::narrow_local<X>(obj);                                          \
  }                                                                            \
  static X *_unchecked_narrow(CORBA::Object_ptr obj) {                         \
    return ZOT::narrow_local<X>(obj);                                          \
  }                                                                            \
  static X *_nil() {                                                           \
    return nullptr;                                                            \
  }                                                                            \
  static void _zot_release(X *obj) {                                           \
    if (obj != nullptr)                                                        \
      obj->_remove_ref();                                                      \
  }                                                                            \
  static void _zot_any_destructor(void *x) {                                   \
    _zot_release(static_cast<X *>(x));                                         \
  }                                                                            \
  /* The base interface's id, its own, LocalObject's and Object's. */          \
  CORBA::Boolean _is_a(const char *logical_type_id) override;                  \
  const char *_interface_repository_id() const override;                       \
  /* False: a local object is never written to a stream. */                    \
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override;                         \
                                                                               \
protected:                                                                     \
  X();                                                                         \
  ~X() override;                                                               \
                                                                               \
public:

// Inside namespace PortableServer: the reference types of X, usable before
// X is complete.
#define ZOT_PS_INTERFACE_FWD(X)                                                \
  class X;                                                                     \
  typedef X *X##_ptr;                                                          \
  typedef ZOT_Objref_Var_T<X> X##_var;                                         \
  typedef ZOT_Objref_Out_T<X> X##_out;

// At global scope: the traits of X, defined with X's members. A nil
// reference is written in the nil form; any other is refused by the
// object's own marshal.
#define ZOT_PS_OBJREF_TRAITS(X)                                                \
  namespace ZOT {                                                              \
  template <> struct Objref_Traits<PortableServer::X> {                        \
    static PortableServer::X *duplicate(PortableServer::X *p);                 \
    static void release(PortableServer::X *p);                                 \
    static PortableServer::X *nil() { return nullptr; }                        \
    static bool marshal(const PortableServer::X *p, ZOT_OutputCDR &cdr);       \
  };                                                                           \
  }

#endif // ZOT_PORTABLE_SERVER_LOCAL_INTERFACE_H
