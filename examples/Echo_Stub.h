#ifndef ZOT_EXAMPLES_ECHO_STUB_H
#define ZOT_EXAMPLES_ECHO_STUB_H

// The client side of the Echo interface (Echo.idl), written as an IDL
// compiler emits it: a reference class whose operations describe each call
// to the invocation adapter, which sends it (or hands it to a servant in
// the same process) and reads the reply into the argument objects.

#include "zot/policies/Object.h"

namespace Demo {

class Echo;
typedef Echo *Echo_ptr;

} // namespace Demo

// What the reference templates (_var, _out) need to know of the class.
namespace ZOT {
template <> struct Objref_Traits<Demo::Echo> {
  static Demo::Echo_ptr duplicate(Demo::Echo_ptr p);
  static void release(Demo::Echo_ptr p);
  static Demo::Echo_ptr nil();
  static bool marshal(const Demo::Echo_ptr p, ZOT_OutputCDR &cdr);
};
} // namespace ZOT

namespace Demo {

typedef ZOT_Objref_Var_T<Echo> Echo_var;
typedef ZOT_Objref_Out_T<Echo> Echo_out;

class Echo : public virtual CORBA::Object {
public:
  static Echo_ptr _duplicate(Echo_ptr obj);
  static void _zot_release(Echo_ptr obj);
  // Nil for nil, or when the object says it is no Echo (a remote "_is_a").
  static Echo_ptr _narrow(CORBA::Object_ptr obj);
  // Nil for nil; otherwise an Echo over the object's stub, unasked.
  static Echo_ptr _unchecked_narrow(CORBA::Object_ptr obj);
  static Echo_ptr _nil() { return nullptr; }

  virtual char *echo_string(const char *s);
  virtual CORBA::Long add(CORBA::Long a, CORBA::Long b);
  virtual void ping();
  virtual void shutdown();

  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override;

  static const char *const repository_id;

protected:
  Echo(ZOT_Stub *stub, CORBA::Boolean collocated = false,
       ZOT_Abstract_ServantBase *servant = nullptr,
       ZOT_ORB_Core *orb_core = nullptr);
  ~Echo() override = default;
};

} // namespace Demo

#endif // ZOT_EXAMPLES_ECHO_STUB_H
