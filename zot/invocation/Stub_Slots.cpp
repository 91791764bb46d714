// The stubs' side of what references, policy proxies, the ORB and its core
// ask of a stub and its profiles (zot/policies/Stub_Slots.h).
#include "zot/policies/Stub_Slots.h"

#include <cerrno>
#include <new>

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/LocateRequest_Invocation_Adapter.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Remote_Object_Proxy_Broker.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"
#include "zot/policies/Policy.h"
#include "zot/requests/Basic_Arguments.h"
#include "zot/standard/IOP.h"
#include "zot/transport/Connector_Registry.h"
#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"

namespace {

// Through the installed reader; none: no profile can be read.
ZOT_Profile *read_profile(ZOT_ORB_Core *core, ZOT_InputCDR &cdr) {
  // The hook is fetched once, so the pointer tested for null is the very one called.
  const ZOT::Tagged_Profile_Reader reader = ZOT::tagged_profile_reader();
  return reader != nullptr ? reader(core, cdr) : nullptr;
}

// Passes the caller's reference on to the list. When the list refuses it with -1, the reference is
// still held here and has to be dropped, or the profile would leak. Nothing is reported back:
// callers notice the loss by comparing profile_count() with the number they expected.
void give_or_drop(ZOT_MProfile &profiles, ZOT_Profile *profile) {
  if (profiles.give_profile(profile) == -1) {
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) ERROR: give_profile\n returned -1\n");
    profile->_decr_refcnt();
  }
}

// A stub of `profiles` made by `core`; null, with `failure` printed at
// debug level, when the core throws.
ZOT_Stub *made_stub(ZOT_ORB_Core &core, const char *type_id,
                    const ZOT_MProfile &profiles, const char *failure) {
  // Only CORBA exceptions become null; anything else passes through to the caller. object_of_url
  // calls create_stub directly instead, so that its caller sees the CORBA exception.
  try {
    return core.create_stub(type_id, profiles);
  } catch (const CORBA::Exception &ex) {
    if (ZOT_debug_level > 0)
      ex._zot_print_exception(failure);
    return nullptr;
  }
}

} // namespace

ZOT_ORB_Core *ZOT::stub_orb_core(const ZOT_Stub &stub) {
  return stub.orb_core();
}

const char *ZOT::stub_type_id(const ZOT_Stub &stub) {
  return stub.type_id();
}

void ZOT::add_stub_ref(ZOT_Stub &stub) {
  stub._incr_refcnt();
}

// The stub deletes itself with its last reference, so the caller must not use `stub` afterwards
// unless it holds another one.
void ZOT::release_stub(ZOT_Stub &stub) {
  stub._decr_refcnt();
}

bool ZOT::stub_is_collocated(const ZOT_Stub &stub) {
  return stub.is_collocated();
}

// More than a flag: a change of value also selects the broker again, replacing one set earlier
// through set_proxy_broker.
void ZOT::set_stub_collocated(ZOT_Stub &stub, bool collocated) {
  stub.is_collocated(collocated);
}

ZOT_Abstract_ServantBase *ZOT::stub_servant(const ZOT_Stub &stub) {
  return stub.collocated_servant();
}

void ZOT::set_stub_servant(ZOT_Stub &stub, ZOT_Abstract_ServantBase *servant) {
  stub.collocated_servant(servant);
}

// Without a stub there is no broker to ask, and the remote one answers.
ZOT::Object_Proxy_Broker *ZOT::proxy_broker_of(const ZOT_Stub *stub) {
  if (stub != nullptr)
    return stub->object_proxy_broker();
  return the_zot_remote_object_proxy_broker();
}

void ZOT::set_proxy_broker(ZOT_Stub &stub, Object_Proxy_Broker *broker) {
  stub.object_proxy_broker(broker);
}

CORBA::ULong ZOT::stub_hash(ZOT_Stub &stub, CORBA::ULong maximum) {
  return stub.hash(maximum);
}

bool ZOT::stub_is_equivalent(ZOT_Stub &stub, CORBA::Object_ptr other) {
  return stub.is_equivalent(other);
}

bool ZOT::marshal_stub(ZOT_Stub &stub, ZOT_OutputCDR &cdr) {
  return stub.marshal(cdr);
}

ZOT::ObjectKey *ZOT::stub_key(ZOT_Stub &stub) {
  // The profile is held while its key is copied: a concurrent walk may
  // drop the stub's own reference to it.
  ZOT_Profile *const profile = stub.profile_in_use_duplicate();
  // No profile in use means no key here; unlike ZOT_Stub::object_key, this does not fall back on
  // the first profile of the top list.
  if (profile == nullptr)
    return nullptr;
  ObjectKey *const key = profile->_key();
  profile->_decr_refcnt();
  return key;
}

ZOT_MProfile &ZOT::base_profiles_of(ZOT_Stub &stub) {
  return stub.base_profiles();
}

const ZOT_MProfile *ZOT::forward_profiles_of(ZOT_Stub &stub) {
  return stub.forward_profiles();
}

