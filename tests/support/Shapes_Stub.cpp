// The Shapes interface's stub code, as an IDL compiler emits it.

#include "support/Shapes_Stub.h"

#include <cstring>
#include <new>

#include "Echo_Arguments.h"
#include "zot/any_typecode/Any.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/Stub.h"
#include "zot/requests/Argument.h"
#include "zot/sequences/Sequence_CDR_T.h"
#include "zot/types/Exception_Data.h"

namespace Demo {

// The member order x, y, tag is the wire format, and the extraction below must mirror it; && makes
// the first failure end the write.
bool operator<<(ZOT_OutputCDR &cdr, const Point &p) {
  return cdr << p.x && cdr << p.y && cdr << p.tag.in();
}

bool operator>>(ZOT_InputCDR &cdr, Point &p) {
  return cdr >> p.x && cdr >> p.y && cdr >> p.tag.out();
}

ZOT_DEFINE_SEQUENCE_CDR(Points)

const char *const Rejected::repository_id = "IDL:Demo/Rejected:1.0";

// Gives an empty exception for alloc_rejected, to be filled in by the extraction operator.
Rejected::Rejected() : ZOT_User_Exception_T(repository_id, "Rejected") {}

Rejected::Rejected(CORBA::Long code_, const char *reason_, const Point &where_)
    : ZOT_User_Exception_T(repository_id, "Rejected"), code(code_),
      reason(reason_), where(where_) {}

// Not the mirror of the extraction below: reading back what this wrote means taking the id string
// off the stream first, then code, reason and where.
bool operator<<(ZOT_OutputCDR &cdr, const Rejected &e) {
  return cdr << e._rep_id() && cdr << e.code && cdr << e.reason.in() &&
         cdr << e.where;
}

bool operator>>(ZOT_InputCDR &cdr, Rejected &e) {
  return cdr >> e.code && cdr >> e.reason.out() && cdr >> e.where;
}

} // namespace Demo

namespace ZOT {

// These members are defined here and not in the header because the traits are declared there while
// Shapes is still an incomplete type.
Demo::Shapes_ptr Objref_Traits<Demo::Shapes>::duplicate(Demo::Shapes_ptr p) {
  return Demo::Shapes::_duplicate(p);
}
void Objref_Traits<Demo::Shapes>::release(Demo::Shapes_ptr p) {
  Demo::Shapes::_zot_release(p);
}
Demo::Shapes_ptr Objref_Traits<Demo::Shapes>::nil() {
  return nullptr;
}
// Nothing here dereferences p, so a nil reference is passed on as it is.
bool Objref_Traits<Demo::Shapes>::marshal(const Demo::Shapes_ptr p,
                                          ZOT_OutputCDR &cdr) {
  return CORBA::Object::marshal(p, cdr);
}

} // namespace ZOT

namespace {

// The argument objects of the interface's parameter and result types.

// Borrows the caller's value.
template <typename T> class In_Ref : public ZOT::InArgument {
public:
  // Keeps a reference, not a copy, so the value must outlive the invocation. The stubs meet this
  // by wrapping their own parameters and calling invoke() before they return.
  explicit In_Ref(const T &value) : value_(value) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override { return cdr << value_; }

private:
  const T &value_;
};

class Ret_LongLong : public ZOT::RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override { return cdr >> value_; }
  CORBA::LongLong retn() const { return value_; }

private:
  CORBA::LongLong value_ = 0;
};

// A sequence or Any result, read into one the caller will own.
template <typename Seq> class Ret_Seq : public ZOT::RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    // The _var takes the new object before anything is read, so a failed or throwing read does not
    // leak it, and a repeated call replaces the earlier object.
    Seq *const seq = new Seq;
    value_ = seq;
    return cdr >> *seq;
  }
  // The sequence, now the caller's.
  Seq *retn() { return value_._retn(); }

private:
  ZOT_Seq_Var_T<Seq> value_;
};

// Yields null instead of throwing when memory runs out.
CORBA::UserException *alloc_rejected() {
  return new (std::nothrow) Demo::Rejected;
}

// The user exceptions reject() may raise.
const ZOT::Exception_Data reject_exceptions[] = {
    {Demo::Rejected::repository_id, alloc_rejected, nullptr}};

} // namespace

namespace Demo {

const char *const Shapes::repository_id = "IDL:Demo/Shapes:1.0";

Shapes::Shapes(ZOT_Stub *stub, CORBA::Boolean collocated,
               ZOT_Abstract_ServantBase *servant, ZOT_ORB_Core *orb_core)
    : CORBA::Object(stub, collocated, servant, orb_core) {}

// Returns the same pointer with one more reference, or nil for nil; pair each non-nil result with
// a release.
Shapes_ptr Shapes::_duplicate(Shapes_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

void Shapes::_zot_release(Shapes_ptr obj) {
  CORBA::release(obj);
}

Shapes_ptr Shapes::_unchecked_narrow(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj))
    return nullptr;
  // An object that is already a Shapes is shared, not wrapped again. The cast has to be dynamic
  // because CORBA::Object is a virtual base, from which static_cast cannot go down.
  if (Shapes_ptr shapes = dynamic_cast<Shapes_ptr>(obj))
    return _duplicate(shapes);
  ZOT_Stub *const stub = obj->_stubobj();
  // Without a stub there is nothing to send calls through, so the result is nil.
  if (stub == nullptr)
    return nullptr;
  // The new reference gets a count of its own on the stub, so obj and it can be released in either
  // order.
  stub->_incr_refcnt();
  return new Shapes(stub, obj->_is_collocated(), obj->_servant(),
                    stub->orb_core());
}

