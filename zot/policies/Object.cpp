#include "zot/policies/Object.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "qel/Dynamic_Service_T.h"
#include "qel/Guard_T.h"
#include "zot/types/Debug.h"
#include "zot/orb/Dynamic_Adapter.h"
#include "zot/standard/IOP.h"
#include "zot/cdr/InputCDR.h"
#include "zot/invocation/LocateRequest_Invocation_Adapter.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB.h"
#include "zot/types/ORB_Constants.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Policy.h"
#include "zot/standard/ObjectKey.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Remote_Object_Proxy_Broker.h"
#include "zot/orb/Resource_Factory.h"
#include "zot/orb/Service_Callbacks.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"

namespace {

// What "-ORBResourceUsage lazy" selects.
constexpr int lazy_resource_usage = 1;

std::atomic<ZOT::Tagged_Profile_Reader> installed_reader{nullptr};

// Through the installed reader; none: no profile can be read.
ZOT_Profile *read_profile(ZOT_ORB_Core *orb_core, ZOT_InputCDR &cdr) {
  const ZOT::Tagged_Profile_Reader reader =
      installed_reader.load(std::memory_order_acquire);
  return reader != nullptr ? reader(orb_core, cdr) : nullptr;
}

// The stream's ORB core, else the default one (with a warning).
ZOT_ORB_Core *core_or_default(ZOT_ORB_Core *core, const char *warning) {
  if (core != nullptr)
    return core;
  ZOTLIB_TRACE(0, LM_WARNING, "%C", warning);
  return ZOT_ORB_Core_instance();
}

bool lazy_references(ZOT_ORB_Core *core) {
  ZOT_Resource_Factory *const factory =
      core != nullptr ? core->resource_factory() : nullptr;
  return factory != nullptr &&
         factory->resource_usage_strategy() == lazy_resource_usage;
}

void give_or_drop(ZOT_MProfile &profiles, ZOT_Profile *profile) {
  if (profiles.give_profile(profile) == -1) {
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) ERROR: give_profile\n returned -1\n");
    profile->_decr_refcnt();
  }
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

Object::Object(ZOT_Stub *stub, Boolean collocated,
               ZOT_Abstract_ServantBase *servant, ZOT_ORB_Core *orb_core)
    : is_local_(false), is_evaluated_(true),
      orb_core_(orb_core != nullptr ? orb_core : stub->orb_core()),
      protocol_proxy_(stub) {
  stub->is_collocated(collocated);
  stub->collocated_servant(servant);
}

Object::~Object() {
  delete ior_;
  if (protocol_proxy_ != nullptr)
    protocol_proxy_->_decr_refcnt();
}

Object_ptr Object::_duplicate(Object_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

bool Object::evaluate() {
  if (is_evaluated())
    return true;
  QEL_Guard<QEL_Thread_Mutex> guard(object_init_lock_);
  if (!guard.locked())
    return false;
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
  const ULong count = ior_->profiles.length();
  ZOT_MProfile profiles(count);
  orb_core_ = core_or_default(orb_core_, default_core_warning);
  if (orb_core_ == nullptr)
    return;
  for (ULong i = 0; i < count; ++i) {
    ZOT_OutputCDR out;
    if (!(out << ior_->profiles[i]))
      continue;
    ZOT_InputCDR in(out, orb_core_->output_cdr_buffer_allocator(),
                    orb_core_->output_cdr_dblock_allocator(),
                    orb_core_->output_cdr_msgblock_allocator(), orb_core_);
    ZOT_Profile *const profile = read_profile(orb_core_, in);
    if (profile != nullptr)
      give_or_drop(profiles, profile);
  }
  if (profiles.profile_count() != count)
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) ERROR: XXXXX Could not create all profiles while "
               "extracting object\nZOT (%P|%t) ERROR: reference from the CDR "
               "stream.\n");
  // Nothing usable: the reference stays unevaluated, and is tried again.
  if (profiles.profile_count() == 0)
    return;
  ZOT_Stub *stub = nullptr;
  try {
    stub = orb_core_->create_stub(ior_->type_id.in(), profiles);
  } catch (const Exception &ex) {
    if (ZOT_debug_level > 0)
      ex._zot_print_exception("ZOT - ERROR creating stub object when "
                              "demarshaling object reference.");
    return;
  }
  if (orb_core_->initialize_object(stub, this) == -1) {
    stub->_decr_refcnt();
    return;
  }
  protocol_proxy_ = stub;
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
  const char *const own = protocol_proxy_->type_id();
  if (own != nullptr && logical_type_id != nullptr &&
      std::strcmp(own, logical_type_id) == 0)
    return true;
  return protocol_proxy_->object_proxy_broker()->_is_a(this, logical_type_id);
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
    return protocol_proxy_->hash(maximum);
  return static_cast<ULong>(reinterpret_cast<uintptr_t>(this)) % maximum;
}

