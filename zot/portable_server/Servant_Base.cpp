/*
 * Answers the CORBA::Object operations for a servant, counts its references, builds stubs that
 * refer to it, and runs requests on it. Both dispatch functions turn the request's operation name
 * into a skeleton through find_skeleton, _find and the operation table, then call that skeleton
 * with the derived servant. A stub comes from the request running in this thread when it belongs
 * to this servant, and otherwise from the default POA. The reference count is atomic, and the drop
 * that takes it to zero deletes the object, so a servant must live on the heap if its count can
 * reach zero.
 */
#include "zot/portable_server/Servant_Base.h"

#include <cstring>

#include "qel/Dynamic_Service_Base.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/IFR_Client_Adapter.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/TSS_Resources.h"
#include "zot/portable_server/Direct_Collocation_Upcall_Wrapper.h"
#include "zot/portable_server/Operation_Table.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

// The comparison is exact and case-sensitive, and a null id gives false rather than an error.
CORBA::Boolean ZOT_ServantBase::_is_a(const char *logical_type_id) {
  return logical_type_id != nullptr &&
         std::strcmp(logical_type_id, "IDL:omg.org/CORBA/Object:1.0") == 0;
}

CORBA::Boolean ZOT_ServantBase::_non_existent() {
  return false;
}

ZOT_IFR_Client_Adapter *ZOT_ServantBase::ifr_client_adapter() {
  void *const found = QEL_Dynamic_Service_Base::instance(
      ZOT_ORB_Core::ifr_client_adapter_name(), false);
  // A void pointer carries no class information, so it is first cast to the service base and then
  // checked at run time. A service that is absent, or is of another class, gives null.
  return dynamic_cast<ZOT_IFR_Client_Adapter *>(
      static_cast<QEL_Service_Object *>(found));
}

CORBA::InterfaceDef_ptr ZOT_ServantBase::_get_interface() {
  ZOT_IFR_Client_Adapter *const adapter = ifr_client_adapter();
  if (adapter == nullptr)
    throw CORBA::INTF_REPOS(0, CORBA::COMPLETED_NO);
  ZOT_ORB_Core *const core = ZOT_ORB_Core_instance();
  // Without an ORB core the adapter is still asked, with a null ORB.
  return adapter->get_interface(core != nullptr ? core->orb() : nullptr,
                                _interface_repository_id());
}

CORBA::Object_ptr ZOT_ServantBase::_get_component() {
  return nullptr;
}

char *ZOT_ServantBase::_repository_id() {
  // The caller gets its own copy and must free it with CORBA::string_free.
  return CORBA::string_dup(_interface_repository_id());
}

void ZOT_ServantBase::_add_ref() {
  // Relaxed order is enough here: whoever adds a reference already holds one, so the count cannot
  // reach zero meanwhile.
  ref_count_.fetch_add(1, std::memory_order_relaxed);
}

