#include "zot/types/AnyTypeCode_Adapter.h"

#include "qel/Dynamic_Service_T.h"
#include "zot/types/Debug.h"

namespace {

// The "AnyTypeCode_Adapter" service of the current configuration (a
// configuration made later falls back to the process-wide one, where the
// Any library registers it when loaded); null without that library.
ZOT_AnyTypeCode_Adapter *find_adapter() {
  return QEL_Dynamic_Service<ZOT_AnyTypeCode_Adapter>::instance(
      "AnyTypeCode_Adapter");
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

ZOT_AnyTypeCode_Adapter *any_insertion_adapter() {
  ZOT_AnyTypeCode_Adapter *const adapter = find_adapter();
  if (adapter == nullptr)
    ZOTLIB_LOG(LM_ERROR, "(%P|%t) %p\n",
               "ERROR: unable to find AnyTypeCode Adapter ");
  return adapter;
}

} // namespace ZOT
