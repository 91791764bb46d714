/*
 * Carries calls on a `CORBA::Policy` servant from the broker to its virtual functions. On the
 * request path a static skeleton makes a return holder, lets `Caller_Arguments` choose the holders
 * to use, and wraps the servant call in a command that `run` hands to the upcall wrapper. On the
 * direct path a proxy function calls the servant at once and writes to the caller's holder. Both
 * paths recover the servant type through `as_policy`, and the operation table installed by the
 * constructors names the functions of both.
 */
#include "zot/portable_server/Policy_Skeleton.h"

#include <cerrno>
#include <new>

#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Basic_SArguments.h"
#include "zot/policies/Local_Interface_T.h"
#include "zot/portable_server/Caller_Arguments.h"
#include "zot/portable_server/Policy_OpTable.h"
#include "zot/portable_server/Servant_Cast.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/portable_server/Upcall_Wrapper.h"
#include "zot/requests/Basic_Arguments.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

ZOT_CORBA_Policy_Perfect_Hash_OpTable zot_CORBA_Policy_optable;

using ZOT::Portable_Server::Caller_Arguments;
using ZOT::Portable_Server::Servant_Upcall;

// The holders of the stub (the caller's) and of the skeleton.
typedef ZOT::Ret_Basic_Argument_T<CORBA::PolicyType> Policy_Type_Ret;
typedef ZOT::Ret_Basic_SArgument_T<CORBA::PolicyType> Policy_Type_SRet;
// A returned policy is not shown to interceptors (the stub's holder is
// the one ZOT::invoke_policy_copy makes).
typedef ZOT::Ret_Object_Argument_T<CORBA::Policy_ptr, CORBA::Policy_var,
                                   ZOT::Any_Insert_Policy_Noop>
    Policy_Ret;
typedef ZOT::Ret_Object_SArgument_T<CORBA::Policy_ptr, CORBA::Policy_var,
                                    ZOT::Any_Insert_Policy_Noop>
    Policy_SRet;

POA_CORBA::Policy &as_policy(ZOT_Abstract_ServantBase *servant) {
  return ZOT::Portable_Server::servant_as<POA_CORBA::Policy>(servant);
}

// The pointer must have been a `ZOT_ServantBase *` when it became `void *`; a `Policy *` passed
// this way could be given the wrong address, because `ZOT_ServantBase` is a virtual base.
POA_CORBA::Policy &as_policy(void *servant) {
  return as_policy(static_cast<ZOT_ServantBase *>(servant));
}

