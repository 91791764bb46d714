// The Wide interface's stub code, as an IDL compiler emits it.

#include "support/Wide_Stub.h"

#include "support/Wide_Arguments.h"

#include <cstring>

#include "zot/requests/Argument.h"
#include "zot/types/CORBA_String.h"
#include "zot/cdr/InputCDR.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/sequences/Sequence_CDR_T.h"
#include "zot/invocation/Stub.h"

namespace Demo {

ZOT_DEFINE_SEQUENCE_CDR(WChars)

} // namespace Demo

namespace ZOT {

// Forwards to the class, so that counting references is written in one place and nil is handled
// there.
Demo::Wide_ptr Objref_Traits<Demo::Wide>::duplicate(Demo::Wide_ptr p) {
  return Demo::Wide::_duplicate(p);
}
void Objref_Traits<Demo::Wide>::release(Demo::Wide_ptr p) {
  Demo::Wide::_zot_release(p);
}
Demo::Wide_ptr Objref_Traits<Demo::Wide>::nil() {
  return nullptr;
}
bool Objref_Traits<Demo::Wide>::marshal(const Demo::Wide_ptr p,
                                        ZOT_OutputCDR &cdr) {
  return CORBA::Object::marshal(p, cdr);
}

} // namespace ZOT

namespace Demo {

const char *const Wide::repository_id = "IDL:Demo/Wide:1.0";

Wide::Wide(ZOT_Stub *stub, CORBA::Boolean collocated,
           ZOT_Abstract_ServantBase *servant, ZOT_ORB_Core *orb_core)
    : CORBA::Object(stub, collocated, servant, orb_core) {}

// Nil is passed through. Otherwise the caller gets the same pointer with one more count, and owes
// it a _zot_release.
Wide_ptr Wide::_duplicate(Wide_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

void Wide::_zot_release(Wide_ptr obj) {
  CORBA::release(obj);
}

Wide_ptr Wide::_unchecked_narrow(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj))
    return nullptr;
  // An object that already is a Wide is shared, not wrapped again. CORBA::Object is a virtual
  // base, so the downcast has to be dynamic.
  if (Wide_ptr wide = dynamic_cast<Wide_ptr>(obj))
    return _duplicate(wide);
  // An object without a stub gives nothing to build a reference on, so the result is nil although
  // obj is not.
  ZOT_Stub *const stub = obj->_stubobj();
  if (stub == nullptr)
    return nullptr;
  // The new reference shares the stub with obj, so it needs a count of its own before it is built.
  stub->_incr_refcnt();
  return new Wide(stub, obj->_is_collocated(), obj->_servant(),
                  stub->orb_core());
}

// The two known ids are answered here; another id is left to the base class. type_id must not be
// null, as strcmp reads it at once.
CORBA::Boolean Wide::_is_a(const char *type_id) {
  if (std::strcmp(type_id, repository_id) == 0 ||
      std::strcmp(type_id, "IDL:omg.org/CORBA/Object:1.0") == 0)
    return true;
  return CORBA::Object::_is_a(type_id);
}

const char *Wide::_interface_repository_id() const {
  return repository_id;
}

CORBA::Boolean Wide::marshal(ZOT_OutputCDR &cdr) {
  return CORBA::Object::marshal(this, cdr);
}

CORBA::WChar *Wide::echo_wstring(const CORBA::WChar *s) {
  Demo_Args::Ret_WString ret;
  Demo_Args::In_WString in_s(s);
  // The result is in slot 0, where the skeleton looks for it when a collocated call hands over
  // this array. The 12 below is the length of the operation name and must change with it.
  ZOT::Argument *args[] = {&ret, &in_s};
  ZOT::Invocation_Adapter adapter(this, args, 2, "echo_wstring", 12,
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
  // Gives the string to the caller, who must free it. If invoke throws, this is not reached and
  // ret frees what it holds.
  return ret.retn();
}

WChars *Wide::echo_wchars(const WChars &s) {
  Demo_Args::Ret_WChars ret;
  Demo_Args::In_WChars in_s(s);
  // Same layout as in echo_wstring; "echo_wchars" has 11 characters. in_s refers to the caller's
  // sequence, which must stay unchanged until invoke returns.
  ZOT::Argument *args[] = {&ret, &in_s};
  ZOT::Invocation_Adapter adapter(this, args, 2, "echo_wchars", 11,
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

void Wide::shutdown() {
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *args[] = {&ret};
  ZOT::Invocation_Adapter adapter(
      this, args, 1, "shutdown", 8, ZOT::ZOT_CO_THRU_POA_STRATEGY,
      ZOT::ZOT_TWOWAY_INVOCATION, ZOT::ZOT_SYNCHRONOUS_INVOCATION, false);
  adapter.invoke(nullptr, 0);
}

} // namespace Demo
