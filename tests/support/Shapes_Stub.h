#ifndef ZOT_TEST_SUPPORT_SHAPES_STUB_H
#define ZOT_TEST_SUPPORT_SHAPES_STUB_H

// The client side of the Shapes interface (tests/interop/idl/Shapes.idl)
// written as an IDL compiler emits it: the struct, its sequence and the
// user exception with their CDR operators, and a reference class whose
// operations describe the call to the invocation adapter.

#include "zot/cdr/User_Exception_T.h"
#include "zot/policies/Object.h"
#include "zot/sequences/Basic_Sequences.h"
#include "zot/sequences/Seq_VarOut_T.h"
#include "zot/sequences/Sequence_Definition.h"
#include "zot/sequences/Unbounded_Value_Sequence_T.h"
#include "zot/types/String_Manager_T.h"

namespace CORBA {
class Any;
}

namespace Demo {

struct Point {
  CORBA::Long x = 0;
  CORBA::Double y = 0;
  ZOT::String_Manager tag;
};
[[nodiscard]] bool operator<<(ZOT_OutputCDR &cdr, const Point &p);
[[nodiscard]] bool operator>>(ZOT_InputCDR &cdr, Point &p);

ZOT_DECLARE_SEQUENCE(Points, ZOT::unbounded_value_sequence<Point>)
typedef ZOT_Seq_Var_T<Points> Points_var;

// sequence<octet> is CORBA::OctetSeq on the wire and in memory.
typedef CORBA::OctetSeq Octets;
typedef ZOT_Seq_Var_T<Octets> Octets_var;

class Rejected : public ZOT_User_Exception_T<Rejected> {
public:
  Rejected();
  Rejected(CORBA::Long code_, const char *reason_, const Point &where_);

  CORBA::Long code = 0;
  ZOT::String_Manager reason;
  Point where;

  static const char *const repository_id;
};
// The repository id, then the members.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &cdr, const Rejected &e);
// The members (the repository id is read by whoever chose the type).
[[nodiscard]] bool operator>>(ZOT_InputCDR &cdr, Rejected &e);

class Shapes;
typedef Shapes *Shapes_ptr;

} // namespace Demo

namespace ZOT {
template <> struct Objref_Traits<Demo::Shapes> {
  static Demo::Shapes_ptr duplicate(Demo::Shapes_ptr p);
  static void release(Demo::Shapes_ptr p);
  static Demo::Shapes_ptr nil();
  static bool marshal(const Demo::Shapes_ptr p, ZOT_OutputCDR &cdr);
};
} // namespace ZOT

namespace Demo {

typedef ZOT_Objref_Var_T<Shapes> Shapes_var;

class Shapes : public virtual CORBA::Object {
public:
  static Shapes_ptr _duplicate(Shapes_ptr obj);
  static void _zot_release(Shapes_ptr obj);
  // Nil for nil; otherwise a Shapes over the object's stub, unasked.
  static Shapes_ptr _unchecked_narrow(CORBA::Object_ptr obj);
  static Shapes_ptr _nil() { return nullptr; }

  virtual Points *echo_points(const Points &p);
  virtual CORBA::LongLong last_of(const Points &p, CORBA::LongLong v);
  virtual CORBA::LongLong echo_longlong(CORBA::LongLong v);
  virtual void reject(CORBA::Long code, const char *reason, const Point &where);
  virtual void shutdown();
  virtual Octets *echo_octets(const Octets &data);
  virtual CORBA::Any *echo_any(const CORBA::Any &a);

  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override;

  static const char *const repository_id;

protected:
  Shapes(ZOT_Stub *stub, CORBA::Boolean collocated = false,
         ZOT_Abstract_ServantBase *servant = nullptr,
         ZOT_ORB_Core *orb_core = nullptr);
  ~Shapes() override = default;
};

} // namespace Demo

#endif // ZOT_TEST_SUPPORT_SHAPES_STUB_H