void ZOT_ServantBase::_remove_ref() {
  // fetch_sub returns the value before the subtraction, so 1 means this was the last reference: a
  // new servant with one _add_ref is deleted by the second _remove_ref. The acquire-release order
  // makes what other threads wrote before their own drops visible to the destructor.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

CORBA::ULong ZOT_ServantBase::_refcount_value() const {
  return ref_count_.load(std::memory_order_acquire);
}

PortableServer::POA_ptr ZOT_ServantBase::_default_POA() {
  ZOT_ORB_Core *const core = ZOT_ORB_Core_instance();
  if (core == nullptr)
    throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
  // The var releases this reference on return; the caller owns the one that _narrow gives.
  CORBA::Object_var root = core->root_poa();
  return PortableServer::POA::_narrow(root.in());
}

ZOT_Stub *ZOT_ServantBase::_create_stub() {
  ZOT_Stub *stub = running_request_stub();
  if (stub == nullptr)
    stub = default_POA_stub();
  // Set on both paths, so the stub names its servant's ORB whether it came from the request or
  // from the POA.
  stub->servant_orb(stub->orb_core()->orb());
  return stub;
}

ZOT_Stub *ZOT_ServantBase::running_request_stub() {
  // Inside an upcall of this servant the reference is the request's own
  // object: same POA, same id, no new activation.
  ZOT_TSS_Resources *const tss = ZOT_TSS_Resources::instance();
  const ZOT::Portable_Server::POA_Current_Impl *const record =
      tss != nullptr ? static_cast<ZOT::Portable_Server::POA_Current_Impl *>(
                           tss->poa_current_impl_)
                     : nullptr;
  // The thread may be running another servant's upcall, or none at all. The record counts only
  // when it names this very object and has both a POA and a key, since both are dereferenced
  // below.
  if (record == nullptr || record->get_servant() != this ||
      record->poa() == nullptr || record->object_key() == nullptr)
    return nullptr;
  return record->poa()->key_to_stub(
      *record->object_key(), _interface_repository_id(), record->priority());
}

ZOT_Stub *ZOT_ServantBase::default_POA_stub() {
  PortableServer::POA_var poa = _default_POA();
  if (CORBA::is_nil(poa.in()))
    throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
  CORBA::Object_var reference = poa->servant_to_reference(this);
  ZOT_Stub *const stub =
      CORBA::is_nil(reference.in()) ? nullptr : reference->_stubobj();
  if (stub == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  // The reference releases its hold on the stub when this function returns, so the caller needs a
  // count of its own.
  stub->_incr_refcnt();
  return stub;
}

namespace {
// The tables compare names up to their NUL: a name read from the wire with
// a NUL inside would otherwise run the operation its first part names.
bool whole_name(const char *opname, size_t length) {
  // Exactly `length` bytes are searched: "_is_a", a NUL and "xyz" with length 9 is refused, while
  // "_is_a" with length 5 passes. A length of 0, the default of _find, checks nothing.
  return std::memchr(opname, '\0', length) == nullptr;
}
} // namespace

int ZOT_ServantBase::_find(const char *opname, ZOT_Skeleton &skelfunc,
                           size_t length) {
  // -1 also stands for a servant whose skeleton set no table, so callers treat it like an unknown
  // operation.
  if (optable_ == nullptr || !whole_name(opname, length))
    return -1;
  return optable_->find(opname, skelfunc, static_cast<unsigned int>(length));
}

int ZOT_ServantBase::_find(const char *opname,
                           ZOT_Collocated_Skeleton &skelfunc,
                           ZOT::Collocation_Strategy strategy, size_t length) {
  if (optable_ == nullptr || !whole_name(opname, length))
    return -1;
  return optable_->find(opname, skelfunc, strategy,
                        static_cast<unsigned int>(length));
}

void ZOT_ServantBase::_collocated_dispatch(CORBA::Object_ptr obj,
                                           CORBA::Object_out forward_obj,
                                           bool &is_forwarded,
                                           ZOT::Argument **args, int num_args,
                                           const char *op, size_t op_len,
                                           ZOT::Collocation_Strategy strategy) {
  ZOT::Direct_Collocation_Upcall_Wrapper().upcall(
      obj, forward_obj, is_forwarded, args, num_args, op, op_len, strategy);
}

ZOT_Skeleton ZOT_ServantBase::find_skeleton(ZOT_ServerRequest &request) {
  const char *const name =
      request.operation() != nullptr ? request.operation() : "";
  ZOT_Skeleton skel = nullptr;
  // A table entry may exist with a null skeleton; refusing it here means the dispatchers never
  // call through a null pointer.
  if (_find(name, skel, request.operation_length()) == -1 || skel == nullptr)
    throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
  return skel;
}

void ZOT_ServantBase::synchronous_upcall_dispatch(ZOT_ServerRequest &request,
                                                  void *servant_upcall,
                                                  ZOT_ServantBase *derived) {
  // A sync-with-server oneway is answered as soon as it has arrived.
  if (request.sync_with_server() && !request.collocated() &&
      !request.is_queued())
    request.send_no_exception_reply();
  // The lookup stands outside the try block, so BAD_OPERATION passes to this function's caller
  // instead of being answered below.
  const ZOT_Skeleton skel = find_skeleton(request);
  // Fixed before the skeleton runs, so that the normal and the exception path follow the same
  // decision.
  const bool send_reply = !request.sync_with_server() &&
                          request.response_expected() &&
                          !request.deferred_reply();
  try {
    skel(request, servant_upcall, derived);
    if (send_reply)
      request.zot_send_reply();
  } catch (const CORBA::Exception &ex) {
    // With no reply due, the servant's exception ends here and nobody is told.
    if (!send_reply)
      return;
    // A collocated caller is in this process and receives the exception itself rather than a reply
    // message.
    if (request.collocated())
      throw;
    request.zot_send_reply_exception(ex);
  }
}

void ZOT_ServantBase::asynchronous_upcall_dispatch(ZOT_ServerRequest &request,
                                                   void *servant_upcall,
                                                   ZOT_ServantBase *derived) {
  if (request.sync_with_server() && !request.is_queued())
    request.send_no_exception_reply();
  const ZOT_Skeleton skel = find_skeleton(request);
  try {
    skel(request, servant_upcall, derived);
  } catch (const CORBA::Exception &ex) {
    request.zot_send_reply_exception(ex);
  }
}