Boolean Object::_is_equivalent(Object_ptr other_object) {
  if (other_object == nullptr)
    return false;
  if (other_object == this)
    return true;
  evaluate();
  return protocol_proxy_ != nullptr &&
         protocol_proxy_->is_equivalent(other_object);
}

Boolean Object::_non_existent() {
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
  ZOT_Dynamic_Adapter *const adapter =
      QEL_Dynamic_Service<ZOT_Dynamic_Adapter>::instance(
          ZOT_ORB_Core::dynamic_adapter_name());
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
  ZOT_Dynamic_Adapter *const adapter =
      QEL_Dynamic_Service<ZOT_Dynamic_Adapter>::instance(
          ZOT_ORB_Core::dynamic_adapter_name());
  if (protocol_proxy_ == nullptr || adapter == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) - No protocol proxy for %C\n",
                 operation);
    throw NO_IMPLEMENT(0, COMPLETED_NO);
  }
  return adapter->request(this, _get_orb(), operation);
}

ORB_ptr Object::_get_orb() {
  if (orb_core_ != nullptr)
    return ORB::_duplicate(orb_core_->orb());
  ZOT_Stub *const stub = stub_for("in _get_policy");
  return ORB::_duplicate(stub->orb_core() != nullptr ? stub->orb_core()->orb()
                                                     : nullptr);
}

void Object::_add_ref() {
  refcount_.fetch_add(1, std::memory_order_relaxed);
}

void Object::_remove_ref() {
  if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

ULong Object::_refcount_value() const {
  return refcount_.load(std::memory_order_relaxed);
}

ZOT_Abstract_ServantBase *Object::_servant() const {
  return protocol_proxy_ != nullptr ? protocol_proxy_->collocated_servant()
                                    : nullptr;
}

Boolean Object::_is_collocated() const {
  return protocol_proxy_ != nullptr && protocol_proxy_->is_collocated();
}

Boolean Object::_is_local() const {
  return is_local_;
}

ZOT::ObjectKey *Object::_key() {
  evaluate();
  // The profile is held while its key is copied: a concurrent walk may
  // drop the stub's own reference to it.
  ZOT_Profile *const profile = protocol_proxy_ != nullptr
                                   ? protocol_proxy_->profile_in_use_duplicate()
                                   : nullptr;
  ZOT::ObjectKey *const key = profile != nullptr ? profile->_key() : nullptr;
  if (profile != nullptr)
    profile->_decr_refcnt();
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
  _stubobj()->object_proxy_broker(broker);
}

ZOT::Object_Proxy_Broker *Object::proxy_broker() const {
  if (protocol_proxy_ != nullptr)
    return protocol_proxy_->object_proxy_broker();
  return ZOT::the_zot_remote_object_proxy_broker();
}

ZOT::Object_Proxy_Broker *Object::proxy_broker_evaluated() {
  evaluate();
  return proxy_broker();
}

Boolean Object::marshal(ZOT_OutputCDR &cdr) {
  if (!is_evaluated())
    return ior_ != nullptr && (cdr << *ior_);
  return protocol_proxy_ != nullptr && protocol_proxy_->marshal(cdr);
}

bool Object::can_convert_to_ior() const {
  return !_is_local();
}

char *Object::convert_to_ior(bool, const char *) const {
  return nullptr;
}

Policy_ptr Object::_get_policy(PolicyType type) {
  return stub_for("in _get_policy")->get_policy(type);
}

Policy_ptr Object::_get_cached_policy(ZOT_Cached_Policy_Type type) {
  return stub_for("in _get_policy")->get_cached_policy(type);
}

PolicyList *Object::_get_policy_overrides(const PolicyTypeSeq &types) {
  return stub_for("in _get_policy")->get_policy_overrides(types);
}

Object_ptr Object::_set_policy_overrides(const PolicyList &policies,
                                         SetOverrideType set_add) {
  ZOT_Stub *const stub =
      stub_for("in _get_policy")->set_policy_overrides(policies, set_add);
  const bool collocated = _is_collocated();
  Object_ptr const made = new (std::nothrow) Object(stub, collocated);
  if (made == nullptr) {
    stub->_decr_refcnt();
    throw NO_MEMORY(SystemException::_zot_minor_code(0, ENOMEM),
                    COMPLETED_MAYBE);
  }
  if (stub->is_collocated() && stub->collocated_servant() == nullptr &&
      stub->orb_core() != nullptr) {
    try {
      stub->orb_core()->reinitialize_object(stub);
    } catch (...) {
      release(made);
      throw;
    }
  }
  return made;
}

Boolean Object::_validate_connection(PolicyList_out inconsistent_policies) {
  evaluate();
  inconsistent_policies = nullptr;
  // Inside the process there is no connection to make: only whether the
  // servant is there.
  if (_is_collocated())
    return !proxy_broker()->_non_existent(this);
  ZOT::LocateRequest_Invocation_Adapter adapter(this);
  try {
    adapter.invoke();
  } catch (const INV_POLICY &) {
    inconsistent_policies = adapter.get_inconsistent_policies();
    return false;
  }
  return true;
}

Boolean Object::marshal(const Object_ptr x, ZOT_OutputCDR &cdr) {
  if (x == nullptr)
    return (cdr << ULong(1)) && (cdr << Char(0)) && (cdr << ULong(0));
  return x->marshal(cdr);
}

Boolean Object::is_nil_i(Object_ptr obj) {
  if (!obj->is_evaluated() &&
      (obj->ior_ == nullptr || obj->ior_->profiles.length() == 0))
    return true;
  ZOT_Service_Callbacks *const callbacks =
      obj->orb_core_ != nullptr
          ? obj->orb_core_->fault_tolerance_service().service_callback()
          : nullptr;
  return callbacks != nullptr && callbacks->object_is_nil(obj);
}

void Object::_zot_any_destructor(void *x) {
  CORBA::release(static_cast<Object_ptr>(x));
}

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
  ior.release();
  x = obj;
  return strm.good_bit();
}

