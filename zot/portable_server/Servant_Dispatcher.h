#ifndef ZOT_SERVANT_DISPATCHER_H
#define ZOT_SERVANT_DISPATCHER_H

// Hooks around each servant upcall and the maker of the Root POA. The
// object adapter owns one; a POA extension installs its own before the
// adapter is opened.

#include <cstdint>

#include "qel/String_Base.h"
#include "zot/types/Basic_Types.h"

class QEL_Lock;
class QEL_Thread_Mutex;
class ZOT_Object_Adapter;
class ZOT_ORB_Core;
class ZOT_POA_Policy_Set;
class ZOT_Root_POA;
class ZOT_ServerRequest;

namespace PortableServer {
class POAManager;
}

namespace ZOT {
namespace Portable_Server {

// A dispatcher's scratch for one upcall; all 0 at the start.
struct Pre_Invoke_State {
  uint32_t state_ = 0;
  CORBA::Short original_native_priority_ = 0;
  CORBA::Short original_CORBA_priority_ = 0;
};

} // namespace Portable_Server
} // namespace ZOT

class ZOT_Servant_Dispatcher {
public:
  virtual ~ZOT_Servant_Dispatcher();

  virtual void
  pre_invoke_remote_request(ZOT_Root_POA &poa, CORBA::Short priority,
                            ZOT_ServerRequest &request,
                            ZOT::Portable_Server::Pre_Invoke_State &state) = 0;
  virtual void pre_invoke_collocated_request(
      ZOT_Root_POA &poa, CORBA::Short priority,
      ZOT::Portable_Server::Pre_Invoke_State &state) = 0;
  virtual void post_invoke(ZOT_Root_POA &poa,
                           ZOT::Portable_Server::Pre_Invoke_State &state) = 0;
  // A new Root POA without a parent; CORBA::NO_MEMORY when it cannot be
  // allocated.
  virtual ZOT_Root_POA *create_Root_POA(const QEL_String_Base<char> &name,
                                        PortableServer::POAManager *poa_manager,
                                        const ZOT_POA_Policy_Set &policies,
                                        QEL_Lock &lock,
                                        QEL_Thread_Mutex &thread_lock,
                                        ZOT_ORB_Core &orb_core,
                                        ZOT_Object_Adapter *object_adapter) = 0;
};

class ZOT_Default_Servant_Dispatcher : public ZOT_Servant_Dispatcher {
public:
  ~ZOT_Default_Servant_Dispatcher() override;

  void
  pre_invoke_remote_request(ZOT_Root_POA &poa, CORBA::Short priority,
                            ZOT_ServerRequest &request,
                            ZOT::Portable_Server::Pre_Invoke_State &) override;
  void pre_invoke_collocated_request(
      ZOT_Root_POA &poa, CORBA::Short priority,
      ZOT::Portable_Server::Pre_Invoke_State &) override;
  void post_invoke(ZOT_Root_POA &poa,
                   ZOT::Portable_Server::Pre_Invoke_State &) override;
  ZOT_Root_POA *create_Root_POA(const QEL_String_Base<char> &name,
                                PortableServer::POAManager *poa_manager,
                                const ZOT_POA_Policy_Set &policies,
                                QEL_Lock &lock, QEL_Thread_Mutex &thread_lock,
                                ZOT_ORB_Core &orb_core,
                                ZOT_Object_Adapter *object_adapter) override;
};

#endif // ZOT_SERVANT_DISPATCHER_H