// Passes a single-element argument array: element 0 is the return holder, and these operations
// have no parameters. `ret` is the skeleton's own holder, even when the command writes to the
// caller's.
void run(ZOT_ServerRequest &request, void *servant_upcall, ZOT::Argument *ret,
         ZOT::Upcall_Command &command) {
  ZOT::Argument *const args[] = {ret};
  ZOT::Upcall_Wrapper().upcall(request, args, 1, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

} // namespace

namespace POA_CORBA {

class _get_policy_type_Policy : public ZOT::Upcall_Command {
public:
  // Keeps references only, so the servant and `args` must outlive the command.
  _get_policy_type_Policy(Policy &servant, const Caller_Arguments &args)
      : servant_(servant), args_(args) {}
  void execute() override {
    // Both holder types are named because element 0 may be the stub's or the skeleton's; the
    // result is written to whichever was chosen.
    args_.value<Policy_Type_Ret, Policy_Type_SRet>(0) = servant_.policy_type();
  }

private:
  Policy &servant_;
  const Caller_Arguments &args_;
};

class copy_Policy : public ZOT::Upcall_Command {
public:
  copy_Policy(Policy &servant, const Caller_Arguments &args)
      : servant_(servant), args_(args) {}
  void execute() override {
    CORBA::Policy_var &ret = args_.value<Policy_Ret, Policy_SRet>(0);
    // Drops any policy the holder still has before the servant runs, so that if `copy` throws, the
    // holder is nil and not an old result.
    ret = CORBA::Policy::_nil();
    ret = servant_.copy();
  }

private:
  Policy &servant_;
  const Caller_Arguments &args_;
};

class destroy_Policy : public ZOT::Upcall_Command {
public:
  explicit destroy_Policy(Policy &servant) : servant_(servant) {}
  void execute() override { servant_.destroy(); }

private:
  Policy &servant_;
};

Policy::Policy() {
  optable_ = &zot_CORBA_Policy_optable;
}

// `Policy` is abstract and so never the most derived class, which is the one that initializes
// virtual bases. A concrete servant's own copy constructor therefore decides how they are copied;
// the bases named here do not. The table is set again in the body, so it does not depend on what
// the bases copied.
Policy::Policy(const Policy &rhs)
    : ZOT_Abstract_ServantBase(rhs), ZOT_ServantBase(rhs) {
  optable_ = &zot_CORBA_Policy_optable;
}

Policy::~Policy() = default;

CORBA::Boolean Policy::_is_a(const char *logical_type_id) {
  return ZOT::is_one_of(logical_type_id, {ZOT_CORBA_PREFIX "Policy:1.0",
                                          ZOT_CORBA_PREFIX "Object:1.0"});
}

const char *Policy::_interface_repository_id() const {
  return ZOT_CORBA_PREFIX "Policy:1.0";
}

void Policy::_dispatch(ZOT_ServerRequest &request, void *servant_upcall) {
  synchronous_upcall_dispatch(request, servant_upcall, this);
}

CORBA::Policy_ptr Policy::_this() {
  ZOT_Stub *const stub = _create_stub();
  ZOT_ORB_Core *const core = stub->servant_core();
  // Without a servant core there is no collocation setting to ask, so the reference is not marked
  // collocated.
  const bool collocated =
      core != nullptr && core->optimize_collocation_objects();
  CORBA::Object_ptr const object =
      new (std::nothrow) CORBA::Object(stub, collocated, this);
  if (object == nullptr) {
    // No object exists to take over the stub, so the reference held here is given back before
    // returning null.
    stub->_decr_refcnt();
    errno = ENOMEM;
    return nullptr;
  }
  CORBA::Policy_ptr const policy = CORBA::Policy::_unchecked_narrow(object);
  // Drops the reference that came from `new`; the returned policy relies on the one obtained by
  // the narrowing.
  CORBA::release(object);
  return policy;
}

void Policy::_get_policy_type_skel(ZOT_ServerRequest &request,
                                   void *servant_upcall, void *servant) {
  // The order of the locals matters: `chosen` is built from the array that points to `ret`, and
  // the command refers to `chosen`, so each must be declared before its user and outlive it.
  Policy_Type_SRet ret;
  ZOT::Argument *const args[] = {&ret};
  const Caller_Arguments chosen(request, args);
  _get_policy_type_Policy command(as_policy(servant), chosen);
  run(request, servant_upcall, &ret, command);
}

void Policy::copy_skel(ZOT_ServerRequest &request, void *servant_upcall,
                       void *servant) {
  Policy_SRet ret;
  ZOT::Argument *const args[] = {&ret};
  const Caller_Arguments chosen(request, args);
  // The servant is converted while the command is being built, so a servant of another class is
  // refused before the upcall starts.
  copy_Policy command(as_policy(servant), chosen);
  run(request, servant_upcall, &ret, command);
}

void Policy::destroy_skel(ZOT_ServerRequest &request, void *servant_upcall,
                          void *servant) {
  // With no result to store, no holders are chosen; the void holder only fills element 0.
  ZOT::Void_Return_Argument ret;
  destroy_Policy command(as_policy(servant));
  run(request, servant_upcall, &ret, command);
}

void _ZOT_Policy_Direct_Proxy_Impl::_get_policy_type(
    ZOT_Abstract_ServantBase *servant, ZOT::Argument **args, int num_args) {
  Policy &policy = as_policy(servant);
  // Writes straight into the caller's holder, with no request, command or upcall wrapper in
  // between.
  ZOT::Portable_Server::caller_holder<Policy_Type_Ret>(args, num_args, 0)
      .arg() = policy.policy_type();
}

void _ZOT_Policy_Direct_Proxy_Impl::copy(ZOT_Abstract_ServantBase *servant,
                                         ZOT::Argument **args, int num_args) {
  Policy &policy = as_policy(servant);
  CORBA::Policy_var &ret =
      ZOT::Portable_Server::caller_holder<Policy_Ret>(args, num_args, 0).arg();
  // Cleared first for the same reason as in `copy_Policy`: a throwing `copy` must not leave an
  // earlier policy in the caller's holder.
  ret = CORBA::Policy::_nil();
  ret = policy.copy();
}

void _ZOT_Policy_Direct_Proxy_Impl::destroy(ZOT_Abstract_ServantBase *servant,
                                            ZOT::Argument **, int) {
  as_policy(servant).destroy();
}

} // namespace POA_CORBA