bool read_eager(ZOT_InputCDR &strm, ZOT_ORB_Core *core, Object_ptr &x) {
  String_var type_hint;
  ULong count = 0;
  if (!strm.read_string(type_hint.out()) || !(strm >> count))
    return false;
  if (count == 0) {
    x = nullptr;
    return strm.good_bit();
  }
  // Every tagged profile takes at least its tag and its length: a count
  // the octets left cannot hold is refused before room is made for it.
  if (count > strm.length() / 8)
    return false;
  ZOT_MProfile profiles(count);
  core = core_or_default(core, default_core_warning);
  if (core == nullptr)
    return false;
  for (ULong i = 0; i < count && strm.good_bit(); ++i) {
    ZOT_Profile *const profile = read_profile(core, strm);
    if (profile != nullptr)
      give_or_drop(profiles, profile);
  }
  if (profiles.profile_count() != count) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - ERROR: Could not create all profiles while "
               "extracting object [%d, %d]\nZOT (%P|%t) - ERROR: reference "
               "from the CDR stream.\n",
               static_cast<int>(profiles.profile_count()),
               static_cast<int>(count));
    return false;
  }
  ZOT_Stub *stub = nullptr;
  try {
    stub = core->create_stub(type_hint.in(), profiles);
  } catch (const Exception &ex) {
    if (ZOT_debug_level > 0)
      ex._zot_print_exception("ZOT (%P|%t) - ERROR creating stub object when "
                              "demarshaling object reference.\n");
    return false;
  }
  x = core->create_object(stub);
  if (x == nullptr) {
    stub->_decr_refcnt();
    return false;
  }
  return strm.good_bit();
}

} // namespace

bool operator>>(ZOT_InputCDR &strm, Object_ptr &x) {
  ZOT_ORB_Core *core = strm.orb_core();
  if (core == nullptr) {
    ZOTLIB_TRACE(0, LM_WARNING,
                 "ZOT (%P|%t) WARNING: extracting object from "
                 "default ORB_Core\n");
    core = ZOT_ORB_Core_instance();
  }
  if (core != nullptr && lazy_references(core))
    return read_lazy(strm, core, x);
  return read_eager(strm, core, x);
}

} // namespace CORBA
