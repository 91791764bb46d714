// omniORB 4.2.5's side of the active object map benchmark: N Echo servants
// activated in a new POA (generated ids, or the user ids "object-<i>"),
// each given a reference, then all deactivated. Prints the nanoseconds of
// CPU time of those three steps (the ORB's start-up and the POA's creation
// and destruction are not counted). A program of its own: omniORB defines the
// same CORBA symbols as ours.
//
//   omni_poa_cycle <objects> <0: generated ids, 1: user ids>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Omni_Echo_Servant.h"

namespace {

// The calling thread's CPU time: other load on the machine does not count.
long long cpu_nanoseconds() {
  timespec t;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return 1;
  const int n = std::atoi(argv[1]);
  const bool user_id = std::atoi(argv[2]) != 0;
  int count = 1;
  CORBA::ORB_var orb = CORBA::ORB_init(count, argv);
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var root = PortableServer::POA::_narrow(obj);
  PortableServer::POAManager_var manager = root->the_POAManager();
  CORBA::PolicyList policies(1);
  if (user_id) {
    policies.length(1);
    policies[0] = root->create_id_assignment_policy(PortableServer::USER_ID);
  }
  PortableServer::POA_var poa =
      root->create_POA("cycle", manager.in(), policies);

  std::vector<std::unique_ptr<Omni_Echo_Servant>> servants;
  std::vector<PortableServer::ObjectId_var> ids(n);
  for (int i = 0; i < n; ++i) {
    servants.emplace_back(new Omni_Echo_Servant);
    if (user_id)
      ids[i] = PortableServer::string_to_ObjectId(
          ("object-" + std::to_string(i)).c_str());
  }

  const long long start = cpu_nanoseconds();
  for (int i = 0; i < n; ++i) {
    if (user_id)
      poa->activate_object_with_id(ids[i].in(), servants[i].get());
    else
      ids[i] = poa->activate_object(servants[i].get());
  }
  for (int i = 0; i < n; ++i) {
    CORBA::Object_var reference =
        user_id ? poa->id_to_reference(ids[i].in())
                : poa->servant_to_reference(servants[i].get());
  }
  for (int i = 0; i < n; ++i)
    poa->deactivate_object(ids[i].in());
  std::printf("%lld\n", cpu_nanoseconds() - start);
  poa->destroy(true, true);
  orb->destroy();
  return 0;
}
