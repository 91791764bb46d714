#ifndef ZOT_TEST_SUPPORT_ECHO_STUB_H
#define ZOT_TEST_SUPPORT_ECHO_STUB_H

// The client side of
//
//   module Demo { interface Echo {
//     string echo_string(in string s);
//     long add(in long a, in long b);
//     oneway void ping();
//     void shutdown();
//   }; };
//
// (tests/interop/idl/Echo.idl) written as an IDL compiler emits it: a
// reference class whose operations describe the call to the invocation
// adapter.

#include "zot/policies/Object.h"

namespace Demo {

class Echo;
typedef Echo *Echo_ptr;

} // namespace Demo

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
  // Nil for nil or when the object is not an Echo (asked remotely).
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
  Echo(IOP::IOR *ior, ZOT_ORB_Core *orb_core);
  ~Echo() override = default;
};

} // namespace Demo

#endif // ZOT_TEST_SUPPORT_ECHO_STUB_H
