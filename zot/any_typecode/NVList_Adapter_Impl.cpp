/*
 * Makes argument lists and single named values for callers and registers itself as a service
 * during static initialization. New objects start with one reference: the caller owns that of a
 * list or a lone named value, while a list owns those of its items.
 */
#include "zot/any_typecode/NVList_Adapter_Impl.h"

#include <cerrno>
#include <memory>
#include <new>

#include "qel/Service_Config.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/NVList.h"

namespace {

[[noreturn]] void no_memory() {
  throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(
                             ZOT::UNKNOWN_LOCATION_CODE, ENOMEM),
                         CORBA::COMPLETED_NO);
}

} // namespace

void ZOT_NVList_Adapter_Impl::create_list(CORBA::Long count,
                                          CORBA::NVList_ptr &list) {
  // Null first, so a refused count leaves the caller no stale pointer.
  list = nullptr;
  // A negative count would be taken as some four billion items.
  if (count < 0)
    throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  list = new (std::nothrow) CORBA::NVList;
  if (list == nullptr)
    no_memory();
  for (CORBA::Long i = 0; i < count; ++i) {
    // Flags default to 0, which add() would refuse for want of a mode bit, hence append().
    // Encoding and decoding pass over such an item, as 0 shares no bit with any mask.
    CORBA::NamedValue_ptr nv = new (std::nothrow) CORBA::NamedValue;
    if (nv == nullptr)
      no_memory();
    // A queue node that cannot be made leaves the item out (errno ENOMEM).
    list->append(nv);
  }
}

void ZOT_NVList_Adapter_Impl::create_named_value(CORBA::NamedValue_ptr &nv) {
  nv = new (std::nothrow) CORBA::NamedValue;
  if (nv == nullptr)
    no_memory();
}

int ZOT_NVList_Adapter_Impl::Initializer() {
  return QEL_Service_Config::current()->process_directive(
      qel_svc_desc_ZOT_NVList_Adapter_Impl);
}

QEL_FACTORY_DEFINE(ZOT_NVList_Adapter_Impl)
QEL_STATIC_SVC_DEFINE(ZOT_NVList_Adapter_Impl, "ZOT_NVList_Adapter", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)

namespace {
const int ZOT_Requires_NVList_Adapter_Impl_Initializer =
    ZOT_NVList_Adapter_Impl::Initializer();
} // namespace
