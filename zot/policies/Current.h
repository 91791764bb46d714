#ifndef ZOT_CURRENT_H
#define ZOT_CURRENT_H

// The base of the thread-related local interfaces (policy current, the
// object adapter's current, the interceptors' current). No operations of
// its own; never sent anywhere.

#include "zot/policies/Object.h"
#include "zot/types/Objref_VarOut_T.h"

namespace CORBA {

class Current;
typedef Current *Current_ptr;
typedef ZOT_Objref_Var_T<Current> Current_var;

class Current : public virtual Object {
public:
  static Current_ptr _duplicate(Current_ptr obj);
  // Both: nil for nil, else the object as a Current (duplicated), nil when
  // it is not one.
  static Current_ptr _narrow(Object_ptr obj);
  static Current_ptr _unchecked_narrow(Object_ptr obj);
  static Current_ptr _nil() { return nullptr; }
  static void _zot_release(Current_ptr obj);
  static void _zot_any_destructor(void *x);

  // Its own id and those of LocalObject and Object; never remote.
  Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;
  // False: a local object is never written to a stream.
  Boolean marshal(ZOT_OutputCDR &cdr) override;

protected:
  Current() = default;
  ~Current() override;
};

} // namespace CORBA

namespace ZOT {

template <> struct Objref_Traits<CORBA::Current> {
  static CORBA::Current_ptr duplicate(CORBA::Current_ptr p) {
    return CORBA::Current::_duplicate(p);
  }
  static void release(CORBA::Current_ptr p) { CORBA::Current::_zot_release(p); }
  static CORBA::Current_ptr nil() { return nullptr; }
  static bool marshal(const CORBA::Current *, ZOT_OutputCDR &) { return false; }
};

} // namespace ZOT

#endif // ZOT_CURRENT_H
