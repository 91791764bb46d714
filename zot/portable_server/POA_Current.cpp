/*
 * Answers questions about the current request by forwarding them to the record found in the
 * calling thread's `poa_current_impl_` slot. The object has no state of its own, so the slot alone
 * decides what each call sees.
 */
#include "zot/portable_server/POA_Current.h"

#include "zot/orb/TSS_Resources.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

// Null means either no thread resources or no upcall; `innermost` turns both into NoContext.
POA_Current_Impl *POA_Current::implementation() {
  ZOT_TSS_Resources *const tss = ZOT_TSS_Resources::instance();
  if (tss == nullptr)
    return nullptr;
  return static_cast<POA_Current_Impl *>(tss->poa_current_impl_);
}

// Ownership of neither record changes hands. The caller must keep the returned one to put it back
// later.
POA_Current_Impl *POA_Current::implementation(POA_Current_Impl *impl) {
  ZOT_TSS_Resources *const tss = ZOT_TSS_Resources::instance();
  if (tss == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  POA_Current_Impl *const old =
      static_cast<POA_Current_Impl *>(tss->poa_current_impl_);
  tss->poa_current_impl_ = impl;
  return old;
}

POA_Current_Impl &POA_Current::innermost() {
  POA_Current_Impl *const impl = implementation();
  if (impl == nullptr)
    throw PortableServer::Current::NoContext();
  return *impl;
}

PortableServer::POA_ptr POA_Current::get_POA() {
  return innermost().get_POA();
}

PortableServer::ObjectId *POA_Current::get_object_id() {
  return innermost().get_object_id();
}

CORBA::Object_ptr POA_Current::get_reference() {
  return innermost().get_reference();
}

PortableServer::Servant POA_Current::get_servant() {
  return innermost().get_servant();
}

} // namespace Portable_Server
} // namespace ZOT
