/*
 * Carries object references through three states: holding an IOR, holding a stub, or local with
 * neither. Operations that need the stub first call evaluate(), which under the object lock turns
 * the IOR into a stub through zot_object_initialize(); they then test protocol_proxy_ or go
 * through the proxy broker. The const queries and marshal() do not evaluate and answer from what
 * is held. The stream operators near the end read a reference either as a bare IOR or at once
 * through the ORB core.
 */
#include "zot/policies/Object.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "qel/Guard_T.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/policies/Dynamic_Adapter.h"
#include "zot/policies/Object_Proxy_Broker.h"
#include "zot/policies/Object_Slots.h"
#include "zot/policies/Policy.h"
#include "zot/policies/Stub_Slots.h"
#include "zot/standard/IOP.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/Debug.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

std::atomic<ZOT::Tagged_Profile_Reader> installed_reader{nullptr};

// The stream's ORB core, else the default one (with a warning).
ZOT_ORB_Core *core_or_default(ZOT_ORB_Core *core, const char *warning) {
  if (core != nullptr)
    return core;
  ZOTLIB_TRACE(0, LM_WARNING, "%C", warning);
  return ZOT::default_orb_core();
}

const char default_core_warning[] =
    "ZOT (%P|%t) - Object::zot_object_initialize WARNING: extracting object "
    "from default ORB_Core\n";

} // namespace

namespace ZOT {

void tagged_profile_reader(Tagged_Profile_Reader reader) {
  installed_reader.store(reader, std::memory_order_release);
}

Tagged_Profile_Reader tagged_profile_reader() {
  return installed_reader.load(std::memory_order_acquire);
}

} // namespace ZOT

namespace CORBA {

Object::Object() : is_local_(true), is_evaluated_(true) {}

Object::Object(IOP::IOR *ior, ZOT_ORB_Core *orb_core)
    : is_local_(false), is_evaluated_(false), ior_(ior), orb_core_(orb_core) {}

// `stub` must not be null, as it is dereferenced here. The core comes from the parameter because
// orb_core_ is declared before protocol_proxy_ and so is initialized first.
Object::Object(ZOT_Stub *stub, Boolean collocated,
               ZOT_Abstract_ServantBase *servant, ZOT_ORB_Core *orb_core)
    : is_local_(false), is_evaluated_(true),
      orb_core_(orb_core != nullptr ? orb_core : ZOT::stub_orb_core(*stub)),
      protocol_proxy_(stub) {
  ZOT::set_stub_collocated(*stub, collocated);
  ZOT::set_stub_servant(*stub, servant);
}

Object::~Object() {
  delete ior_;
  if (protocol_proxy_ != nullptr)
    ZOT::release_stub(*protocol_proxy_);
}

Object_ptr Object::_duplicate(Object_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

// True means only that the lock was obtained or not needed, not that a stub exists:
// zot_object_initialize() may have given up, and a local object has no stub. Callers therefore
// look at protocol_proxy_ afterwards.
bool Object::evaluate() {
  if (is_evaluated())
    return true;
  QEL_Guard<QEL_Thread_Mutex> guard(object_init_lock_);
  if (!guard.locked())
    return false;
  // Asked again because another thread may have finished the evaluation while this one waited for
  // the lock.
  if (!is_evaluated())
    zot_object_initialize();
  return true;
}

ZOT_Stub *Object::stub_for(const char *what) {
  evaluate();
  if (protocol_proxy_ == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) - No protocol proxy %C\n", what);
    throw NO_IMPLEMENT(0, COMPLETED_NO);
  }
  return protocol_proxy_;
}

void Object::zot_object_initialize() {
  if (ior_ == nullptr || ior_->profiles.length() == 0)
    return;
  orb_core_ = core_or_default(orb_core_, default_core_warning);
  if (orb_core_ == nullptr)
    return;
  ZOT_Stub *const stub = ZOT::stub_of_ior(*orb_core_, *ior_, *this);
  // Nothing usable: the reference stays unevaluated, and is tried again.
  if (stub == nullptr)
    return;
  protocol_proxy_ = stub;
  // The stub has to be stored before the flag, since a thread that reads true skips the lock and
  // uses protocol_proxy_ at once. The IOR goes only after success, as a failed attempt leaves it
  // for the next one.
  is_evaluated_.store(true, std::memory_order_release);
  delete ior_;
  ior_ = nullptr;
}

Boolean Object::_is_a(const char *logical_type_id) {
  evaluate();
  if (protocol_proxy_ == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) - No protocol proxy for %C\n",
                 logical_type_id);
    throw NO_IMPLEMENT(0, COMPLETED_NO);
  }
  // An equal id settles the question locally. A different one does not mean no, because the object
  // may support further interfaces, so the broker is asked.
  const char *const own = ZOT::stub_type_id(*protocol_proxy_);
  if (own != nullptr && logical_type_id != nullptr &&
      std::strcmp(own, logical_type_id) == 0)
    return true;
  return ZOT::proxy_broker_of(protocol_proxy_)->_is_a(this, logical_type_id);
}

