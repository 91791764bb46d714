#ifndef ZOT_OBJECT_H
#define ZOT_OBJECT_H

// The base of every object reference, reference counted. A remote
// reference owns a stub that knows its profiles; a local object has none.
// A reference read from a stream under "-ORBResourceUsage lazy" holds only
// its IOR until an operation first needs the stub ("evaluation"); by
// default it is decoded at once.
//
// Evaluation runs once, under the object lock; the evaluated flag is
// stored with release after the stub and read with acquire, so a thread
// that sees it also sees the stub. A failed evaluation leaves the
// reference unevaluated and is tried again by the next operation.

#include <atomic>

#include "qel/Thread_Mutex.h"
#include "zot/types/CORBA_Fwd.h"
#include "zot/types/Objref_Traits_T.h"
#include "zot/standard/Policy_Types.h"

class ZOT_Profile;
template <typename SEQ> class ZOT_Seq_Out_T;

namespace IOP {
struct IOR;
}

namespace ZOT {
class Object_Proxy_Broker;
class ObjectKey;
} // namespace ZOT

namespace CORBA {

class ORB;
typedef ORB *ORB_ptr;
class Policy;
typedef Policy *Policy_ptr;
class PolicyList;
class PolicyTypeSeq;
class Context;
typedef Context *Context_ptr;
class ContextList;
typedef ContextList *ContextList_ptr;
class NVList;
typedef NVList *NVList_ptr;
class NamedValue;
typedef NamedValue *NamedValue_ptr;
class ExceptionList;
typedef ExceptionList *ExceptionList_ptr;
class Request;
typedef Request *Request_ptr;

class Object {
public:
  virtual ~Object();

  // A reference that only holds `ior` (taken over) for `orb_core`.
  Object(IOP::IOR *ior, ZOT_ORB_Core *orb_core);
  // A reference made from `stub`, whose reference it takes over (and
  // drops when it goes). The stub is told the collocated flag and the
  // servant; a null ORB core is the stub's.
  explicit Object(ZOT_Stub *stub, Boolean collocated = false,
                  ZOT_Abstract_ServantBase *servant = nullptr,
                  ZOT_ORB_Core *orb_core = nullptr);

  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  // One more reference; nil stays nil.
  static Object_ptr _duplicate(Object_ptr obj);
  static Object_ptr _nil() { return nullptr; }

  // The reference's own type id answers without a request; otherwise the
  // broker asks. Without a stub: CORBA::NO_IMPLEMENT.
  virtual Boolean _is_a(const char *logical_type_id);
  virtual const char *_interface_repository_id() const;
  // The stub's hash, else the object's address, modulo `maximum` (0 for a
  // maximum of 0).
  virtual ULong _hash(ULong maximum);
  // Null: false; this same object: true; else the stubs compare their
  // profiles in use.
  virtual Boolean _is_equivalent(Object_ptr other_object);
  // The broker's answer; CORBA::OBJECT_NOT_EXIST from it means true.
  virtual Boolean _non_existent();
  // The interface definition as a reference (the caller's).
  virtual Object_ptr _get_interface();
  virtual Object_ptr _get_component();
  // A new string (the caller's).
  virtual char *_repository_id();
  // Through the dynamic-invocation adapter service; CORBA::NO_IMPLEMENT
  // without a stub, with a context, or without the service.
  virtual void _create_request(Context_ptr ctx, const char *operation,
                               NVList_ptr arg_list, NamedValue_ptr result,
                               Request_ptr &request, ULong req_flags);
  virtual void _create_request(Context_ptr ctx, const char *operation,
                               NVList_ptr arg_list, NamedValue_ptr result,
                               ExceptionList_ptr exclist,
                               ContextList_ptr ctxtlist, Request_ptr &request,
                               ULong req_flags);
  virtual Request_ptr _request(const char *operation);
  // A new reference to the ORB; CORBA::NO_IMPLEMENT when none is known.
  virtual ORB_ptr _get_orb();

  virtual void _add_ref();
  // Deletes the object with its last reference.
  virtual void _remove_ref();
  virtual ULong _refcount_value() const;

