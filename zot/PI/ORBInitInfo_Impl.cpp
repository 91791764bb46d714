/*
 * Puts what an ORB initializer asks for into the core being initialised. Operations fetch the core
 * through core(), so they stop with OBJECT_NOT_EXIST once invalidate() has cleared the pointer;
 * codec_factory() asks for it only until its factory is cached. Interceptors, policy factories,
 * initial references and thread slots are handed on to the core or to objects it supplies. Kept
 * here are the argument pointer, the cached factory and the running slot count, which the registry
 * reads back after a phase.
 */
#include "zot/PI/ORBInitInfo_Impl.h"

#include <cerrno>
#include <memory>
#include <new>

#include "zot/codec_factory/CodecFactory_Impl.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ServerRequestInterceptor_Adapter.h"
#include "zot/policies/PolicyFactory_Registry_Adapter.h"
#include "zot/types/CORBA_String.h"
#include "zot/PI/PI_Ids.h"
#include "zot/PI/PI_Raise.h"

namespace {

// Null or empty: no name an initial reference can have.
void check_id(const char *id) {
  if (id == nullptr || *id == '\0')
    throw PortableInterceptor::ORBInitInfo::InvalidName();
}

} // namespace

// slot_id is the number of slots already allocated: post_init's object starts from the count
// pre_init's ended with, so ids go on rising across both phases.
ZOT_ORBInitInfo::ZOT_ORBInitInfo(ZOT_ORB_Core *orb_core, int argc, char *argv[],
                                 PortableInterceptor::SlotId slot_id)
    : orb_core_(orb_core), argc_(argc), argv_(argv), slot_count_(slot_id) {}

ZOT_ORBInitInfo::~ZOT_ORBInitInfo() = default;

ZOT_ORB_Core &ZOT_ORBInitInfo::core() const {
  if (orb_core_ == nullptr)
    throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  return *orb_core_;
}

CORBA::StringSeq *ZOT_ORBInitInfo::arguments() {
  // Called only for its check: an invalidated object raises before argv_ is touched.
  core();
  // Owned here until the end, so an exception while the strings are copied does not leak the
  // sequence.
  std::unique_ptr<CORBA::StringSeq> words(new CORBA::StringSeq);
  // A negative argc counts as none; cast directly, it would become a huge unsigned length.
  const CORBA::ULong count = argc_ > 0 ? static_cast<CORBA::ULong>(argc_) : 0;
  words->length(count);
  // The cast to const char * selects the assignment that copies. Assigning a plain char * would
  // make the sequence adopt the argv string and later free memory it does not own.
  for (CORBA::ULong i = 0; i < count; ++i)
    (*words)[i] = static_cast<const char *>(argv_[i]);
  return words.release();
}

char *ZOT_ORBInitInfo::orb_id() {
  return CORBA::string_dup(core().orbid());
}

IOP::CodecFactory_ptr ZOT_ORBInitInfo::codec_factory() {
  if (CORBA::is_nil(codec_factory_.in())) {
    // Made for the core itself: in pre_init the core has no CORBA::ORB yet
    // to hand a loader.
    ZOT_ORB_Core &orb_core = core();
    ZOT_CodecFactory *const made =
        new (std::nothrow) ZOT_CodecFactory(&orb_core);
    if (made == nullptr)
      ZOT::PI::raise_no_memory();
    // The _var takes over the reference the new object was born with, so nothing is duplicated
    // here; the return below adds the caller's own.
    codec_factory_ = made;
  }
  return IOP::CodecFactory::_duplicate(codec_factory_.in());
}

void ZOT_ORBInitInfo::register_initial_reference(const char *id,
                                                 CORBA::Object_ptr obj) {
  ZOT_ORB_Core &orb_core = core();
  // The id is tested before the object: an empty id with a nil object raises InvalidName, not
  // BAD_PARAM.
  check_id(id);
  if (CORBA::is_nil(obj))
    ZOT::PI::raise_bad_param(27);
  if (orb_core.object_ref_table().register_initial_reference(id, obj) == -1)
    throw PortableInterceptor::ORBInitInfo::InvalidName();
}

CORBA::Object_ptr ZOT_ORBInitInfo::resolve_initial_references(const char *id) {
  ZOT_ORB_Core &orb_core = core();
  check_id(id);
  // pre_init runs before the core's start-up made its ORB.
  if (orb_core.orb() == nullptr)
    ZOT::PI::raise_bad_inv_order(14);
  return orb_core.orb()->resolve_initial_references(id);
}