const char *Object::_interface_repository_id() const {
  return ZOT_CORBA_PREFIX "Object:1.0";
}

ULong Object::_hash(ULong maximum) {
  // A maximum of 0 would divide by zero.
  if (maximum == 0)
    return 0;
  evaluate();
  if (protocol_proxy_ != nullptr)
    return ZOT::stub_hash(*protocol_proxy_, maximum);
  // Reached without a stub, for instance by a local object. Only the low 32 bits of the address
  // count: if they are 1000 and `maximum` is 64, the result is 40.
  return static_cast<ULong>(reinterpret_cast<uintptr_t>(this)) % maximum;
}

Boolean Object::_is_equivalent(Object_ptr other_object) {
  if (other_object == nullptr)
    return false;
  if (other_object == this)
    return true;
  evaluate();
  return protocol_proxy_ != nullptr &&
         ZOT::stub_is_equivalent(*protocol_proxy_, other_object);
}

Boolean Object::_non_existent() {
  // Just OBJECT_NOT_EXIST becomes an answer. Any other exception goes on to the caller, as it does
  // not tell whether the object exists.
  try {
    return proxy_broker_evaluated()->_non_existent(this);
  } catch (const OBJECT_NOT_EXIST &) {
    return true;
  }
}

Object_ptr Object::_get_interface() {
  return proxy_broker_evaluated()->_get_interface(this);
}

Object_ptr Object::_get_component() {
  return proxy_broker_evaluated()->_get_component(this);
}

char *Object::_repository_id() {
  return proxy_broker_evaluated()->_repository_id(this);
}

void Object::_create_request(Context_ptr ctx, const char *operation,
                             NVList_ptr arg_list, NamedValue_ptr result,
                             Request_ptr &request, ULong req_flags) {
  _create_request(ctx, operation, arg_list, result, nullptr, nullptr, request,
                  req_flags);
}

void Object::_create_request(Context_ptr ctx, const char *operation,
                             NVList_ptr arg_list, NamedValue_ptr result,
                             ExceptionList_ptr exclist, ContextList_ptr,
                             Request_ptr &request, ULong req_flags) {
  evaluate();
  ZOT_Dynamic_Adapter *const adapter = ZOT::dynamic_adapter();
  if (ctx != nullptr || protocol_proxy_ == nullptr || adapter == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) - No protocol proxy for %C\n",
                 operation);
    throw NO_IMPLEMENT(0, COMPLETED_NO);
  }
  adapter->create_request(this, _get_orb(), operation, arg_list, result,
                          exclist, request, req_flags);
}

Request_ptr Object::_request(const char *operation) {
  evaluate();
  ZOT_Dynamic_Adapter *const adapter = ZOT::dynamic_adapter();
  if (protocol_proxy_ == nullptr || adapter == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) - No protocol proxy for %C\n",
                 operation);
    throw NO_IMPLEMENT(0, COMPLETED_NO);
  }
  return adapter->request(this, _get_orb(), operation);
}

ORB_ptr Object::_get_orb() {
  if (orb_core_ != nullptr)
    return ZOT::duplicate_orb_of(orb_core_);
  return ZOT::duplicate_orb_of(ZOT::stub_orb_core(*stub_for("in _get_policy")));
}

