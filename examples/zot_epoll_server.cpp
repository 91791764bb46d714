// An echo server that holds more than 1024 connections.
//
// The ORB's default reactor waits with select(), which watches handles 0
// to 1023 only: a default server refuses its connections beyond about
// 1015. The reactor is made by the resource factory's
// allocate_reactor_impl(); this program's factory makes the epoll reactor,
// which takes handles up to the process's descriptor limit. The ORB uses
// it because the factory is registered as a static service, made by its
// service directive, and named as the ORB's resource factory before
// ORB_init. The program raises its descriptor limit to the hard limit,
// serves one Echo object of its Root POA (Echo.idl; threads: the first
// argument, 4 by default), prints its IOR and runs until a client calls
// shutdown().

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "qel/Dev_Poll_Reactor.h"
#include "qel/QEL.h"
#include "qel/Static_Svc_Descriptor.h"
#include "Echo_Skeleton.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/types/CORBA_String.h"

// The default factory in all but the reactor.
class Epoll_Resource_Factory : public ZOT_Default_Resource_Factory {
protected:
  QEL_Reactor_Impl *allocate_reactor_impl() const override {
    return new (std::nothrow)
        QEL_Dev_Poll_Reactor(static_cast<size_t>(QEL::max_handles()), true);
  }
};

QEL_FACTORY_DEFINE(Epoll_Resource_Factory)
QEL_STATIC_SVC_DEFINE(Epoll_Resource_Factory, "Epoll_Resource_Factory",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
QEL_STATIC_SVC_REQUIRE(Epoll_Resource_Factory)

namespace {

class Echo_Servant : public POA_Demo::Echo {
public:
  explicit Echo_Servant(CORBA::ORB_ptr orb) : orb_(orb) {}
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
  const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }
  // Before ORB_init: the ORB looks its resource factory up by this name.
  ZOT_ORB_Core::set_resource_factory("Epoll_Resource_Factory");
  static char name[] = "epoll_server", directive[] = "-ORBSvcConfDirective",
              make[] = "static Epoll_Resource_Factory \"\"",
              listen[] = "-ORBListenEndpoints",
              address[] = "iiop://127.0.0.1:0",
              dotted[] = "-ORBDottedDecimalAddresses", one[] = "1";
  char *orb_argv[] = {name,    directive, make, listen,
                      address, dotted,    one,  nullptr};
  int orb_argc = 7;
  CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, orb_argv, "epoll_server");
  Echo_Servant servant(orb.in());
  {
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(obj.in());
    PortableServer::ObjectId_var id = root->activate_object(&servant);
    CORBA::Object_var echo = root->id_to_reference(id.in());
    CORBA::String_var ior = orb->object_to_string(echo.in());
    PortableServer::POAManager_var manager = root->the_POAManager();
    manager->activate();
    std::printf("%s\n(up to %d handles)\n", ior.in(), QEL::max_handles());
    std::fflush(stdout);
  }
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i)
    pool.emplace_back([&orb] { orb->run(); });
  orb->run();
  for (std::thread &t : pool)
    t.join();
  orb->destroy();
  return 0;
}
