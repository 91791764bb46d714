// The Callback_Server interface's stub code, as an IDL compiler emits it.

#include "support/Callback_Stub.h"

#include <cstring>

#include "Echo_Arguments.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/Stub.h"

namespace {

// An object reference parameter, borrowed from the caller.
class In_Object : public ZOT::InArgument {
public:
  explicit In_Object(CORBA::Object_ptr value) : value_(value) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return CORBA::Object::marshal(value_, cdr);
  }

private:
  CORBA::Object_ptr value_;
};

} // namespace

namespace ZOT {

Demo::Callback_Server_ptr
Objref_Traits<Demo::Callback_Server>::duplicate(Demo::Callback_Server_ptr p) {
  return Demo::Callback_Server::_duplicate(p);
}
void Objref_Traits<Demo::Callback_Server>::release(
    Demo::Callback_Server_ptr p) {
  // Releasing nil is harmless by the CORBA mapping, so no test is needed before the call.
  CORBA::release(p);
}
Demo::Callback_Server_ptr Objref_Traits<Demo::Callback_Server>::nil() {
  return nullptr;
}
bool Objref_Traits<Demo::Callback_Server>::marshal(
    const Demo::Callback_Server_ptr p, ZOT_OutputCDR &cdr) {
  // The static form takes the reference as an argument, so no member is called through `p`, which
  // may be nil.
  return CORBA::Object::marshal(p, cdr);
}

} // namespace ZOT

namespace Demo {

const char *const Callback_Server::repository_id =
    "IDL:Demo/Callback_Server:1.0";

Callback_Server::Callback_Server(ZOT_Stub *stub, CORBA::Boolean collocated,
                                 ZOT_Abstract_ServantBase *servant,
                                 ZOT_ORB_Core *orb_core)
    : CORBA::Object(stub, collocated, servant, orb_core) {}

Callback_Server_ptr Callback_Server::_duplicate(Callback_Server_ptr obj) {
  // Nil has no count to raise and is given back as nil.
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

Callback_Server_ptr Callback_Server::_unchecked_narrow(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj))
    return nullptr;
  // An object that already is a Callback_Server is not wrapped again: the caller gets the same
  // object with one more reference, so either way it has a reference of its own to release.
  if (Callback_Server_ptr server = dynamic_cast<Callback_Server_ptr>(obj))
    return _duplicate(server);
  ZOT_Stub *const stub = obj->_stubobj();
  if (stub == nullptr)
    return nullptr;
  // `obj` keeps its own hold on the stub, so the new reference needs a count of its own.
  stub->_incr_refcnt();
  return new Callback_Server(stub, obj->_is_collocated(), obj->_servant(),
                             stub->orb_core());
}

CORBA::Boolean Callback_Server::_is_a(const char *type_id) {
  if (std::strcmp(type_id, repository_id) == 0)
    return true;
  return CORBA::Object::_is_a(type_id);
}

const char *Callback_Server::_interface_repository_id() const {
  return repository_id;
}

char *Callback_Server::call_back(Echo_ptr cb, const char *text) {
  Demo_Args::Ret_String ret;
  In_Object in_cb(cb);
  Demo_Args::In_String in_text(text);
  // The result holder is first and the parameters follow in IDL order; the count of 3 below
  // includes the result.
  ZOT::Argument *args[] = {&ret, &in_cb, &in_text};
  // 9 is the length of "call_back" without its terminator and must change with the name. Only the
  // strategy through the POA is offered, where Catalog::Store's calls also offer the direct one.
  ZOT::Invocation_Adapter adapter(this, args, 3, "call_back", 9,
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
  // Read after invoke(), which fills the holder; the caller then owns the string.
  return ret.retn();
}

} // namespace Demo
