#include "zot/portable_server/Collocated_Object_Proxy_Broker.h"

#include <memory>

#include "zot/invocation/Invocation_Utils.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/IFR_Client_Adapter.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/portable_server/Servant_Upcall.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace {

// Which key a thru-POA operation looks its servant up by.
enum class Key_Source { profile_in_use, stub };

std::unique_ptr<ObjectKey> target_key(ZOT_Stub &stub, Key_Source source) {
  if (source == Key_Source::profile_in_use) {
    if (ZOT_Profile *const profile = stub.profile_in_use_duplicate()) {
      std::unique_ptr<ObjectKey> key(new ObjectKey(profile->object_key()));
      profile->_decr_refcnt();
      return key;
    }
  }
  std::unique_ptr<ObjectKey> key(stub.object_key());
  if (key == nullptr)
    throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
  return key;
}

// Once the reference's ORB has shut down its built-in operations reach no
// servant, as its calls do not (the invocation adapter refuses them): the
// servant may be gone with the ORB's POAs.
void refuse_after_shutdown(CORBA::Object_ptr target) {
  ZOT_Stub *const stub = target != nullptr ? target->_stubobj() : nullptr;
  if (stub != nullptr && stub->orb_core() != nullptr)
    stub->orb_core()->check_shutdown();
}

// The servant ORB's core when it collocates through the POA, else null.
// Once that ORB (another of the process) has shut down its servants are
// gone with its POAs: only the way through them answers for them.
ZOT_ORB_Core *thru_poa_core(CORBA::Object_ptr target) {
  ZOT_Stub *const stub = target != nullptr ? target->_stubobj() : nullptr;
  ZOT_ORB_Core *const core = stub != nullptr ? stub->servant_core() : nullptr;
  if (core == nullptr ||
      (core->get_collocation_strategy() != ZOT_CS_THRU_POA_STRATEGY &&
       !core->has_shutdown()))
    return nullptr;
  return core;
}

// A chain of forwards among collocated objects must end: past the bound
// of every call the operation fails as a call does, instead of
// exhausting the stack.
thread_local int forward_depth = 0;

struct Forward_Depth {
  Forward_Depth() {
    if (forward_depth >= max_forwards)
      raise_forward_loop();
    ++forward_depth;
  }
  ~Forward_Depth() { --forward_depth; }
};

// Runs `op` on the servant the request path finds for `target`'s key:
// `on_servant(servant)` normally, `on_forward(reference)` when a servant
// manager forwarded the call.
template <typename R, class On_Servant, class On_Forward>
R thru_poa(ZOT_ORB_Core &core, CORBA::Object_ptr target, const char *op,
           Key_Source source, bool pre_invoke, On_Servant on_servant,
           On_Forward on_forward) {
  const std::unique_ptr<ObjectKey> key =
      target_key(*target->_stubobj(), source);
  CORBA::Object_var forward;
  {
    Portable_Server::Servant_Upcall upcall(&core);
    if (upcall.prepare_for_upcall(*key, op, forward.out()) == 0) {
      if (pre_invoke)
        upcall.pre_invoke_collocated_request();
      return on_servant(*upcall.servant());
    }
  }
  if (CORBA::is_nil(forward.in()))
    throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  const Forward_Depth depth;
  return on_forward(forward.in());
}

// The nil or null answer for an object that does not exist.
template <typename R, class F> R nil_if_not_exist(F body) {
  try {
    return body();
  } catch (const CORBA::OBJECT_NOT_EXIST &) {
    return nullptr;
  }
}

CORBA::Object_ptr interface_of(ZOT_ServantBase &servant) {
  // The definition's type comes with the interface repository library,
  // which gives it to the caller as an object of its own.
  CORBA::InterfaceDef_ptr const def = servant._get_interface();
  if (ZOT_IFR_Client_Adapter *const adapter =
          ZOT_ServantBase::ifr_client_adapter())
    adapter->release_interface_def(def);
  throw CORBA::INTF_REPOS(0, CORBA::COMPLETED_NO);
}

} // namespace