// Two ids are answered here, others by the base class. As _unchecked_narrow asks nobody, a
// reference it made says true to Demo/Shapes even if the server's object is something else.
CORBA::Boolean Shapes::_is_a(const char *type_id) {
  if (std::strcmp(type_id, repository_id) == 0 ||
      std::strcmp(type_id, "IDL:omg.org/CORBA/Object:1.0") == 0)
    return true;
  return CORBA::Object::_is_a(type_id);
}

const char *Shapes::_interface_repository_id() const {
  return repository_id;
}

CORBA::Boolean Shapes::marshal(ZOT_OutputCDR &cdr) {
  return CORBA::Object::marshal(this, cdr);
}

// The pattern of all the operations: args[0] is the result's slot, even for void, and the in
// arguments follow in the order the skeleton reads them. The count includes that slot, here 1 + 1
// = 2, and 11 is the length of "echo_points"; both are written by hand and must change with the
// call.
Points *Shapes::echo_points(const Points &p) {
  Ret_Seq<Points> ret;
  In_Ref<Points> in_p(p);
  ZOT::Argument *args[] = {&ret, &in_p};
  ZOT::Invocation_Adapter adapter(this, args, 2, "echo_points", 11,
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
  // Reached only if invoke() did not throw; otherwise ret cleans up whatever it holds.
  return ret.retn();
}

CORBA::LongLong Shapes::last_of(const Points &p, CORBA::LongLong v) {
  Ret_LongLong ret;
  In_Ref<Points> in_p(p);
  In_Ref<CORBA::LongLong> in_v(v);
  ZOT::Argument *args[] = {&ret, &in_p, &in_v};
  // Three entries: the result, p and v. The name "last_of" has 7 characters.
  ZOT::Invocation_Adapter adapter(this, args, 3, "last_of", 7,
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

CORBA::LongLong Shapes::echo_longlong(CORBA::LongLong v) {
  Ret_LongLong ret;
  In_Ref<CORBA::LongLong> in_v(v);
  ZOT::Argument *args[] = {&ret, &in_v};
  ZOT::Invocation_Adapter adapter(this, args, 2, "echo_longlong", 13,
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

void Shapes::reject(CORBA::Long code, const char *reason, const Point &where) {
  ZOT::Void_Return_Argument ret;
  Demo_Args::In_Long in_code(code);
  Demo_Args::In_String in_reason(reason);
  In_Ref<Point> in_where(where);
  ZOT::Argument *args[] = {&ret, &in_code, &in_reason, &in_where};
  ZOT::Invocation_Adapter adapter(this, args, 4, "reject", 6,
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  // The table lets a reply that carries Rejected's id be raised as Demo::Rejected. The 1 is its
  // number of entries, and operations without user exceptions pass nullptr and 0.
  adapter.invoke(reject_exceptions, 1);
}

void Shapes::shutdown() {
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *args[] = {&ret};
  // Two-way and synchronous although nothing comes back, so the caller waits for the reply the
  // skeleton starts after the servant's shutdown() has returned.
  ZOT::Invocation_Adapter adapter(
      this, args, 1, "shutdown", 8, ZOT::ZOT_CO_THRU_POA_STRATEGY,
      ZOT::ZOT_TWOWAY_INVOCATION, ZOT::ZOT_SYNCHRONOUS_INVOCATION, false);
  adapter.invoke(nullptr, 0);
}

// The returned sequence is a new one the caller must free, as with echo_points; it shares no
// memory with `data`.
Octets *Shapes::echo_octets(const Octets &data) {
  Ret_Seq<Octets> ret;
  In_Ref<Octets> in_data(data);
  ZOT::Argument *args[] = {&ret, &in_data};
  ZOT::Invocation_Adapter adapter(this, args, 2, "echo_octets", 11,
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

CORBA::Any *Shapes::echo_any(const CORBA::Any &a) {
  // Ret_Seq serves for an Any too, since it needs only a default constructor, an extraction
  // operator and a _var that deletes.
  Ret_Seq<CORBA::Any> ret;
  In_Ref<CORBA::Any> in_a(a);
  ZOT::Argument *args[] = {&ret, &in_a};
  ZOT::Invocation_Adapter adapter(this, args, 2, "echo_any", 8,
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

} // namespace Demo
