// omniORB 4.2.5's side of the collocated call benchmark: an Echo servant
// activated in this process's Root POA and N calls of add() on its
// reference, which omniORB makes in-process. Prints the nanoseconds the
// calls took (the ORB's start-up and the activation are not counted).
// A program of its own: omniORB defines the same CORBA symbols as ours.
//
//   omni_collocated_add <calls>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Omni_Echo_Servant.h"

int main(int argc, char **argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 10000;
  int count = 1;
  CORBA::ORB_var orb = CORBA::ORB_init(count, argv);
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var root = PortableServer::POA::_narrow(obj);
  PortableServer::POAManager_var manager = root->the_POAManager();
  manager->activate();
  Omni_Echo_Servant servant;
  PortableServer::ObjectId_var id = root->activate_object(&servant);
  CORBA::Object_var reference = root->id_to_reference(id.in());
  Demo::Echo_var echo = Demo::Echo::_narrow(reference);
  CORBA::Long sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i)
    sum = echo->add(sum, 1);
  const auto took = std::chrono::steady_clock::now() - start;
  if (sum != static_cast<CORBA::Long>(calls))
    return 1;
  std::printf(
      "%lld\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
  orb->destroy();
  return 0;
}
