#include "zot/any_typecode/TypeCodeFactory_Adapter.h"

#include "qel/Dynamic_Service_T.h"
#include "zot/types/SystemException.h"

ZOT_TypeCodeFactory_Adapter::~ZOT_TypeCodeFactory_Adapter() = default;

namespace ZOT {
namespace TypeCode {

// The default name; the ORB core offers no setting for it yet.
const char *const typecodefactory_adapter_name = "TypeCodeFactory_Adapter";

ZOT_TypeCodeFactory_Adapter &typecode_factory(bool for_alias) {
  auto *const adapter =
      QEL_Dynamic_Service<ZOT_TypeCodeFactory_Adapter>::instance(
          typecodefactory_adapter_name);
  if (adapter != nullptr)
    return *adapter;
  if (for_alias)
    throw CORBA::INITIALIZE(0, CORBA::COMPLETED_NO);
  throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
}

} // namespace TypeCode
} // namespace ZOT
