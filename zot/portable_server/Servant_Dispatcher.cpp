/*
 * Supplies the default behaviour around servant upcalls and creates Root POAs. Before a remote
 * request it lets the POA's network priority hook act on the request; the collocated and
 * post-invoke steps do nothing, so the scratch state of the upcall stays as it was passed in.
 */
#include "zot/portable_server/Servant_Dispatcher.h"

#include <new>

#include "zot/portable_server/Network_Priority_Hook.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/SystemException.h"

ZOT_Servant_Dispatcher::~ZOT_Servant_Dispatcher() = default;

ZOT_Default_Servant_Dispatcher::~ZOT_Default_Servant_Dispatcher() = default;

// The POA's network priority hook marks the reply's transport; a
// configuration without the hook service gives the POA none.
void ZOT_Default_Servant_Dispatcher::pre_invoke_remote_request(
    ZOT_Root_POA &poa, CORBA::Short, ZOT_ServerRequest &request,
    ZOT::Portable_Server::Pre_Invoke_State &) {
  if (ZOT_Network_Priority_Hook *const hook = poa.network_priority_hook())
    hook->set_dscp_codepoint(request, poa);
}

void ZOT_Default_Servant_Dispatcher::pre_invoke_collocated_request(
    ZOT_Root_POA &, CORBA::Short, ZOT::Portable_Server::Pre_Invoke_State &) {}

void ZOT_Default_Servant_Dispatcher::post_invoke(
    ZOT_Root_POA &, ZOT::Portable_Server::Pre_Invoke_State &) {}

ZOT_Root_POA *ZOT_Default_Servant_Dispatcher::create_Root_POA(
    const QEL_String_Base<char> &name, PortableServer::POAManager *poa_manager,
    const ZOT_POA_Policy_Set &policies, QEL_Lock &lock,
    QEL_Thread_Mutex &thread_lock, ZOT_ORB_Core &orb_core,
    ZOT_Object_Adapter *object_adapter) {
  // The nothrow form turns a failed allocation into null, reported below as a CORBA exception
  // instead of std::bad_alloc. Exceptions from the constructor itself still pass through. The null
  // argument is the parent.
  ZOT_Root_POA *const made = new (std::nothrow)
      ZOT_Root_POA(name, poa_manager, policies, nullptr, lock, thread_lock,
                   orb_core, object_adapter);
  if (made == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  return made;
}
