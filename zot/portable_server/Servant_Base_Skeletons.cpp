// The skeletons of the operations every servant answers ("_is_a",
// "_non_existent", "_component", "_repository_id", "_interface"). The
// thru-POA forms also serve a collocated call through the object adapter,
// working on the caller's holders.

#include "zot/cdr/OutputCDR.h"
#include "zot/orb/IFR_Client_Adapter.h"
#include "zot/portable_server/Basic_SArguments.h"
#include "zot/portable_server/Caller_Arguments.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/portable_server/Upcall_Wrapper.h"
#include "zot/requests/Basic_Arguments.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

using ZOT::Portable_Server::Servant_Upcall;

// Carries an _is_a call through the upcall wrapper. The command is built while the type id
// argument is still empty, and reads it when execute runs, so it must hold the argument by
// reference rather than copy its value. The referenced objects live in the skeleton's stack frame
// and must outlast the command.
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
  // The operation is a template argument, so the object stores just the servant and the place for
  // the result.
  Returning_Command(ZOT_ServantBase &servant, Ret &ret)
      : servant_(servant), ret_(ret) {}
  // A call through a pointer to a virtual member still dispatches virtually, so a derived
  // servant's override runs although Op names the base class's function.
  void execute() override { ret_.arg() = (servant_.*Op)(); }

private:
  ZOT_ServantBase &servant_;
  Ret &ret_;
};

// R must be the exact return type of the operation, or the member pointer does not match the
// template parameter.
typedef Returning_Command<ZOT::Ret_Boolean_SArgument, CORBA::Boolean,
                          &ZOT_ServantBase::_non_existent>
    Non_Existent_Command;
typedef Returning_Command<ZOT::Ret_Object_SArgument, CORBA::Object_ptr,
                          &ZOT_ServantBase::_get_component>
    Get_Component_Command;
typedef Returning_Command<ZOT::Ret_String_SArgument, char *,
                          &ZOT_ServantBase::_repository_id>
    Repository_Id_Command;

