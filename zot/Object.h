#ifndef ZOT_OBJECT_H
#define ZOT_OBJECT_H

// The base of every object reference, reference counted. A local object
// lives in this process only; a reference read from a stream may hold just
// its IOR until it is first used (it is then "not evaluated").
//
// Built so far: reference counting, local objects, references that hold
// an IOR or a stub, their CDR form and the nil test. The operations that
// ask a remote object arrive with the invocation path.

#include <atomic>

#include "zot/CORBA_Fwd.h"
#include "zot/Objref_Traits_T.h"

namespace IOP {
struct IOR;
}

namespace CORBA {

class Object {
public:
  virtual ~Object();

  // A reference that only holds `ior` (taken over) for `orb_core`.
  Object(IOP::IOR *ior, ZOT_ORB_Core *orb_core);
  // A reference made from `stub`, whose reference it takes over (and
  // drops when it goes); collocated calls go to `servant`.
  explicit Object(ZOT_Stub *stub, Boolean collocated = false,
                  ZOT_Abstract_ServantBase *servant = nullptr,
                  ZOT_ORB_Core *orb_core = nullptr);

  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  // One more reference; nil stays nil.
  static Object_ptr _duplicate(Object_ptr obj);
  static Object_ptr _nil() { return nullptr; }

  // Asks the reference's stub; without one (local objects, references not
  // yet evaluated) CORBA::NO_IMPLEMENT.
  virtual Boolean _is_a(const char *logical_type_id);
  virtual const char *_interface_repository_id() const;

  virtual void _add_ref();
  // Deletes the object with its last reference.
  virtual void _remove_ref();
  virtual ULong _refcount_value() const;

  virtual ZOT_Abstract_ServantBase *_servant() const;
  virtual Boolean _is_collocated() const;
  virtual Boolean _is_local() const;
  virtual ZOT_Stub *_stubobj() const;

  // Writes the reference: the held IOR while not evaluated; false for a
  // local object, which cannot travel.
  virtual Boolean marshal(ZOT_OutputCDR &cdr);
  virtual bool can_convert_to_ior() const;
  // No other string form exists: null.
  virtual char *convert_to_ior(bool use_omg_ior_format,
                               const char *ior_prefix) const;

  // A null reference is the nil IOR (an empty type id, no profiles).
  static Boolean marshal(const Object_ptr x, ZOT_OutputCDR &cdr);
  // The nil test of a non-null reference: one that holds an IOR without
  // profiles is nil.
  static Boolean is_nil_i(Object_ptr obj);
  static void _zot_any_destructor(void *x);

  Boolean is_evaluated() const {
    return is_evaluated_.load(std::memory_order_acquire);
  }
  // The IOR of a reference not evaluated yet, or null.
  const IOP::IOR *ior() const { return ior_; }
  // Hands the held IOR to the caller, leaving the reference without it.
  IOP::IOR *steal_ior();
  ZOT_ORB_Core *orb_core() const { return orb_core_; }

protected:
  // A local object: one reference, evaluated, no IOR, no ORB core.
  Object();

private:
  std::atomic<ULong> refcount_{1};
  const bool is_local_;
  std::atomic<bool> is_evaluated_;
  IOP::IOR *ior_ = nullptr;
  ZOT_ORB_Core *orb_core_ = nullptr;
  ZOT_Stub *protocol_proxy_ = nullptr;
  const bool is_collocated_ = false;
  ZOT_Abstract_ServantBase *servant_ = nullptr;
};

Boolean is_nil(Object_ptr obj);
// Drops one reference; nil is ignored.
void release(Object_ptr obj);

// The reference's CDR form.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const Object *x);
// A nil IOR gives null. Otherwise, until profiles can be decoded here, the
// reference holds the IOR it was given (with the stream's ORB core).
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, Object_ptr &x);

} // namespace CORBA

namespace ZOT {

template <> struct Objref_Traits<CORBA::Object> {
  static CORBA::Object_ptr duplicate(CORBA::Object_ptr p) {
    return CORBA::Object::_duplicate(p);
  }
  static void release(CORBA::Object_ptr p) { CORBA::release(p); }
  static CORBA::Object_ptr nil() { return nullptr; }
  static bool marshal(const CORBA::Object_ptr p, ZOT_OutputCDR &cdr) {
    return CORBA::Object::marshal(p, cdr);
  }
};

} // namespace ZOT

#include "zot/Objref_VarOut_T.h"

namespace CORBA {
typedef ZOT_Objref_Var_T<Object> Object_var;
typedef ZOT_Objref_Out_T<Object> Object_out;
} // namespace CORBA

#endif // ZOT_OBJECT_H
