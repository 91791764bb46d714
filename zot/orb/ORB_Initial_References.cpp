// CORBA::ORB's initial references: resolution in its fixed order, the
// registration operations, and the multicast default for the discoverable
// services.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <string>

#include "qel/Guard_T.h"
#include "qel/OS_NS_stdio.h"
#include "qel/Time_Value.h"
#include "zot/orb/ORB.h"
#include "zot/types/ORB_Constants.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"
#include "zot/types/SystemException.h"

namespace CORBA {

namespace {

typedef void (ZOT_ORB_Core::*Loader)();

// A core object made on first use: the core's loader fills the field the
// getter reads.
struct Core_Object {
  const char *name;
  Loader load;
  Object_ptr (*get)(ZOT_ORB_Core &);
};

// The table holds plain functions of the core alone, so each value of the enumeration gets its own
// instance that passes it to optional_object.
template <ZOT_ORB_Core::Optional_Object Which>
Object_ptr optional(ZOT_ORB_Core &core) {
  return core.optional_object(Which);
}
Object_ptr poa_current(ZOT_ORB_Core &core) {
  return core.poa_current();
}
Object_ptr pi_current(ZOT_ORB_Core &core) {
  return core.pi_current();
}

const Core_Object core_objects[] = {
    {"POACurrent", &ZOT_ORB_Core::resolve_poa_current_i, poa_current},
    {"IORManipulation", &ZOT_ORB_Core::resolve_iormanipulation_i,
     optional<ZOT_ORB_Core::IOR_MANIPULATION>},
    {"IORTable", &ZOT_ORB_Core::resolve_ior_table_i,
     optional<ZOT_ORB_Core::IOR_TABLE>},
    {"AsyncIORTable", &ZOT_ORB_Core::resolve_async_ior_table_i,
     optional<ZOT_ORB_Core::ASYNC_IOR_TABLE>},
    {"DynAnyFactory", &ZOT_ORB_Core::resolve_dynanyfactory_i,
     optional<ZOT_ORB_Core::DYNANY_FACTORY>},
    {"TypeCodeFactory", &ZOT_ORB_Core::resolve_typecodefactory_i,
     optional<ZOT_ORB_Core::TYPECODE_FACTORY>},
    {"CodecFactory", &ZOT_ORB_Core::resolve_codecfactory_i,
     optional<ZOT_ORB_Core::CODEC_FACTORY>},
    {"CompressionManager", &ZOT_ORB_Core::resolve_compression_manager_i,
     optional<ZOT_ORB_Core::COMPRESSION_MANAGER>},
    {"Monitor", &ZOT_ORB_Core::resolve_monitor_i,
     optional<ZOT_ORB_Core::MONITOR>},
    {"PICurrent", &ZOT_ORB_Core::resolve_picurrent_i, pi_current},
};

// Made under the core lock, once: a new reference, nil when the loader
// finds nothing or the lock cannot be had.
Object_ptr load_core_object(ZOT_ORB_Core &core, const Core_Object &object) {
  // The field is tested and filled under one lock, so of two threads asking at once the second
  // finds what the first loaded.
  QEL_Guard<QEL_Thread_Mutex> guard(core.lock());
  if (!guard.locked())
    return Object::_nil();
  if (is_nil(object.get(core)))
    (core.*object.load)();
  // The core's field keeps its own reference and the caller gets another. It is taken before the
  // guard releases the lock.
  return Object::_duplicate(object.get(core));
}

// The multicast services with the variable and port each falls back on.
struct Discoverable {
  const char *name;
  const char *port_variable;
  UShort port;
};
// The rows must stay in the order of MCAST_SERVICEID: resolve_service indexes them by service id,
// and resolve_initial_references turns a row's index back into an id.
const Discoverable discoverable[ZOT::NO_OF_MCAST_SERVICES] = {
    {"NameService", "NameServicePort", 10013},
    {"TradingService", "TradingServicePort", 10016},
    {"ImplRepoService", "ImplRepoServicePort", 10018},
    {"InterfaceRepository", "InterfaceRepoServicePort", 10020}};

// What the core makes itself under `name`: a new reference or nil.
Object_ptr core_object(ORB &orb, ZOT_ORB_Core &core, const char *name) {
  if (std::strcmp(name, "RootPOA") == 0)
    return core.root_poa();
  if (std::strcmp(name, "ORBPolicyManager") == 0)
    return orb.resolve_policy_manager();
  if (std::strcmp(name, "PolicyCurrent") == 0)
    return orb.resolve_policy_current();
  for (const Core_Object &object : core_objects)
    if (std::strcmp(name, object.name) == 0)
      return load_core_object(core, object);
  return Object::_nil();
}

} // namespace

// The first source that has the name wins: core objects, registered references, the init-ref map,
// the environment, then resolve_rir. A reference registered as "RootPOA" is thus seen only when
// the core's own is nil. The caller owns the result.
Object_ptr ORB::resolve_initial_references(const char *name,
                                           QEL_Time_Value *timeout) {
  check_shutdown();
  if (name == nullptr)
    throw InvalidName();
  ZOT_ORB_Core *const core = live_core();
  {
    // The Object_var releases the reference unless _retn hands it to the caller.
    Object_var made(core_object(*this, *core, name));
    if (!is_nil(made.in()))
      return made._retn();
  }
  Object_ptr const registered =
      core->object_ref_table().resolve_initial_reference(name);
  if (!is_nil(registered))
    return registered;
  ZOT_ORB_Core::InitRefMap &init_refs = core->init_ref_map();
  const ZOT_ORB_Core::InitRefMap::iterator given =
      init_refs.find(ZOT_ORB_Parameters::String(name));
  // A name found here ends the search: whatever string_to_object returns or throws goes to the
  // caller, and the later sources are not tried.
  if (given != init_refs.end())
    return string_to_object(given->second.c_str());
  // For "NameService" the variable is "NameServiceIOR". One set to an empty string counts as
  // unset.
  const std::string variable = std::string(name) + "IOR";
  const char *const value = std::getenv(variable.c_str());
  if (value != nullptr && *value != '\0')
    return string_to_object(value);
  // Set only once the earlier sources have failed. A null timeout stores -1, which clears the one
  // left by an earlier call.
  set_timeout(timeout);
  // The names in the table differ, so at most one row matches. Other names reach resolve_rir with
  // the default reference unchanged.
  for (int id = 0; id < ZOT::NO_OF_MCAST_SERVICES; ++id)
    if (std::strcmp(name, discoverable[id].name) == 0)
      resolve_service(static_cast<ZOT::MCAST_SERVICEID>(id));
  Object_ptr const found = core->resolve_rir(name);
  if (is_nil(found))
    throw InvalidName();
  return found;
}

void ORB::resolve_service(ZOT::MCAST_SERVICEID service_id) {
  ZOT_ORB_Core *const core = live_core();
  ZOT_ORB_Parameters *const params = core->orb_params();
  // Threads resolving at once read and rewrite the default reference.
  QEL_Guard<QEL_Thread_Mutex> guard(core->lock());
  if (!guard.locked())
    return;
  static const char multicast_default[] = "mcast://:::";
  if (std::strncmp(params->default_init_ref(), multicast_default,
                   sizeof multicast_default - 1) != 0)
    return;
  // Zero means no port was configured. The environment variable is asked next, and the table's
  // port serves only when that variable is absent.
  unsigned port = params->service_port(service_id);
  if (port == 0) {
    const char *const value =
        std::getenv(discoverable[service_id].port_variable);
    // The variable's number is kept to 16 bits, as the port field is.
    port = value != nullptr
               ? static_cast<UShort>(std::strtol(value, nullptr, 10))
               : discoverable[service_id].port;
  }
  char reference[256] = {};
  QEL_OS::snprintf(reference, sizeof reference, "mcast://:%u::", port);
  params->default_init_ref(reference);
}

void ORB::register_initial_reference(const char *id, Object_ptr obj) {
  if (id == nullptr || *id == '\0')
    throw InvalidName();
  if (is_nil(obj))
    throw BAD_PARAM(OMGVMCID | 27, COMPLETED_NO);
  // Any nonzero answer from the table is reported to the caller as InvalidName.
  if (live_core()->object_ref_table().register_initial_reference(id, obj) != 0)
    throw InvalidName();
}

// Touches only the table of registered references. The name may still resolve afterwards through
// the core, the init-ref map or the environment.
Object_ptr ORB::unregister_initial_reference(const char *id) {
  if (id == nullptr || *id == '\0')
    throw InvalidName();
  Object_ptr const removed =
      live_core()->object_ref_table().unregister_initial_reference(id);
  if (is_nil(removed))
    throw InvalidName();
  return removed;
}

ORB_ObjectIdList *ORB::list_initial_services() {
  check_shutdown();
  return live_core()->list_initial_references();
}

// Keeps the whole timeout in one atomic count of microseconds, with -1 for none, so a reader never
// sees seconds from one call and microseconds from another.
void ORB::set_timeout(const QEL_Time_Value *timeout) {
  int64_t usec = -1;
  if (timeout != nullptr) {
    // Widened before multiplying, so large second counts do not overflow 32 bits: 2 s and 500000
    // us give 2500000.
    usec = static_cast<int64_t>(timeout->sec()) * 1000000 + timeout->usec();
    // A time already past allows no wait at all.
    if (usec < 0)
      usec = 0;
  }
  timeout_usec_.store(usec, std::memory_order_relaxed);
}

// Returns false and leaves `timeout` untouched when none is set. A stored 0 is a real timeout and
// returns true.
bool ORB::get_timeout(QEL_Time_Value &timeout) const {
  const int64_t usec = timeout_usec_.load(std::memory_order_relaxed);
  if (usec < 0)
    return false;
  timeout.set(static_cast<int32_t>(usec / 1000000),
              static_cast<int32_t>(usec % 1000000));
  return true;
}

} // namespace CORBA