void Object::_add_ref() {
  refcount_.fetch_add(1, std::memory_order_relaxed);
}

void Object::_remove_ref() {
  // fetch_sub gives the count before the subtraction: from 2 nothing is deleted, from 1 the object
  // goes. Acquire-release order makes what other threads wrote before dropping their references
  // visible to the destructor.
  if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

ULong Object::_refcount_value() const {
  return refcount_.load(std::memory_order_relaxed);
}

// Neither this nor _is_collocated() evaluates: a reference still holding its IOR answers null and
// false, so callers needing the settled answer evaluate first.
ZOT_Abstract_ServantBase *Object::_servant() const {
  return protocol_proxy_ != nullptr ? ZOT::stub_servant(*protocol_proxy_)
                                    : nullptr;
}

Boolean Object::_is_collocated() const {
  return protocol_proxy_ != nullptr &&
         ZOT::stub_is_collocated(*protocol_proxy_);
}

Boolean Object::_is_local() const {
  return is_local_;
}

ZOT::ObjectKey *Object::_key() {
  evaluate();
  ZOT::ObjectKey *const key =
      protocol_proxy_ != nullptr ? ZOT::stub_key(*protocol_proxy_) : nullptr;
  if (key != nullptr)
    return key;
  ZOTLIB_TRACE(2, LM_ERROR,
               "ZOT (%P|%t) Null object key return from profile in use\n");
  throw INTERNAL(SystemException::_zot_minor_code(0, EINVAL), COMPLETED_NO);
}

ZOT_Stub *Object::_stubobj() const {
  return protocol_proxy_;
}

ZOT_Stub *Object::_stubobj() {
  evaluate();
  return protocol_proxy_;
}

void Object::_proxy_broker(ZOT::Object_Proxy_Broker *broker) {
  ZOT::set_proxy_broker(*_stubobj(), broker);
}

ZOT::Object_Proxy_Broker *Object::proxy_broker() const {
  return ZOT::proxy_broker_of(protocol_proxy_);
}

ZOT::Object_Proxy_Broker *Object::proxy_broker_evaluated() {
  evaluate();
  return proxy_broker();
}

// An unevaluated reference is written from its IOR, so passing it on makes no stub. With no IOR
// left, as after steal_ior(), the result is false.
Boolean Object::marshal(ZOT_OutputCDR &cdr) {
  if (!is_evaluated())
    return ior_ != nullptr && (cdr << *ior_);
  return protocol_proxy_ != nullptr && ZOT::marshal_stub(*protocol_proxy_, cdr);
}

bool Object::can_convert_to_ior() const {
  return !_is_local();
}

char *Object::convert_to_ior(bool, const char *) const {
  return nullptr;
}

Policy_ptr Object::_get_policy(PolicyType type) {
  return ZOT::stub_policy(*stub_for("in _get_policy"), type);
}

Policy_ptr Object::_get_cached_policy(ZOT_Cached_Policy_Type type) {
  return ZOT::stub_cached_policy(*stub_for("in _get_policy"), type);
}

PolicyList *Object::_get_policy_overrides(const PolicyTypeSeq &types) {
  return ZOT::stub_policy_overrides(*stub_for("in _get_policy"), types);
}

Object_ptr Object::_set_policy_overrides(const PolicyList &policies,
                                         SetOverrideType set_add) {
  // Has to come before _is_collocated() below, which does not evaluate and would report false for
  // a reference still holding its IOR.
  ZOT_Stub &stub = *stub_for("in _get_policy");
  return ZOT::object_with_overrides(stub, policies, set_add, _is_collocated());
}

Boolean Object::_validate_connection(PolicyList_out inconsistent_policies) {
  evaluate();
  inconsistent_policies = nullptr;
  // Inside the process there is no connection to make: only whether the
  // servant is there.
  if (_is_collocated())
    return !proxy_broker()->_non_existent(this);
  PolicyList *inconsistent = nullptr;
  if (ZOT::validate_by_locate(*this, inconsistent))
    return true;
  inconsistent_policies = inconsistent;
  return false;
}

Boolean Object::marshal(const Object_ptr x, ZOT_OutputCDR &cdr) {
  // In CDR a string's length counts its terminating NUL, so the empty type id is a length of 1 and
  // one zero octet. The last 0 is the profile count, which read_eager() turns back into null.
  if (x == nullptr)
    return (cdr << ULong(1)) && (cdr << Char(0)) && (cdr << ULong(0));
  return x->marshal(cdr);
}

// `obj` must not be null; is_nil() checks that first. A local object is evaluated and has no ORB
// core, so neither test can make it nil.
Boolean Object::is_nil_i(Object_ptr obj) {
  if (!obj->is_evaluated() &&
      (obj->ior_ == nullptr || obj->ior_->profiles.length() == 0))
    return true;
  return obj->orb_core_ != nullptr &&
         ZOT::is_nil_by_callbacks(*obj->orb_core_, obj);
}

void Object::_zot_any_destructor(void *x) {
  CORBA::release(static_cast<Object_ptr>(x));
}

// Taken from an unevaluated reference, the IOR leaves nothing to evaluate: zot_object_initialize()
// returns at once and is_nil() reports true.
IOP::IOR *Object::steal_ior() {
  IOP::IOR *const ior = ior_;
  ior_ = nullptr;
  return ior;
}

Boolean is_nil(Object_ptr obj) {
  return obj == nullptr || Object::is_nil_i(obj);
}

void release(Object_ptr obj) {
  if (obj != nullptr)
    obj->_remove_ref();
}

bool operator<<(ZOT_OutputCDR &strm, const Object *x) {
  return Object::marshal(const_cast<Object *>(x), strm);
}

namespace {

// Reads the whole IOR without making a stub. A nil IOR gives an object here, not null; is_nil()
// recognizes it by its empty profile list.
bool read_lazy(ZOT_InputCDR &strm, ZOT_ORB_Core *core, Object_ptr &x) {
  std::unique_ptr<IOP::IOR> ior(new (std::nothrow) IOP::IOR);
  if (ior == nullptr) {
    errno = ENOMEM;
    return false;
  }
  if (!(strm >> *ior))
    return false;
  Object *const obj = new (std::nothrow) Object(ior.get(), core);
  if (obj == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // From here the object owns the IOR. Until now the unique_ptr did, so that a failed read or a
  // failed allocation frees it.
  ior.release();
  x = obj;
  return strm.good_bit();
}

// Reads the type id and the profile count, then leaves the profiles to ZOT::read_object(). The
// limit on the count allows 8 octets a profile, 4 for the tag and 4 for the length: with 20 octets
// left, 20 / 8 gives 2, and a count of 3 is refused.
bool read_eager(ZOT_InputCDR &strm, ZOT_ORB_Core *core, Object_ptr &x) {
  String_var type_hint;
  ULong count = 0;
  if (!strm.read_string(type_hint.out()) || !(strm >> count))
    return false;
  // Settled before a core is looked for, so a nil reference can be read even where no default ORB
  // exists.
  if (count == 0) {
    x = nullptr;
    return strm.good_bit();
  }
  // Every tagged profile takes at least its tag and its length: a count
  // the octets left cannot hold is refused before room is made for it.
  if (count > strm.length() / 8)
    return false;
  core = core_or_default(core, default_core_warning);
  if (core == nullptr)
    return false;
  return ZOT::read_object(strm, *core, type_hint.in(), count, x);
}

} // namespace

bool operator>>(ZOT_InputCDR &strm, Object_ptr &x) {
  ZOT_ORB_Core *core = strm.orb_core();
  if (core == nullptr) {
    ZOTLIB_TRACE(0, LM_WARNING,
                 "ZOT (%P|%t) WARNING: extracting object from "
                 "default ORB_Core\n");
    core = ZOT::default_orb_core();
  }
  if (core != nullptr && ZOT::reads_references_lazily(*core))
    return read_lazy(strm, core, x);
  return read_eager(strm, core, x);
}

} // namespace CORBA
