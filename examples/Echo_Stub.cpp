// The Echo interface's stub code, as an IDL compiler emits it.

#include "Echo_Stub.h"

#include <cstring>
#include <new>

#include "Echo_Arguments.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"

namespace ZOT {

Demo::Echo_ptr Objref_Traits<Demo::Echo>::duplicate(Demo::Echo_ptr p) {
  return Demo::Echo::_duplicate(p);
}
void Objref_Traits<Demo::Echo>::release(Demo::Echo_ptr p) {
  Demo::Echo::_zot_release(p);
}
Demo::Echo_ptr Objref_Traits<Demo::Echo>::nil() {
  return nullptr;
}
bool Objref_Traits<Demo::Echo>::marshal(const Demo::Echo_ptr p,
                                        ZOT_OutputCDR &cdr) {
  return CORBA::Object::marshal(p, cdr);
}

} // namespace ZOT

namespace Demo {

namespace {
constexpr int collocation =
    ZOT::ZOT_CO_THRU_POA_STRATEGY | ZOT::ZOT_CO_DIRECT_STRATEGY;
} // namespace

const char *const Echo::repository_id = "IDL:Demo/Echo:1.0";

Echo::Echo(ZOT_Stub *stub, CORBA::Boolean collocated,
           ZOT_Abstract_ServantBase *servant, ZOT_ORB_Core *orb_core)
    : CORBA::Object(stub, collocated, servant, orb_core) {}

Echo_ptr Echo::_duplicate(Echo_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

void Echo::_zot_release(Echo_ptr obj) {
  CORBA::release(obj);
}

Echo_ptr Echo::_narrow(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj) || !obj->_is_a(repository_id))
    return nullptr;
  return _unchecked_narrow(obj);
}

Echo_ptr Echo::_unchecked_narrow(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj))
    return nullptr;
  if (Echo_ptr echo = dynamic_cast<Echo_ptr>(obj))
    return _duplicate(echo);
  ZOT_Stub *const stub = obj->_stubobj();
  if (stub == nullptr)
    return nullptr;
  // The new reference shares the stub: one more reference to it.
  stub->_incr_refcnt();
  Echo_ptr echo = new (std::nothrow)
      Echo(stub, obj->_is_collocated(), obj->_servant(), stub->orb_core());
  if (echo == nullptr) {
    stub->_decr_refcnt();
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
  return echo;
}

CORBA::Boolean Echo::_is_a(const char *type_id) {
  if (type_id != nullptr &&
      (std::strcmp(type_id, repository_id) == 0 ||
       std::strcmp(type_id, "IDL:omg.org/CORBA/Object:1.0") == 0))
    return true;
  return CORBA::Object::_is_a(type_id);
}

const char *Echo::_interface_repository_id() const {
  return repository_id;
}

CORBA::Boolean Echo::marshal(ZOT_OutputCDR &cdr) {
  // The base's own writer: the static one would call back here.
  return CORBA::Object::marshal(cdr);
}

// Each operation: its argument array (the return value first), then the
// adapter with the operation's name and length, and the ways a call on a
// servant of this process may go: through its POA, like a remote one, or
// straight to the servant (-ORBCollocationStrategy chooses).

char *Echo::echo_string(const char *s) {
  Demo_Args::Ret_String ret;
  Demo_Args::In_String in_s(s);
  ZOT::Argument *args[] = {&ret, &in_s};
  ZOT::Invocation_Adapter adapter(this, args, 2, "echo_string", 11,
                                  collocation);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

CORBA::Long Echo::add(CORBA::Long a, CORBA::Long b) {
  Demo_Args::Ret_Long ret;
  Demo_Args::In_Long in_a(a);
  Demo_Args::In_Long in_b(b);
  ZOT::Argument *args[] = {&ret, &in_a, &in_b};
  ZOT::Invocation_Adapter adapter(this, args, 3, "add", 3, collocation);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

void Echo::ping() {
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *args[] = {&ret};
  ZOT::Invocation_Adapter adapter(this, args, 1, "ping", 4, collocation,
                                  ZOT::ZOT_ONEWAY_INVOCATION,
                                  ZOT::ZOT_SYNCHRONOUS_INVOCATION, false);
  adapter.invoke(nullptr, 0);
}

void Echo::shutdown() {
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *args[] = {&ret};
  ZOT::Invocation_Adapter adapter(this, args, 1, "shutdown", 8, collocation,
                                  ZOT::ZOT_TWOWAY_INVOCATION,
                                  ZOT::ZOT_SYNCHRONOUS_INVOCATION, false);
  adapter.invoke(nullptr, 0);
}

} // namespace Demo
