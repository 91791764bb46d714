// The skeletons of the operations every servant answers ("_is_a",
// "_non_existent", "_component", "_repository_id", "_interface").

#include "zot/cdr/OutputCDR.h"
#include "zot/orb/IFR_Client_Adapter.h"
#include "zot/portable_server/Basic_SArguments.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/portable_server/Upcall_Wrapper.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

using ZOT::Portable_Server::Servant_Upcall;

class Is_A_Command : public ZOT::Upcall_Command {
public:
  Is_A_Command(ZOT_ServantBase &servant, ZOT::Ret_Boolean_SArgument &ret,
               const ZOT::In_String_SArgument &type_id)
      : servant_(servant), ret_(ret), type_id_(type_id) {}
  void execute() override { ret_.arg() = servant_._is_a(type_id_.arg()); }

private:
  ZOT_ServantBase &servant_;
  ZOT::Ret_Boolean_SArgument &ret_;
  const ZOT::In_String_SArgument &type_id_;
};

// Stores what a servant operation without arguments returns.
template <class Ret, typename R, R (ZOT_ServantBase::*Op)()>
class Returning_Command : public ZOT::Upcall_Command {
public:
  Returning_Command(ZOT_ServantBase &servant, Ret &ret)
      : servant_(servant), ret_(ret) {}
  void execute() override { ret_.arg() = (servant_.*Op)(); }

private:
  ZOT_ServantBase &servant_;
  Ret &ret_;
};

typedef Returning_Command<ZOT::Ret_Boolean_SArgument, CORBA::Boolean,
                          &ZOT_ServantBase::_non_existent>
    Non_Existent_Command;
typedef Returning_Command<ZOT::Ret_Object_SArgument, CORBA::Object_ptr,
                          &ZOT_ServantBase::_get_component>
    Get_Component_Command;
typedef Returning_Command<ZOT::Ret_String_SArgument, char *,
                          &ZOT_ServantBase::_repository_id>
    Repository_Id_Command;

template <class Command, class Ret>
void run_without_in(ZOT_ServerRequest &request, void *servant_upcall,
                    void *servant) {
  Ret ret;
  ZOT::Argument *const args[] = {&ret};
  Command command(*static_cast<ZOT_ServantBase *>(servant), ret);
  ZOT::Upcall_Wrapper().upcall(request, args, 1, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

} // namespace

void ZOT_ServantBase::_is_a_skel(ZOT_ServerRequest &request,
                                 void *servant_upcall, void *servant) {
  ZOT::Ret_Boolean_SArgument ret;
  ZOT::In_String_SArgument type_id;
  ZOT::Argument *const args[] = {&ret, &type_id};
  Is_A_Command command(*static_cast<ZOT_ServantBase *>(servant), ret, type_id);
  ZOT::Upcall_Wrapper().upcall(request, args, 2, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

void ZOT_ServantBase::_non_existent_skel(ZOT_ServerRequest &request,
                                         void *servant_upcall, void *servant) {
  run_without_in<Non_Existent_Command, ZOT::Ret_Boolean_SArgument>(
      request, servant_upcall, servant);
}

void ZOT_ServantBase::_component_skel(ZOT_ServerRequest &request,
                                      void *servant_upcall, void *servant) {
  run_without_in<Get_Component_Command, ZOT::Ret_Object_SArgument>(
      request, servant_upcall, servant);
}

void ZOT_ServantBase::_repository_id_skel(ZOT_ServerRequest &request,
                                          void *servant_upcall, void *servant) {
  run_without_in<Repository_Id_Command, ZOT::Ret_String_SArgument>(
      request, servant_upcall, servant);
}

void ZOT_ServantBase::_interface_skel(ZOT_ServerRequest &request, void *,
                                      void *servant) {
  ZOT_IFR_Client_Adapter *const adapter = ifr_client_adapter();
  if (adapter == nullptr)
    throw CORBA::INTF_REPOS(CORBA::OMGVMCID | 1, CORBA::COMPLETED_NO);
  CORBA::InterfaceDef_ptr const def =
      static_cast<ZOT_ServantBase *>(servant)->_get_interface();
  request.init_reply();
  bool written = true;
  if (request.outgoing() != nullptr)
    written = adapter->insert_interface_def(*request.outgoing(), def);
  adapter->release_interface_def(def);
  if (!written)
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
}