// Each tagged profile is written to a stream of its own and read back, so that an IOR held in
// memory goes through the same reader as one arriving in a message. Partial success is accepted:
// of 3 profiles with 1 unreadable, the error is logged and the stub is made with the other 2,
// where read_object would fail. On success the stub is returned and `object` has been initialized
// with it.
ZOT_Stub *ZOT::stub_of_ior(ZOT_ORB_Core &core, const IOP::IOR &ior,
                           CORBA::Object &object) {
  const CORBA::ULong count = ior.profiles.length();
  ZOT_MProfile profiles(count);
  for (CORBA::ULong i = 0; i < count; ++i) {
    ZOT_OutputCDR out;
    // A profile that cannot be encoded is skipped; the count check after the loop reports it.
    if (!(out << ior.profiles[i]))
      continue;
    ZOT_InputCDR in(out, core.output_cdr_buffer_allocator(),
                    core.output_cdr_dblock_allocator(),
                    core.output_cdr_msgblock_allocator(), &core);
    ZOT_Profile *const profile = read_profile(&core, in);
    if (profile != nullptr)
      give_or_drop(profiles, profile);
  }
  if (profiles.profile_count() != count)
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) ERROR: XXXXX Could not create all profiles while "
               "extracting object\nZOT (%P|%t) ERROR: reference from the CDR "
               "stream.\n");
  // Also the way out for an IOR with no profiles at all: 0 equals 0 above, so nothing is logged,
  // and null is returned.
  if (profiles.profile_count() == 0)
    return nullptr;
  ZOT_Stub *const stub = made_stub(core, ior.type_id.in(), profiles,
                                   "ZOT - ERROR creating stub object when "
                                   "demarshaling object reference.");
  if (stub == nullptr)
    return nullptr;
  if (core.initialize_object(stub, &object) == -1) {
    // The object was not set up, so the reference obtained from create_stub is given back here.
    stub->_decr_refcnt();
    return nullptr;
  }
  return stub;
}

// Strict where stub_of_ior is lenient: all `count` profiles must be read, or no object is made.
// With a count of 0 the loop and the check both pass, and a stub without profiles is created.
bool ZOT::read_object(ZOT_InputCDR &cdr, ZOT_ORB_Core &core,
                      const char *type_id, CORBA::ULong count,
                      CORBA::Object_ptr &x) {
  ZOT_MProfile profiles(count);
  // The profiles follow one another in the caller's stream, so reading stops once the stream goes
  // bad; the shortfall then fails the count check below.
  for (CORBA::ULong i = 0; i < count && cdr.good_bit(); ++i) {
    ZOT_Profile *const profile = read_profile(&core, cdr);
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
  ZOT_Stub *const stub =
      made_stub(core, type_id, profiles,
                "ZOT (%P|%t) - ERROR creating stub object when "
                "demarshaling object reference.\n");
  if (stub == nullptr)
    return false;
  x = core.create_object(stub);
  if (x == nullptr) {
    // With no object made to take over the stub, its reference is still held here.
    stub->_decr_refcnt();
    return false;
  }
  // The stream may have gone bad on the last profile although that profile was delivered, so false
  // can be returned with `x` already set.
  return cdr.good_bit();
}

CORBA::Object_ptr ZOT::object_of_url(ZOT_ORB_Core &core,
                                     ZOT_Connector_Registry &connectors,
                                     const char *text,
                                     CORBA::ULong invalid_minor) {
  ZOT_MProfile profiles;
  try {
    // This throw lands in the handler below, which passes it on with `invalid_minor` unchanged.
    if (connectors.make_mprofile(text, profiles) != 0)
      throw CORBA::INV_OBJREF(invalid_minor, CORBA::COMPLETED_NO);
  } catch (const CORBA::INV_OBJREF &e) {
    // Text no protocol reads is a bad reference to the caller (EINVAL),
    // whatever the registry calls it.
    if (e.minor() == CORBA::SystemException::_zot_minor_code(0x380, 0))
      throw CORBA::INV_OBJREF(invalid_minor, CORBA::COMPLETED_NO);
    throw;
  }
  ZOT_Stub *const stub = core.create_stub(nullptr, profiles);
  CORBA::Object_ptr const obj = core.create_object(stub);
  // A nil result is returned to the caller, not thrown; only the stub has to be let go first.
  if (CORBA::is_nil(obj))
    stub->_decr_refcnt();
  return obj;
}

// Tries the base profiles in order and returns the first text obtained, so a forwarded reference
// still yields its original address. Null when no profile has a text form.
char *ZOT::url_of(ZOT_Stub &stub) {
  const ZOT_MProfile &profiles = stub.base_profiles();
  for (CORBA::ULong i = 0; i < profiles.profile_count(); ++i) {
    char *const url = profiles.get_profile(i)->to_string();
    if (url != nullptr)
      return url;
  }
  return nullptr;
}

void ZOT::set_profile_policies(ZOT_MProfile &profiles,
                               CORBA::PolicyList *policies) {
  // Every profile is handed the same list pointer.
  for (CORBA::ULong i = 0; i < profiles.profile_count(); ++i)
    profiles.get_profile(i)->policies(policies);
}

void ZOT::set_stub_policy_list(ZOT_Stub &stub, CORBA::PolicyList *policies) {
  stub.base_profiles().policy_list(policies);
}

CORBA::Policy_ptr ZOT::stub_policy(ZOT_Stub &stub, CORBA::PolicyType type) {
  return stub.get_policy(type);
}

CORBA::Policy_ptr ZOT::stub_cached_policy(ZOT_Stub &stub,
                                          ZOT_Cached_Policy_Type type) {
  return stub.get_cached_policy(type);
}

CORBA::PolicyList *
ZOT::stub_policy_overrides(ZOT_Stub &stub, const CORBA::PolicyTypeSeq &types) {
  return stub.get_policy_overrides(types);
}

CORBA::Object_ptr ZOT::object_with_overrides(ZOT_Stub &stub,
                                             const CORBA::PolicyList &policies,
                                             CORBA::SetOverrideType set_add,
                                             bool collocated) {
  ZOT_Stub *const copy = stub.set_policy_overrides(policies, set_add);
  // The non-throwing new lets the failure branch drop the copied stub before NO_MEMORY is raised.
  CORBA::Object_ptr const made =
      new (std::nothrow) CORBA::Object(copy, collocated);
  if (made == nullptr) {
    copy->_decr_refcnt();
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                           CORBA::COMPLETED_MAYBE);
  }
  // The copy is marked collocated but has no servant yet, so its core is asked to set it up again
  // before the reference is handed out.
  if (copy->is_collocated() && copy->collocated_servant() == nullptr &&
      copy->orb_core() != nullptr) {
    try {
      copy->orb_core()->reinitialize_object(copy);
    } catch (...) {
      // The new object holds the copied stub by now, so releasing the object is enough; dropping
      // the stub as well would count it down twice.
      CORBA::release(made);
      throw;
    }
  }
  return made;
}

