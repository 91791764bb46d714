#ifndef ZOT_STUB_SLOTS_H
#define ZOT_STUB_SLOTS_H

// What an object reference, a policy proxy, the ORB and its core ask of a
// reference's stub and its profiles: the stub's state, a stub made from a
// reference's profiles, the reference's policies, the few invocations a
// reference and a policy proxy make on themselves, and the URL form of a
// reference. The stubs define these above the core, so that the core
// knows them only by name. Each is one direct call.

#include "zot/types/CORBA_Fwd.h"
#include "zot/standard/Policy_Types.h"

class ZOT_Connector_Registry;
class ZOT_MProfile;
class ZOT_Profile;

namespace IOP {
struct IOR;
}

namespace CORBA {
class Policy;
typedef Policy *Policy_ptr;
class PolicyList;
class PolicyTypeSeq;
} // namespace CORBA

namespace ZOT {

class Object_Proxy_Broker;
class ObjectKey;

// -- the stub's state

ZOT_ORB_Core *stub_orb_core(const ZOT_Stub &stub);
const char *stub_type_id(const ZOT_Stub &stub);
void add_stub_ref(ZOT_Stub &stub);
void release_stub(ZOT_Stub &stub);

bool stub_is_collocated(const ZOT_Stub &stub);
void set_stub_collocated(ZOT_Stub &stub, bool collocated);
ZOT_Abstract_ServantBase *stub_servant(const ZOT_Stub &stub);
void set_stub_servant(ZOT_Stub &stub, ZOT_Abstract_ServantBase *servant);

// The stub's broker of the standard object operations; without a stub,
// the remote one.
Object_Proxy_Broker *proxy_broker_of(const ZOT_Stub *stub);
void set_proxy_broker(ZOT_Stub &stub, Object_Proxy_Broker *broker);

CORBA::ULong stub_hash(ZOT_Stub &stub, CORBA::ULong maximum);
bool stub_is_equivalent(ZOT_Stub &stub, CORBA::Object_ptr other);
bool marshal_stub(ZOT_Stub &stub, ZOT_OutputCDR &cdr);

// A copy of the key of the profile the stub uses (the caller's); null
// when it has none.
ObjectKey *stub_key(ZOT_Stub &stub);

// The profiles the stub was made with, and those it was forwarded to
// (null: none).
ZOT_MProfile &base_profiles_of(ZOT_Stub &stub);
const ZOT_MProfile *forward_profiles_of(ZOT_Stub &stub);

// -- stubs made from profiles

// The stub of `ior`'s profiles, read for `core`, and initialised for
// `object`; null (with the reason logged) when no profile can be read or
// no stub made.
ZOT_Stub *stub_of_ior(ZOT_ORB_Core &core, const IOP::IOR &ior,
                      CORBA::Object &object);

// Reads `count` (> 0) tagged profiles from `cdr` into a reference `x` of
// `type_id` for `core`; false when one cannot be read or no reference
// made.
bool read_object(ZOT_InputCDR &cdr, ZOT_ORB_Core &core, const char *type_id,
                 CORBA::ULong count, CORBA::Object_ptr &x);

// A reference from the URL form `text`, through `connectors`; throws
// INV_OBJREF with the minor code `invalid_minor` for text no protocol
// reads. Nil when no reference could be made.
CORBA::Object_ptr object_of_url(ZOT_ORB_Core &core,
                                ZOT_Connector_Registry &connectors,
                                const char *text, CORBA::ULong invalid_minor);

// The URL form of the first of the stub's profiles that gives one (the
// caller's); null when none does.
char *url_of(ZOT_Stub &stub);

// -- policies

// Hands `policies` to each profile of `profiles`.
void set_profile_policies(ZOT_MProfile &profiles, CORBA::PolicyList *policies);
// Gives the stub's base profiles `policies` as their policy list.
void set_stub_policy_list(ZOT_Stub &stub, CORBA::PolicyList *policies);

CORBA::Policy_ptr stub_policy(ZOT_Stub &stub, CORBA::PolicyType type);
CORBA::Policy_ptr stub_cached_policy(ZOT_Stub &stub,
                                     ZOT_Cached_Policy_Type type);
CORBA::PolicyList *stub_policy_overrides(ZOT_Stub &stub,
                                         const CORBA::PolicyTypeSeq &types);
// A new reference to a copy of the stub with `policies` as overrides
// (the caller's), collocated as `collocated` says.
CORBA::Object_ptr object_with_overrides(ZOT_Stub &stub,
                                        const CORBA::PolicyList &policies,
                                        CORBA::SetOverrideType set_add,
                                        bool collocated);

// Whether `core` serves the object of `profile` alone.
bool is_collocated_profile(ZOT_ORB_Core &core, ZOT_Profile *profile);

// -- invocations a reference makes on itself

// A locate request to `target`'s server; false, with the policies that
// stood in the way in `inconsistent` (the caller's), when they did.
bool validate_by_locate(CORBA::Object &target,
                        CORBA::PolicyList *&inconsistent);

// The operations of a policy proxy, invoked on its object.
CORBA::PolicyType invoke_policy_type(CORBA::Object &policy);
CORBA::Policy_ptr invoke_policy_copy(CORBA::Object &policy);
void invoke_policy_destroy(CORBA::Object &policy);

} // namespace ZOT

#endif // ZOT_STUB_SLOTS_H