void ZOT_ORBInitInfo::add_client_request_interceptor(
    PortableInterceptor::ClientRequestInterceptor_ptr interceptor) {
  core().add_interceptor(interceptor);
}

void ZOT_ORBInitInfo::add_server_request_interceptor(
    PortableInterceptor::ServerRequestInterceptor_ptr interceptor) {
  ZOT::ServerRequestInterceptor_Adapter *const adapter =
      core().serverrequestinterceptor_adapter_i();
  // Without an adapter there is nowhere to keep the interceptor, so the initializer gets an
  // exception instead of a registration that silently vanishes.
  if (adapter == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  adapter->add_interceptor(interceptor);
}

void ZOT_ORBInitInfo::add_ior_interceptor(
    PortableInterceptor::IORInterceptor_ptr interceptor) {
  core().add_interceptor(interceptor);
}

PortableInterceptor::SlotId ZOT_ORBInitInfo::allocate_slot_id() {
  core();
  // The old count is the new id: with 2 slots allocated this returns 2 and leaves 3, so the valid
  // ids are 0 to 2.
  return slot_count_++;
}

void ZOT_ORBInitInfo::register_policy_factory(
    CORBA::PolicyType type,
    PortableInterceptor::PolicyFactory_ptr policy_factory) {
  ZOT::PolicyFactory_Registry_Adapter *const registry =
      core().policy_factory_registry_locked();
  if (registry == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  registry->register_policy_factory(type, policy_factory);
}

CORBA::Boolean ZOT_ORBInitInfo::_is_a(const char *id) {
  return ZOT::is_one_of(id,
                        {"IDL:ZOT_ORBInitInfo:1.0", ZOT_PI_ID("ORBInitInfo"),
                         ZOT_PI_ID("ORBInitInfo_3_1"), ZOT_LOCAL_OBJECT_IDS});
}

const char *ZOT_ORBInitInfo::_interface_repository_id() const {
  return "IDL:ZOT_ORBInitInfo:1.0";
}

void ZOT_ORBInitInfo::add_client_request_interceptor_with_policy(
    PortableInterceptor::ClientRequestInterceptor_ptr interceptor,
    const CORBA::PolicyList &policies) {
  core().add_interceptor(interceptor, policies);
}

void ZOT_ORBInitInfo::add_server_request_interceptor_with_policy(
    PortableInterceptor::ServerRequestInterceptor_ptr interceptor,
    const CORBA::PolicyList &policies) {
  ZOT::ServerRequestInterceptor_Adapter *const adapter =
      core().serverrequestinterceptor_adapter_i();
  if (adapter == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  adapter->add_interceptor(interceptor, policies);
}

void ZOT_ORBInitInfo::add_ior_interceptor_with_policy(
    PortableInterceptor::IORInterceptor_ptr, const CORBA::PolicyList &) {
  // Checked first so that an invalidated object answers OBJECT_NOT_EXIST here too, and not
  // NO_IMPLEMENT.
  core();
  throw CORBA::NO_IMPLEMENT(CORBA::SystemException::_zot_minor_code(
                                ZOT::UNKNOWN_LOCATION_CODE, ENOTSUP),
                            CORBA::COMPLETED_NO);
}

CORBA::ORB_ptr ZOT_ORBInitInfo::_get_orb() {
  return CORBA::ORB::_duplicate(core().orb());
}

size_t ZOT_ORBInitInfo::allocate_tss_slot_id(QEL_CLEANUP_FUNC cleanup) {
  size_t slot = 0;
  // This slot is an index into the core's thread storage, unrelated to the ids of
  // allocate_slot_id(), and slot_count_ does not change. errno is read straight after the failing
  // call, before anything else can overwrite it.
  if (core().add_tss_cleanup_func(cleanup, slot) != 0)
    throw CORBA::INTERNAL(CORBA::SystemException::_zot_minor_code(0, errno),
                          CORBA::COMPLETED_NO);
  return slot;
}

// The cast gives null for a null or foreign object, and _duplicate passes null through. Otherwise
// the result carries a reference of its own that the caller must release. The virtual bases rule
// out a static_cast.
ZOT_ORBInitInfo *ZOT_ORBInitInfo::_narrow(CORBA::Object_ptr obj) {
  return _duplicate(dynamic_cast<ZOT_ORBInitInfo *>(obj));
}

ZOT_ORBInitInfo *ZOT_ORBInitInfo::_duplicate(ZOT_ORBInitInfo *obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}