// The core judges collocation for a list, so the profile is put in a temporary list of one. If it
// cannot be added, the answer is "not collocated".
bool ZOT::is_collocated_profile(ZOT_ORB_Core &core, ZOT_Profile *profile) {
  ZOT_MProfile only;
  if (only.add_profile(profile) == -1)
    return false;
  return core.is_collocated(only) != 0;
}

// Sends a locate request to find out whether the policies suit the target. Only INV_POLICY becomes
// false; every other exception reaches the caller. `inconsistent` is assigned only in the false
// case.
bool ZOT::validate_by_locate(CORBA::Object &target,
                             CORBA::PolicyList *&inconsistent) {
  LocateRequest_Invocation_Adapter adapter(&target);
  try {
    adapter.invoke();
  } catch (const CORBA::INV_POLICY &) {
    // Fetched inside the handler, while the local adapter that collected the list still exists.
    inconsistent = adapter.get_inconsistent_policies();
    return false;
  }
  return true;
}

// The three operations of a policy object elsewhere (or of a servant in
// this process) are invocations on it.
namespace {

// Both collocated routes are allowed: through the POA, or directly to the servant.
constexpr int collocation_opportunity =
    ZOT::ZOT_CO_THRU_POA_STRATEGY | ZOT::ZOT_CO_DIRECT_STRATEGY;

// Makes a synchronous two-way call. The argument count is fixed at 1 because none of the three
// operations takes parameters: `args` holds the return slot alone. `length` leaves out the
// terminating null, so "copy" is 4, and it must be changed together with the name.
void invoke_policy(CORBA::Object &target, ZOT::Argument **args,
                   const char *operation, size_t length) {
  ZOT::Invocation_Adapter adapter(
      &target, args, 1, operation, length, collocation_opportunity,
      ZOT::ZOT_TWOWAY_INVOCATION, ZOT::ZOT_SYNCHRONOUS_INVOCATION, false);
  adapter.invoke(nullptr, 0);
}

} // namespace

CORBA::PolicyType ZOT::invoke_policy_type(CORBA::Object &policy) {
  // The holder sits in slot 0 and is filled during the call, so it has to outlive invoke_policy
  // and is read only afterwards.
  Ret_Basic_Argument_T<CORBA::PolicyType> ret;
  Argument *args[] = {&ret};
  invoke_policy(policy, args, "_get_policy_type", 16);
  return ret.retn();
}

CORBA::Policy_ptr ZOT::invoke_policy_copy(CORBA::Object &policy) {
  // Not shown to interceptors; the policy skeleton names this very holder
  // for a call through the POA.
  Ret_Object_Argument_T<CORBA::Policy_ptr, CORBA::Policy_var,
                        Any_Insert_Policy_Noop>
      ret;
  Argument *args[] = {&ret};
  invoke_policy(policy, args, "copy", 4);
  return ret.retn();
}

void ZOT::invoke_policy_destroy(CORBA::Object &policy) {
  // Even without a result, slot 0 must be occupied, since invoke_policy passes exactly one
  // argument.
  Void_Return_Argument ret;
  Argument *args[] = {&ret};
  invoke_policy(policy, args, "destroy", 7);
}