CORBA::Boolean Collocated_Object_Proxy_Broker::_is_a(CORBA::Object_ptr target,
                                                     const char *type_id) {
  refuse_after_shutdown(target);
  if (ZOT_ORB_Core *const core = thru_poa_core(target))
    return thru_poa<CORBA::Boolean>(
        *core, target, "_is_a", Key_Source::profile_in_use, true,
        [type_id](ZOT_ServantBase &s) { return s._is_a(type_id); },
        [type_id](CORBA::Object_ptr f) { return f->_is_a(type_id); });
  ZOT_Abstract_ServantBase *const servant = target->_servant();
  return servant != nullptr && servant->_is_a(type_id);
}

CORBA::Boolean
Collocated_Object_Proxy_Broker::_non_existent(CORBA::Object_ptr target) {
  refuse_after_shutdown(target);
  if (ZOT_ORB_Core *const core = thru_poa_core(target))
    return thru_poa<CORBA::Boolean>(
        *core, target, "_non_existent", Key_Source::stub, true,
        [](ZOT_ServantBase &s) { return s._non_existent(); },
        [](CORBA::Object_ptr f) { return f->_non_existent(); });
  ZOT_Abstract_ServantBase *const servant = target->_servant();
  return servant == nullptr || servant->_non_existent();
}

CORBA::Object_ptr
Collocated_Object_Proxy_Broker::_get_interface(CORBA::Object_ptr target) {
  refuse_after_shutdown(target);
  return nil_if_not_exist<CORBA::Object_ptr>([target]() -> CORBA::Object_ptr {
    if (ZOT_ORB_Core *const core = thru_poa_core(target))
      return thru_poa<CORBA::Object_ptr>(
          *core, target, "_interface", Key_Source::stub, true,
          [](ZOT_ServantBase &s) { return interface_of(s); },
          [](CORBA::Object_ptr f) { return f->_get_interface(); });
    ZOT_ServantBase *const servant =
        dynamic_cast<ZOT_ServantBase *>(target->_servant());
    return servant != nullptr ? interface_of(*servant) : nullptr;
  });
}

CORBA::Object_ptr
Collocated_Object_Proxy_Broker::_get_component(CORBA::Object_ptr target) {
  refuse_after_shutdown(target);
  return nil_if_not_exist<CORBA::Object_ptr>([target]() -> CORBA::Object_ptr {
    if (ZOT_ORB_Core *const core = thru_poa_core(target))
      return thru_poa<CORBA::Object_ptr>(
          *core, target, "_component", Key_Source::profile_in_use, false,
          [](ZOT_ServantBase &s) { return s._get_component(); },
          [](CORBA::Object_ptr f) { return f->_get_component(); });
    ZOT_Abstract_ServantBase *const servant = target->_servant();
    return servant != nullptr ? servant->_get_component() : nullptr;
  });
}

char *Collocated_Object_Proxy_Broker::_repository_id(CORBA::Object_ptr target) {
  refuse_after_shutdown(target);
  return nil_if_not_exist<char *>([target]() -> char * {
    if (ZOT_ORB_Core *const core = thru_poa_core(target))
      return thru_poa<char *>(
          *core, target, "_repository_id", Key_Source::profile_in_use, false,
          [](ZOT_ServantBase &s) { return s._repository_id(); },
          [](CORBA::Object_ptr f) { return f->_repository_id(); });
    ZOT_Abstract_ServantBase *const servant = target->_servant();
    return servant != nullptr ? servant->_repository_id() : nullptr;
  });
}

Collocated_Object_Proxy_Broker *the_zot_collocated_object_proxy_broker() {
  static Collocated_Object_Proxy_Broker broker;
  return &broker;
}

} // namespace ZOT

ZOT::Object_Proxy_Broker *_ZOT_collocation_Object_Proxy_Broker_Factory() {
  return ZOT::the_zot_collocated_object_proxy_broker();
}

int _ZOT_collocation_Object_Proxy_Broker_Factory_Initializer(size_t) {
  _ZOT_Object_Proxy_Broker_Factory_function_pointer =
      &_ZOT_collocation_Object_Proxy_Broker_Factory;
  return 0;
}

namespace {

// From the moment this library is loaded the core's collocated stubs use
// the broker above.
const int collocation_broker_installed =
    _ZOT_collocation_Object_Proxy_Broker_Factory_Initializer(0);

} // namespace
