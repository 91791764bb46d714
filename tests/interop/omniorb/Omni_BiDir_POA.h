#ifndef ZOT_INTEROP_OMNI_BIDIR_POA_H
#define ZOT_INTEROP_OMNI_BIDIR_POA_H

// A child of omniORB's root POA under the bidirectional policy BOTH, its
// manager active: where the bidirectional peers put their servants.

#include <omniORB4/BiDirPolicy.h>
#include <omniORB4/CORBA.h>

inline PortableServer::POA_ptr omni_bidir_poa(CORBA::ORB_ptr orb) {
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var root = PortableServer::POA::_narrow(obj);
  CORBA::Any both;
  both <<= BiDirPolicy::BOTH;
  CORBA::PolicyList policies;
  policies.length(1);
  policies[0] =
      orb->create_policy(BiDirPolicy::BIDIRECTIONAL_POLICY_TYPE, both);
  PortableServer::POAManager_var manager = root->the_POAManager();
  PortableServer::POA_ptr poa =
      root->create_POA("bidir", manager.in(), policies);
  manager->activate();
  return poa;
}

#endif // ZOT_INTEROP_OMNI_BIDIR_POA_H
