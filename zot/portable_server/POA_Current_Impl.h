#ifndef ZOT_PORTABLE_SERVER_POA_CURRENT_IMPL_H
#define ZOT_PORTABLE_SERVER_POA_CURRENT_IMPL_H

// One thread's record of the upcall it is running: POA, object id, key,
// servant and priority. It lives on the stack of the upcall; `setup`
// makes it the thread's innermost record and `teardown` brings back the
// one it hid, so nested upcalls of one thread form a stack.

#include <cstdint>

#include "zot/portable_server/PortableServer_Fwd.h"
#include "zot/standard/ObjectKey.h"

class ZOT_ORB_Core;
class ZOT_Root_POA;

namespace ZOT {
namespace Portable_Server {

class POA_Current_Impl {
public:
  // Ids up to this size are kept inside the record, with no allocation.
  static constexpr CORBA::ULong inline_id_size = 512;

  POA_Current_Impl();
  // Teardown is the owner's job (the upcall's clean-up): a record never
  // set up has nothing to restore.
  ~POA_Current_Impl() = default;
  POA_Current_Impl(const POA_Current_Impl &) = delete;
  POA_Current_Impl &operator=(const POA_Current_Impl &) = delete;

  // Makes this record the calling thread's innermost one.
  void setup(ZOT_Root_POA *poa, const ZOT::ObjectKey &key);
  // Gives the thread back the record `setup` hid.
  void teardown();
  POA_Current_Impl *previous() const { return previous_; }

  // A new reference to the POA; nil when there is none.
  PortableServer::POA_ptr get_POA();
  // A new copy of the object id; CORBA::NO_MEMORY when it cannot be made.
  PortableServer::ObjectId *get_object_id() const;
  // The request's reference: the POA's for the active object id, or, on a
  // non-retaining POA, one made for the id and the servant's interface.
  CORBA::Object_ptr get_reference();
  // The servant, no reference added.
  PortableServer::Servant get_servant() const { return servant_; }
  ZOT_ORB_Core &orb_core() const;

  ZOT_Root_POA *poa() const { return poa_; }
  const ZOT::ObjectKey *object_key() const { return object_key_; }
  const PortableServer::ObjectId &object_id() const { return object_id_; }
  // Copies `id` in: inline up to `inline_id_size` octets, else on the heap.
  void object_id(const PortableServer::ObjectId &id);
  // Refers to `id`'s octets without copying; `id` must outlive the use.
  void replace_object_id(const PortableServer::ObjectId &id);
  void servant(PortableServer::Servant servant) { servant_ = servant; }
  CORBA::Short priority() const { return priority_; }
  void priority(CORBA::Short priority) { priority_ = priority; }

private:
  ZOT_Root_POA *poa_ = nullptr;
  CORBA::Octet id_buffer_[inline_id_size];
  PortableServer::ObjectId object_id_;
  const ZOT::ObjectKey *object_key_ = nullptr;
  PortableServer::Servant servant_ = nullptr;
  CORBA::Short priority_ = -1;
  POA_Current_Impl *previous_ = nullptr;
  bool setup_done_ = false;
  void **slot_ = nullptr;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_POA_CURRENT_IMPL_H
