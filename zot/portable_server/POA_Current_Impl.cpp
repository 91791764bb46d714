#include "zot/portable_server/POA_Current_Impl.h"

#include <cstring>
#include <new>

#include "zot/orb/TSS_Resources.h"
#include "zot/portable_server/POA_Initializer.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/types/SystemException.h"

namespace {
// Linking this unit registers the POA's services.
const int ZOT_Requires_POA_Initializer = ZOT_POA_Initializer::init();
} // namespace

namespace ZOT {
namespace Portable_Server {

POA_Current_Impl::POA_Current_Impl()
    : object_id_(inline_id_size, 0, id_buffer_, false) {}

void POA_Current_Impl::setup(ZOT_Root_POA *poa, const ZOT::ObjectKey &key) {
  poa_ = poa;
  object_key_ = &key;
  ZOT_TSS_Resources *const tss = ZOT_TSS_Resources::instance();
  if (tss == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  slot_ = &tss->poa_current_impl_;
  previous_ = static_cast<POA_Current_Impl *>(*slot_);
  *slot_ = this;
  setup_done_ = true;
}

void POA_Current_Impl::teardown() {
  if (!setup_done_)
    return;
  *slot_ = previous_;
  setup_done_ = false;
}

PortableServer::POA_ptr POA_Current_Impl::get_POA() {
  return PortableServer::POA::_duplicate(poa_);
}

PortableServer::ObjectId *POA_Current_Impl::get_object_id() const {
  // Callers dereference the copy: a failed allocation must not come back
  // as a null id.
  try {
    PortableServer::ObjectId *const copy =
        new (std::nothrow) PortableServer::ObjectId(object_id_);
    if (copy != nullptr)
      return copy;
  } catch (const std::bad_alloc &) {
    // the octets' buffer could not be had either
  }
  throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
}

CORBA::Object_ptr POA_Current_Impl::get_reference() {
  if (poa_->cached_policies().servant_retention() == PortableServer::RETAIN)
    return poa_->id_to_reference(object_id_);
  // A non-retaining POA remembers no object to look up: the reference is
  // made again for the request's id and the interface its servant serves.
  const char *const type_id =
      servant_ != nullptr ? servant_->_interface_repository_id() : "";
  return poa_->create_reference_with_id(object_id_, type_id);
}

ZOT_ORB_Core &POA_Current_Impl::orb_core() const {
  return poa_->orb_core();
}

void POA_Current_Impl::object_id(const PortableServer::ObjectId &id) {
  if (&id == &object_id_)
    return;
  const CORBA::ULong length = id.length();
  if (length > inline_id_size) {
    object_id_ = id;
    return;
  }
  if (length != 0)
    std::memmove(id_buffer_, id.get_buffer(), length);
  object_id_.replace(inline_id_size, length, id_buffer_, false);
}

void POA_Current_Impl::replace_object_id(const PortableServer::ObjectId &id) {
  if (&id == &object_id_)
    return;
  // The sequence only refers to the octets: nothing is written through it.
  object_id_.replace(id.maximum(), id.length(),
                     const_cast<CORBA::Octet *>(id.get_buffer()), false);
}

} // namespace Portable_Server
} // namespace ZOT