// Runs an operation that has a result and no parameters. `servant` must have been converted to
// void from a ZOT_ServantBase pointer: the cast back adjusts nothing, and a pointer to a derived
// class may hold a different address, as skeletons inherit this base virtually.
template <class Command, class Ret>
void run_without_in(ZOT_ServerRequest &request, void *servant_upcall,
                    void *servant) {
  Ret ret;
  // The return value always takes slot 0, so an operation without parameters passes a count of 1.
  ZOT::Argument *const args[] = {&ret};
  Command command(*static_cast<ZOT_ServantBase *>(servant), ret);
  ZOT::Upcall_Wrapper().upcall(request, args, 1, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

// The thru-POA forms: the same operations on the chosen array.
class Is_A_Thru_POA_Command : public ZOT::Upcall_Command {
public:
  // Keeps the chosen argument array rather than single arguments, because whether the values live
  // in the caller's holders or in the skeleton's own is known per request.
  Is_A_Thru_POA_Command(ZOT_ServantBase &servant,
                        const ZOT::Portable_Server::Caller_Arguments &args)
      : servant_(servant), args_(args) {}
  void execute() override {
    // Slot 1 is the type id, slot 0 the result. Both possible holder types are named for each
    // slot: the caller's first, then the one this skeleton declares. They must match what the
    // array really contains.
    const char *const type_id =
        args_.value<ZOT::In_Basic_Argument_T<const char *>,
                    ZOT::In_String_SArgument>(1);
    args_.value<ZOT::Ret_Basic_Argument_T<CORBA::Boolean>,
                ZOT::Ret_Boolean_SArgument>(0) = servant_._is_a(type_id);
  }

private:
  ZOT_ServantBase &servant_;
  const ZOT::Portable_Server::Caller_Arguments &args_;
};

// The thru-POA counterpart of Returning_Command: it looks up slot 0 when it runs and writes the
// result there, in whichever array was chosen.
template <class C, class Ret, typename R, R (ZOT_ServantBase::*Op)()>
class Returning_Thru_POA_Command : public ZOT::Upcall_Command {
public:
  Returning_Thru_POA_Command(ZOT_ServantBase &servant,
                             const ZOT::Portable_Server::Caller_Arguments &args)
      : servant_(servant), args_(args) {}
  void execute() override {
    // A previous value goes before the new one comes.
    auto &ret = args_.value<C, Ret>(0);
    // R() is false for a Boolean and null for a pointer. If the operation then raises, the slot
    // holds this empty value and not the caller's old one.
    ret = R();
    ret = (servant_.*Op)();
  }

private:
  ZOT_ServantBase &servant_;
  const ZOT::Portable_Server::Caller_Arguments &args_;
};

// Declaration order matters: the array points at ret, the chooser is built from the array, and the
// command refers to the chooser. All of them must stay alive until the upcall returns.
template <class C, class Ret, typename R, R (ZOT_ServantBase::*Op)()>
void run_thru_poa_without_in(ZOT_ServerRequest &request, void *servant_upcall,
                             void *servant) {
  Ret ret;
  ZOT::Argument *const args[] = {&ret};
  const ZOT::Portable_Server::Caller_Arguments chosen(request, args);
  Returning_Thru_POA_Command<C, Ret, R, Op> command(
      *static_cast<ZOT_ServantBase *>(servant), chosen);
  ZOT::Upcall_Wrapper().upcall(request, args, 1, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

} // namespace

// Serves _is_a with arguments held in this frame, with no regard to a caller's holders;
// _is_a_thru_poa_skel is the form that chooses between the two.
void ZOT_ServantBase::_is_a_skel(ZOT_ServerRequest &request,
                                 void *servant_upcall, void *servant) {
  ZOT::Ret_Boolean_SArgument ret;
  ZOT::In_String_SArgument type_id;
  // Result first, then the parameters in order. The count of 2 passed below must match this array.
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

// Does without the upcall wrapper: it calls the servant directly and writes the reply itself,
// because the adapter, not an argument holder, knows how to marshal and release an interface
// definition.
void ZOT_ServantBase::_interface_skel(ZOT_ServerRequest &request, void *,
                                      void *servant) {
  ZOT_IFR_Client_Adapter *const adapter = ifr_client_adapter();
  // _get_interface makes a similar check, but the adapter is also needed here for marshaling and
  // release, and this exception carries a standard OMG minor code where that one has 0.
  if (adapter == nullptr)
    throw CORBA::INTF_REPOS(CORBA::OMGVMCID | 1, CORBA::COMPLETED_NO);
  CORBA::InterfaceDef_ptr const def =
      static_cast<ZOT_ServantBase *>(servant)->_get_interface();
  // The reply is started after _get_interface has returned, so an exception from the servant
  // leaves before any of the normal reply is begun.
  request.init_reply();
  // Without an outgoing stream there is nothing to marshal, and that counts as success.
  bool written = true;
  if (request.outgoing() != nullptr)
    written = adapter->insert_interface_def(*request.outgoing(), def);
  // Released before the result is tested, so a failed insertion does not leak the definition.
  adapter->release_interface_def(def);
  if (!written)
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
}

void ZOT_ServantBase::_is_a_thru_poa_skel(ZOT_ServerRequest &request,
                                          void *servant_upcall, void *servant) {
  ZOT::Ret_Boolean_SArgument ret;
  ZOT::In_String_SArgument type_id;
  ZOT::Argument *const args[] = {&ret, &type_id};
  // Chooses between the caller's holders and the local ones before the upcall. The local array is
  // still handed to the wrapper, whichever is chosen.
  const ZOT::Portable_Server::Caller_Arguments chosen(request, args);
  Is_A_Thru_POA_Command command(*static_cast<ZOT_ServantBase *>(servant),
                                chosen);
  ZOT::Upcall_Wrapper().upcall(request, args, 2, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

void ZOT_ServantBase::_non_existent_thru_poa_skel(ZOT_ServerRequest &request,
                                                  void *servant_upcall,
                                                  void *servant) {
  // The first two types describe the same result slot, as the caller holds it and as this skeleton
  // holds it; the wrong one for the chosen array would misread the holder.
  run_thru_poa_without_in<ZOT::Ret_Basic_Argument_T<CORBA::Boolean>,
                          ZOT::Ret_Boolean_SArgument, CORBA::Boolean,
                          &ZOT_ServantBase::_non_existent>(
      request, servant_upcall, servant);
}

void ZOT_ServantBase::_component_thru_poa_skel(ZOT_ServerRequest &request,
                                               void *servant_upcall,
                                               void *servant) {
  // The base servant has no component, so unless a derived class overrides _get_component the
  // caller's holder ends up with a nil reference.
  run_thru_poa_without_in<
      ZOT::Ret_Object_Argument_T<CORBA::Object_ptr, CORBA::Object_var>,
      ZOT::Ret_Object_SArgument, CORBA::Object_ptr,
      &ZOT_ServantBase::_get_component>(request, servant_upcall, servant);
}

void ZOT_ServantBase::_repository_id_thru_poa_skel(ZOT_ServerRequest &request,
                                                   void *servant_upcall,
                                                   void *servant) {
  // The base operation returns a freshly allocated string, so the slot receives a new string on
  // each call rather than a pointer into the servant.
  run_thru_poa_without_in<ZOT::Ret_String_Argument, ZOT::Ret_String_SArgument,
                          char *, &ZOT_ServantBase::_repository_id>(
      request, servant_upcall, servant);
}