  virtual ZOT_Abstract_ServantBase *_servant() const;
  virtual Boolean _is_collocated() const;
  virtual Boolean _is_local() const;
  // A new copy of the key of the profile in use (the caller's);
  // CORBA::INTERNAL when there is none.
  virtual ZOT::ObjectKey *_key();
  // The stub without evaluating (null while unevaluated).
  virtual ZOT_Stub *_stubobj() const;
  // The stub after evaluating.
  virtual ZOT_Stub *_stubobj();
  // Replaces the stub's broker (a stub is required).
  virtual void _proxy_broker(ZOT::Object_Proxy_Broker *broker);

  // Writes the reference: the held IOR while not evaluated, else through
  // the stub; false for a local object, which cannot travel.
  virtual Boolean marshal(ZOT_OutputCDR &cdr);
  virtual bool can_convert_to_ior() const;
  // No other string form exists: null.
  virtual char *convert_to_ior(bool use_omg_ior_format,
                               const char *ior_prefix) const;

  // Policies through the stub; CORBA::NO_IMPLEMENT without one.
  Policy_ptr _get_policy(PolicyType type);
  Policy_ptr _get_cached_policy(ZOT_Cached_Policy_Type type);
  // A new reference (the caller's) carrying the overrides; this one is
  // unchanged.
  Object_ptr _set_policy_overrides(const PolicyList &policies,
                                   SetOverrideType set_add);
  PolicyList *_get_policy_overrides(const PolicyTypeSeq &types);
  // Whether the object can be reached now: a collocated reference asks its
  // servant; any other asks the server with a locate request, leaving the
  // connection cached. False with the inconsistent policies (the caller's)
  // when the reference's policies rule every profile out; the reasons the
  // object cannot be reached are raised.
  Boolean _validate_connection(ZOT_Seq_Out_T<PolicyList> inconsistent_policies);

  // The stub's broker, or the remote broker without a stub.
  ZOT::Object_Proxy_Broker *proxy_broker() const;

  // A null reference is the nil IOR (an empty type id, no profiles).
  static Boolean marshal(const Object_ptr x, ZOT_OutputCDR &cdr);
  // The nil test of a non-null reference: one that holds an IOR without
  // profiles is nil; otherwise the fault-tolerance callbacks decide, if
  // any.
  static Boolean is_nil_i(Object_ptr obj);
  static void _zot_any_destructor(void *x);

  // Evaluates a reference that holds an IOR (object lock held): reads its
  // profiles, makes the stub, lets the ORB core settle collocation.
  void zot_object_initialize();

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
  // Runs the evaluation when needed; false when the object lock fails.
  bool evaluate();
  // The stub after evaluation; CORBA::NO_IMPLEMENT (with the log line
  // naming `what`) without one.
  ZOT_Stub *stub_for(const char *what);
  // The broker after evaluation (the remote one without a stub).
  ZOT::Object_Proxy_Broker *proxy_broker_evaluated();

  std::atomic<ULong> refcount_{1};
  const bool is_local_;
  std::atomic<bool> is_evaluated_;
  IOP::IOR *ior_ = nullptr;
  ZOT_ORB_Core *orb_core_ = nullptr;
  ZOT_Stub *protocol_proxy_ = nullptr;
  QEL_Thread_Mutex object_init_lock_;
};

Boolean is_nil(Object_ptr obj);
// Drops one reference; nil is ignored.
void release(Object_ptr obj);

// The reference's CDR form.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const Object *x);
// Eager (the default): the profiles are read at once through the ORB
// core's connector registry and the reference is made by the ORB core; a nil
// IOR gives null. Lazy: the reference keeps the IOR. False when the IOR
// cannot be read or not every profile can.
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, Object_ptr &x);

} // namespace CORBA

namespace ZOT {

// Reads one tagged profile (tag, then its encapsulation) for `orb_core`:
// a new profile (the caller's reference), or null when it cannot be read.
typedef ZOT_Profile *(*Tagged_Profile_Reader)(ZOT_ORB_Core *orb_core,
                                              ZOT_InputCDR &cdr);
// The reader references use, process-wide. The connector registry installs
// its own when the library loads (the reading ORB's connectors, which know
// the tags of the loaded protocols and keep any other profile as
// received); a test may put another in its place for a while. Without one
// no profile can be read.
void tagged_profile_reader(Tagged_Profile_Reader reader);
Tagged_Profile_Reader tagged_profile_reader();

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

#include "zot/types/Objref_VarOut_T.h"

namespace CORBA {
typedef ZOT_Objref_Var_T<Object> Object_var;
typedef ZOT_Objref_Out_T<Object> Object_out;
} // namespace CORBA

#endif // ZOT_OBJECT_H
