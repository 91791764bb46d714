// The Echo server as README.md writes it, for the server benchmarks:
// ORB_init with "-ORBListenEndpoints", one servant activated in the Root
// POA, its IOR printed as the first line, the manager activated and
// orb->run() until a client calls shutdown(); then orb->destroy(). The
// only addition: more threads may run orb->run() beside the main thread.
//
//   readme_echo_server PORT [THREADS]    (PORT 0: any free one; THREADS
//                                         running orb->run(), default 1)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Echo_Skeleton.h"
#include "zot/orb/ORB.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/types/CORBA_String.h"

namespace {

class My_Echo : public POA_Demo::Echo {
public:
  explicit My_Echo(CORBA::ORB_ptr orb) : orb_(orb) {}
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    return static_cast<CORBA::Long>(static_cast<CORBA::ULong>(a) +
                                    static_cast<CORBA::ULong>(b));
  }
  void ping() override {}
  void shutdown() override { orb_->shutdown(false); }

private:
  CORBA::ORB_ptr orb_;
};

} // namespace

int main(int argc, char *argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [THREADS]\n", argv[0]);
    return 2;
  }
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  std::string name = argv[0], listen = "-ORBListenEndpoints",
              address = std::string("iiop://127.0.0.1:") + argv[1];
  char *orb_argv[] = {&name[0], &listen[0], &address[0], nullptr};
  int orb_argc = 3;
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, orb_argv);
    My_Echo servant(orb.in());
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(obj.in());
    PortableServer::ObjectId_var id = root->activate_object(&servant);
    CORBA::Object_var echo = root->id_to_reference(id.in());
    CORBA::String_var ior = orb->object_to_string(echo.in());
    std::printf("%s\n", ior.in());
    std::fflush(stdout);
    PortableServer::POAManager_var manager = root->the_POAManager();
    manager->activate();
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
      pool.emplace_back([&orb] {
        try {
          orb->run();
        } catch (const CORBA::Exception &) {
          // Started after the shutdown: BAD_INV_ORDER, nothing to serve.
        }
      });
    orb->run();
    for (std::thread &t : pool)
      t.join();
    orb->destroy();
  } catch (const CORBA::Exception &ex) {
    std::fprintf(stderr, "readme_echo_server: %s\n", ex._name());
    return 1;
  }
  return 0;
}
