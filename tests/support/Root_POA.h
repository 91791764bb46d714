#ifndef ZOT_TEST_SUPPORT_ROOT_POA_H
#define ZOT_TEST_SUPPORT_ROOT_POA_H

// An ORB's Root POA set up as a server sets it up: resolved, narrowed,
// its manager activated (or left holding as the ORB made it), and
// servants activated under ids of the POA's with their references typed
// as the caller asks. Holds its references like a POA_var: `->` reaches
// the POA; a copy shares them.

#include <type_traits>

#include "zot/orb/ORB.h"
#include "zot/policies/Object.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"

namespace zot_test {

// `servant` activated in `poa` under an id the POA chooses; its reference,
// narrowed to T (CORBA::Object: as the POA made it).
template <class T = CORBA::Object>
ZOT_Objref_Var_T<T> activated(PortableServer::POA_ptr poa,
                              PortableServer::Servant servant) {
  PortableServer::ObjectId_var id = poa->activate_object(servant);
  CORBA::Object_var reference = poa->id_to_reference(id.in());
  if constexpr (std::is_same_v<T, CORBA::Object>)
    return reference._retn();
  else
    return T::_narrow(reference.in());
}

class Root_POA {
public:
  enum Manager_State { active, holding };

  // None yet: for a fixture that sets one up later.
  Root_POA() = default;
  explicit Root_POA(CORBA::ORB_ptr orb, Manager_State state = active) {
    CORBA::Object_var object = orb->resolve_initial_references("RootPOA");
    poa_ = PortableServer::POA::_narrow(object.in());
    if (CORBA::is_nil(poa_.in()))
      return;
    manager_ = poa_->the_POAManager();
    if (state == active)
      manager_->activate();
  }

  PortableServer::POA_ptr operator->() const { return poa_.in(); }
  PortableServer::POA_ptr in() const { return poa_.in(); }
  PortableServer::POAManager_ptr manager() const { return manager_.in(); }

  template <class T = CORBA::Object>
  ZOT_Objref_Var_T<T> activate(PortableServer::Servant servant) const {
    return activated<T>(poa_.in(), servant);
  }

  // Lets go of both references (before the ORB is destroyed, say).
  void reset() {
    manager_ = PortableServer::POAManager::_nil();
    poa_ = PortableServer::POA::_nil();
  }

private:
  PortableServer::POA_var poa_;
  PortableServer::POAManager_var manager_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_ROOT_POA_H
