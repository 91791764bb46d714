/*
 * Gives policy references their narrowing, stream forms and default answers on top of Object.
 * Narrowing makes a separate Policy proxy for a remote reference, moving its IOR or sharing its
 * stub, while a local object is only cast and counted. The type, copy and destroy operations are
 * passed on as invocations.
 */
#include "zot/policies/Policy.h"

#include <cerrno>
#include <new>

#include "zot/cdr/Enum_CDR_T.h"
#include "zot/policies/Local_Interface_T.h"
#include "zot/policies/Stub_Slots.h"
#include "zot/sequences/Sequence_CDR_T.h"
#include "zot/standard/IOP.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace CORBA {

Policy::Policy(IOP::IOR *ior, ZOT_ORB_Core *orb_core) : Object(ior, orb_core) {}

Policy::Policy(ZOT_Stub *stub, Boolean collocated,
               ZOT_Abstract_ServantBase *servant)
    : Object(stub, collocated, servant) {}

Policy::~Policy() = default;

Policy_ptr Policy::_duplicate(Policy_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

// An exception from _is_a() reaches the caller, whereas _unchecked_narrow() turns CORBA exceptions
// from its remote branch into null.
Policy_ptr Policy::_narrow(Object_ptr obj) {
  if (CORBA::is_nil(obj) || !obj->_is_a(ZOT_CORBA_PREFIX "Policy:1.0"))
    return nullptr;
  return _unchecked_narrow(obj);
}

Policy_ptr Policy::_unchecked_narrow(Object_ptr obj) {
  if (obj == nullptr)
    return nullptr;
  // A local object has no IOR or stub to build a proxy from. The cast gives null if it is not a
  // Policy, and _duplicate() passes that on.
  if (obj->_is_local())
    return _duplicate(dynamic_cast<Policy_ptr>(obj));
  try {
    if (!obj->is_evaluated()) {
      // The memory comes first, so that the IOR moves only when the proxy
      // can take it.
      void *const memory = ::operator new(sizeof(Policy), std::nothrow);
      if (memory == nullptr) {
        errno = ENOMEM;
        return nullptr;
      }
      // The IOR now belongs to the new proxy, and `obj` is left without one.
      return new (memory) Policy(obj->steal_ior(), obj->orb_core());
    }
    ZOT_Stub *const stub = obj->_stubobj();
    if (stub == nullptr)
      return nullptr; // nothing to narrow
    void *const memory = ::operator new(sizeof(Policy), std::nothrow);
    if (memory == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    // The constructor takes over one stub reference and the destructor releases it. Without this
    // extra one, `obj` and the proxy would both release the same reference.
    ZOT::add_stub_ref(*stub);
    return new (memory) Policy(stub, obj->_is_collocated(), obj->_servant());
  } catch (const CORBA::Exception &) {
    return nullptr;
  }
}

void Policy::_zot_release(Policy_ptr obj) {
  if (obj != nullptr)
    obj->_remove_ref();
}

void Policy::_zot_any_destructor(void *x) {
  _zot_release(static_cast<Policy_ptr>(x));
}

// The three operations of a policy object elsewhere (or of a servant in
// this process) are invocations on it, made by the stubs' folder.
PolicyType Policy::policy_type() {
  return ZOT::invoke_policy_type(*this);
}

Policy_ptr Policy::copy() {
  return ZOT::invoke_policy_copy(*this);
}

void Policy::destroy() {
  ZOT::invoke_policy_destroy(*this);
}

Boolean Policy::_is_a(const char *logical_type_id) {
  if (ZOT::is_one_of(logical_type_id, {ZOT_CORBA_PREFIX "Policy:1.0",
                                       ZOT_CORBA_PREFIX "Object:1.0"}))
    return true;
  return Object::_is_a(logical_type_id);
}

const char *Policy::_interface_repository_id() const {
  return ZOT_CORBA_PREFIX "Policy:1.0";
}

// By default a policy cannot be exposed in an IOR: this false makes make_policies_component() fail
// as a whole, while false from _zot_decode() makes read_policies_component() skip just that
// policy.
Boolean Policy::_zot_encode(ZOT_OutputCDR &) {
  return false;
}

Boolean Policy::_zot_decode(ZOT_InputCDR &) {
  return false;
}

ZOT_Cached_Policy_Type Policy::_zot_cached_type() const {
  return ZOT_CACHED_POLICY_UNCACHED;
}

ZOT_Policy_Scope Policy::_zot_scope() const {
  return ZOT_POLICY_DEFAULT_SCOPE;
}

bool operator<<(ZOT_OutputCDR &strm, const Policy *x) {
  return ZOT::Objref_Traits<Policy>::marshal(x, strm);
}

bool operator>>(ZOT_InputCDR &strm, Policy_ptr &x) {
  Object_ptr obj = nullptr;
  if (!(strm >> obj))
    return false;
  x = Policy::_unchecked_narrow(obj);
  // The narrowed policy holds its own reference or is null, so the one just read is dropped here.
  // For a nil reference both calls pass null through.
  CORBA::release(obj);
  return true;
}

bool operator<<(ZOT_OutputCDR &strm, SetOverrideType x) {
  return ZOT::write_enum(strm, x);
}

bool operator>>(ZOT_InputCDR &strm, SetOverrideType &x) {
  return ZOT::read_enum(strm, x);
}

ZOT_DEFINE_SEQUENCE_CDR(PolicyList)
ZOT_DEFINE_SEQUENCE_CDR(PolicyTypeSeq)

} // namespace CORBA
