#ifndef ZOT_TEST_SUPPORT_EPOLL_RESOURCE_FACTORY_H
#define ZOT_TEST_SUPPORT_EPOLL_RESOURCE_FACTORY_H

// A resource factory whose reactor is the epoll one, registered as the
// static service "Epoll_Resource_Factory" (as examples/zot_epoll_server.cpp
// does it), and the start-up that makes an ORB use it. The name of the
// resource factory is process-wide: a test that uses it runs in a child
// process. Defines the service: one source file of a program includes it.

#include <new>
#include <string>
#include <vector>

#include "qel/Dev_Poll_Reactor.h"
#include "qel/QEL.h"
#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/ORB_Core.h"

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

namespace qel_test {

// The ORBs made from now on take their resources from the factory: the
// options of their ORB_init that make it.
inline std::vector<std::string> use_epoll_resource_factory() {
  ZOT_ORB_Core::set_resource_factory("Epoll_Resource_Factory");
  return {"-ORBSvcConfDirective", "static Epoll_Resource_Factory \"\""};
}

} // namespace qel_test

#endif // ZOT_TEST_SUPPORT_EPOLL_RESOURCE_FACTORY_H
