/*
 * Runs a collocated operation in the caller's thread: it takes the servant from the object
 * reference, looks up the skeleton for the strategy and calls it directly.
 */
#include "zot/portable_server/Direct_Collocation_Upcall_Wrapper.h"

#include "zot/policies/Abstract_ServantBase.h"
#include "zot/portable_server/ForwardRequest.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace ZOT {

void Direct_Collocation_Upcall_Wrapper::upcall(CORBA::Object_ptr obj,
                                               CORBA::Object_out forward,
                                               bool &forwarded, Argument **args,
                                               int count, const char *op,
                                               std::size_t op_len,
                                               Collocation_Strategy strategy) {
  ZOT_Abstract_ServantBase *const servant =
      obj != nullptr ? obj->_servant() : nullptr;
  ZOT_Collocated_Skeleton skel = nullptr;
  // The order matters: the null tests come first, so `_find` is reached only with a servant and a
  // name.
  if (servant == nullptr || op == nullptr ||
      servant->_find(op, skel, strategy, op_len) == -1 || skel == nullptr)
    throw CORBA::BAD_OPERATION(CORBA::OMGVMCID | 2, CORBA::COMPLETED_NO);
  try {
    skel(servant, args, count);
  } catch (const PortableServer::ForwardRequest &request) {
    // The exception's own reference ends with the exception, so the caller needs a duplicate that
    // outlives this handler.
    forward = CORBA::Object::_duplicate(request.forward_reference.in());
    forwarded = true;
  }
}

} // namespace ZOT
