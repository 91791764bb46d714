#ifndef ZOT_TEST_SUPPORT_WIDE_STUB_H
#define ZOT_TEST_SUPPORT_WIDE_STUB_H

// The client side of
//
//   module Demo {
//     typedef sequence<wchar> WChars;
//     interface Wide {
//       wstring echo_wstring(in wstring s);
//       WChars echo_wchars(in WChars s);
//       void shutdown();
//     };
//   };
//
// (tests/interop/idl/Wide.idl) written as an IDL compiler emits it: the
// sequence type with its CDR operators, and a reference class whose
// operations describe the call to the invocation adapter.

#include "zot/policies/Object.h"
#include "zot/sequences/Seq_VarOut_T.h"
#include "zot/sequences/Sequence_Definition.h"
#include "zot/sequences/Unbounded_Value_Sequence_T.h"

namespace Demo {

ZOT_DECLARE_SEQUENCE(WChars, ZOT::unbounded_value_sequence<CORBA::WChar>)
typedef ZOT_Seq_Var_T<WChars> WChars_var;

class Wide;
typedef Wide *Wide_ptr;

} // namespace Demo

namespace ZOT {
template <> struct Objref_Traits<Demo::Wide> {
  static Demo::Wide_ptr duplicate(Demo::Wide_ptr p);
  static void release(Demo::Wide_ptr p);
  static Demo::Wide_ptr nil();
  static bool marshal(const Demo::Wide_ptr p, ZOT_OutputCDR &cdr);
};
} // namespace ZOT

namespace Demo {

typedef ZOT_Objref_Var_T<Wide> Wide_var;

class Wide : public virtual CORBA::Object {
public:
  static Wide_ptr _duplicate(Wide_ptr obj);
  static void _zot_release(Wide_ptr obj);
  // Nil for nil; otherwise a Wide over the object's stub, unasked.
  static Wide_ptr _unchecked_narrow(CORBA::Object_ptr obj);
  static Wide_ptr _nil() { return nullptr; }

  virtual CORBA::WChar *echo_wstring(const CORBA::WChar *s);
  virtual WChars *echo_wchars(const WChars &s);
  virtual void shutdown();

  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override;

  static const char *const repository_id;

protected:
  Wide(ZOT_Stub *stub, CORBA::Boolean collocated = false,
       ZOT_Abstract_ServantBase *servant = nullptr,
       ZOT_ORB_Core *orb_core = nullptr);
  ~Wide() override = default;
};

} // namespace Demo

#endif // ZOT_TEST_SUPPORT_WIDE_STUB_H
