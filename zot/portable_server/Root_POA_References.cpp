// How a POA turns a system id into an object reference: the object key,
// the profiles the acceptor filter makes from the acceptors of the
// thread's lane, the stub, and the object over it.

#include <cerrno>
#include <memory>
#include <new>

#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/portable_server/Acceptor_Filter_Factory.h"
#include "zot/portable_server/Default_Acceptor_Filter.h"
#include "zot/portable_server/ORT_Adapter.h"
#include "zot/portable_server/POA_Manager.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/standard/ObjectKey.h"
#include "zot/transport/Acceptor.h"
#include "zot/transport/Acceptor_Filter.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

// Builds references in stages, each handing its result to the next. invoke_key_to_object consumes
// key_to_object_params_, which must be filled beforehand, and passes a fresh key to key_to_object;
// that either returns the lifespan strategy's reference or wraps a stub from key_to_stub_i and
// create_stub_object. invoke_key_to_object_helper_i goes to the template adapter instead when
// there is one, and key_to_stub serves callers that want only the stub. Failures travel in two
// ways, as null stubs and as exceptions, so a change must keep both paths free of leaks.
CORBA::ULong profile_minor() {
  return CORBA::SystemException::_zot_minor_code(
      ZOT::MPROFILE_CREATION_LOCATION_CODE, 0);
}

[[noreturn]] void profile_failed() {
  throw CORBA::INTERNAL(profile_minor(), CORBA::COMPLETED_NO);
}

} // namespace

// `type_id` and `user_id` matter only on the adapter path; without an adapter the stored
// parameters alone decide the reference.
CORBA::Object_ptr ZOT_Root_POA::invoke_key_to_object_helper_i(
    const char *type_id, const PortableServer::ObjectId &user_id) {
  ZOT::ORT_Adapter *const adapter = ORT_adapter_i();
  if (adapter == nullptr)
    return invoke_key_to_object();
  // The template's adapter makes the reference; the parameters are spent
  // all the same.
  key_to_object_params_ = Key_To_Object_Params();
  return adapter->make_object(type_id, user_id);
}

CORBA::Object_ptr ZOT_Root_POA::invoke_key_to_object() {
  // Consumed: parameters left behind would name a caller's dead id.
  const Key_To_Object_Params params = key_to_object_params_;
  // Cleared before anything below can throw, so a failed call leaves no parameters behind either.
  key_to_object_params_ = Key_To_Object_Params();
  if (params.system_id_ == nullptr)
    throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
  // Owned here, so the key is freed whether key_to_object returns or throws.
  const std::unique_ptr<ZOT::ObjectKey> key(
      create_object_key(params.system_id_->in()));
  if (!key)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  return key_to_object(*key, params.type_id_, params.servant_,
                       params.collocated_, params.priority_, params.indirect_);
}

CORBA::Object_ptr
ZOT_Root_POA::key_to_object(const ZOT::ObjectKey &key, const char *type_id,
                            ZOT_ServantBase *servant, bool collocated,
                            CORBA::Short priority, bool indirect) {
  orb_core_.check_shutdown();
  // Tried before a stub exists, so returning early leaves nothing to release. A null answer is not
  // an error: the ordinary path below makes the reference.
  if (indirect && orb_core_.imr_endpoints_in_ior() != 0) {
    CORBA::Object_ptr const imr =
        active_policy_strategies_.lifespan_strategy()->imr_key_to_object(
            key, type_id);
    if (imr != nullptr)
      return imr;
  }
  ZOT_Stub *const stub = key_to_stub_i(key, type_id, priority);
  if (stub == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  // Collocated calls reach the servant directly only when the ORB asks so.
  ZOT_ServantBase *const direct =
      orb_core_.optimize_collocation_objects() ? servant : nullptr;
  CORBA::Object_ptr const object =
      new (std::nothrow) CORBA::Object(stub, collocated, direct);
  // No object took over the stub, so its reference is dropped here before throwing.
  if (object == nullptr) {
    stub->_decr_refcnt();
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  }
  stub->servant_orb(orb_core_.orb());
  return object;
}

// Checks for shutdown and then shares key_to_stub_i; key_to_object calls that one directly because
// it has made the check itself.
ZOT_Stub *ZOT_Root_POA::key_to_stub(const ZOT::ObjectKey &key,
                                    const char *type_id,
                                    CORBA::Short priority) {
  orb_core_.check_shutdown();
  return key_to_stub_i(key, type_id, priority);
}

// Null with errno ENOMEM means there is no filter, whether the factory or the allocation gave
// none; key_to_object turns a null stub into NO_MEMORY. A thread without a lane or registry gets
// BAD_PARAM instead.
ZOT_Stub *ZOT_Root_POA::key_to_stub_i(const ZOT::ObjectKey &key,
                                      const char *type_id,
                                      CORBA::Short priority) {
  CORBA::PolicyList_var policies = client_exposed_policies(priority);
  const std::unique_ptr<ZOT_Acceptor_Filter> filter(
      acceptor_filter_factory_ != nullptr
          ? acceptor_filter_factory_->create_object(*poa_manager_)
          : new (std::nothrow) ZOT_Default_Acceptor_Filter);
  if (!filter) {
    errno = ENOMEM;
    return nullptr;
  }
  ZOT_Thread_Lane_Resources *const lane = orb_core_.lane_resources();
  ZOT_Acceptor_Registry *const registry =
      lane != nullptr ? lane->acceptor_registry() : nullptr;
  if (registry == nullptr)
    throw CORBA::BAD_PARAM(profile_minor(), CORBA::COMPLETED_NO);
  // The policy list is released only now, so the earlier exits still free it. The filter stays
  // owned here and lasts just for the call.
  return create_stub_object(key, type_id, policies._retn(), filter.get(),
                            *registry);
}

// Takes ownership of `policies` at once, so each failure before the stub exists frees them;
// `filter` remains the caller's. Returns null only when the ORB core gives no stub.
ZOT_Stub *ZOT_Root_POA::create_stub_object(const ZOT::ObjectKey &key,
                                           const char *type_id,
                                           CORBA::PolicyList *policies,
                                           ZOT_Acceptor_Filter *filter,
                                           ZOT_Acceptor_Registry &registry) {
  CORBA::PolicyList_var owned(policies);
  ZOT_MProfile mprofile;
  if (mprofile.set(static_cast<CORBA::ULong>(registry.endpoint_count())) == -1)
    profile_failed();
  // Endpoints are encoded only after filling succeeded; -1 from either step ends in INTERNAL.
  if (filter->fill_profile(key, mprofile, registry.begin(), registry.end(),
                           -1) == -1 ||
      filter->encode_endpoints(mprofile) == -1)
    profile_failed();
  // Filling can succeed and still add no profile. A reference without one could not be reached, so
  // this is refused, with BAD_PARAM rather than INTERNAL.
  if (mprofile.profile_count() == 0)
    throw CORBA::BAD_PARAM(profile_minor(), CORBA::COMPLETED_NO);
  ZOT_Stub *const stub =
      orb_core_.create_stub_object(mprofile, type_id, policies);
  // `owned` still holds the policies here and frees them on return.
  if (stub == nullptr)
    return nullptr;
  owned._retn(); // the stub's profile list took it over
  // The stub shares the profiles: what they gain now reaches the reference.
  try {
    add_saved_ior_components(mprofile);
  } catch (...) {
    // By now the policies belong to the stub, so dropping its reference is the only cleanup needed
    // before the exception goes on.
    stub->_decr_refcnt();
    throw;
  }
  return stub;
}
