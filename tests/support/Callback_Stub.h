#ifndef ZOT_TEST_SUPPORT_CALLBACK_STUB_H
#define ZOT_TEST_SUPPORT_CALLBACK_STUB_H

// The client side of
//
//   module Demo { interface Callback_Server {
//     string call_back(in Echo cb, in string text);
//   }; };
//
// (tests/interop/idl/Callback.idl) written as an IDL compiler emits it.

#include "Echo_Stub.h"

namespace Demo {

class Callback_Server;
typedef Callback_Server *Callback_Server_ptr;

} // namespace Demo

namespace ZOT {
template <> struct Objref_Traits<Demo::Callback_Server> {
  static Demo::Callback_Server_ptr duplicate(Demo::Callback_Server_ptr p);
  static void release(Demo::Callback_Server_ptr p);
  static Demo::Callback_Server_ptr nil();
  static bool marshal(const Demo::Callback_Server_ptr p, ZOT_OutputCDR &cdr);
};
} // namespace ZOT

namespace Demo {

typedef ZOT_Objref_Var_T<Callback_Server> Callback_Server_var;

class Callback_Server : public virtual CORBA::Object {
public:
  static Callback_Server_ptr _duplicate(Callback_Server_ptr obj);
  // Nil for nil; otherwise a Callback_Server over the object's stub.
  static Callback_Server_ptr _unchecked_narrow(CORBA::Object_ptr obj);

  virtual char *call_back(Echo_ptr cb, const char *text);

  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;

  static const char *const repository_id;

protected:
  Callback_Server(ZOT_Stub *stub, CORBA::Boolean collocated = false,
                  ZOT_Abstract_ServantBase *servant = nullptr,
                  ZOT_ORB_Core *orb_core = nullptr);
  ~Callback_Server() override = default;
};

} // namespace Demo

#endif // ZOT_TEST_SUPPORT_CALLBACK_STUB_H
