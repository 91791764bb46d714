/*
 * Looks the factory adapter up by name on each call and turns a failed lookup into a CORBA system
 * exception, so callers have no null to test.
 */
#include "zot/any_typecode/TypeCode_Factory.h"

#include "qel/Dynamic_Service_T.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace TypeCode {

ZOT_TypeCodeFactory_Adapter &typecode_factory(bool for_alias) {
  auto *const adapter =
      QEL_Dynamic_Service<ZOT_TypeCodeFactory_Adapter>::instance(
          ZOT_ORB_Core::typecodefactory_adapter_name());
  if (adapter != nullptr)
    return *adapter;
  if (for_alias)
    throw CORBA::INITIALIZE(0, CORBA::COMPLETED_NO);
  throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
}

} // namespace TypeCode
} // namespace ZOT
