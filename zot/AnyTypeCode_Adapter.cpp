#include "zot/AnyTypeCode_Adapter.h"

#include "zot/Debug.h"

namespace {

// The "AnyTypeCode_Adapter" service of the current configuration. The
// framework's typed lookup of services by name is not there yet, so no
// adapter can have been registered and none is found.
ZOT_AnyTypeCode_Adapter *find_adapter() {
  return nullptr;
}

} // namespace

ZOT_AnyTypeCode_Adapter::~ZOT_AnyTypeCode_Adapter() = default;

namespace ZOT {

CORBA::TypeCode_ptr exception_type(Exception_Type type) {
  ZOT_AnyTypeCode_Adapter *const adapter = find_adapter();
  if (adapter == nullptr) {
    ZOTLIB_LOG(LM_ERROR, "(%P|%t) %p\n",
               "Unable to find the AnyTypeCode Adapter instance");
    return nullptr;
  }
  return (adapter->*type)();
}

} // namespace ZOT
