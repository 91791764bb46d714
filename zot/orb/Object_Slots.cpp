// The core's side of what an object reference asks of it
// (zot/policies/Object_Slots.h).
#include "zot/policies/Object_Slots.h"

#include "qel/Dynamic_Service_T.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Resource_Factory.h"
#include "zot/orb/Service_Callbacks.h"
#include "zot/policies/Dynamic_Adapter.h"

namespace {

// What "-ORBResourceUsage lazy" selects.
constexpr int lazy_resource_usage = 1;

} // namespace

ZOT_ORB_Core *ZOT::default_orb_core() {
  return ZOT_ORB_Core_instance();
}

// The caller must release the result; a null core gives a nil reference.
CORBA::ORB_ptr ZOT::duplicate_orb_of(const ZOT_ORB_Core *core) {
  return CORBA::ORB::_duplicate(core != nullptr ? core->orb() : nullptr);
}

// True only for strategy 1; strategy 0, or a core without a resource factory, means references are
// decoded at once.
bool ZOT::reads_references_lazily(ZOT_ORB_Core &core) {
  ZOT_Resource_Factory *const factory = core.resource_factory();
  return factory != nullptr &&
         factory->resource_usage_strategy() == lazy_resource_usage;
}

// Without registered callbacks the answer is false, so this check alone never makes a reference
// nil.
bool ZOT::is_nil_by_callbacks(ZOT_ORB_Core &core, CORBA::Object *object) {
  ZOT_Service_Callbacks *const callbacks =
      core.fault_tolerance_service().service_callback();
  return callbacks != nullptr && callbacks->object_is_nil(object);
}

// Looks the adapter up on each call, under the name the ORB core class holds at that moment.
ZOT_Dynamic_Adapter *ZOT::dynamic_adapter() {
  return QEL_Dynamic_Service<ZOT_Dynamic_Adapter>::instance(
      ZOT_ORB_Core::dynamic_adapter_name());
}
