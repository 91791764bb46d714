#ifndef ZOT_TEST_SUPPORT_IDLE_INITIALIZER_REGISTRY_H
#define ZOT_TEST_SUPPORT_IDLE_INITIALIZER_REGISTRY_H

// An ORB initializer registry that runs no initializers: stands in for the
// interceptor library's "ORBInitializer_Registry" where a test or a
// benchmark needs one to be found.

#include <cstddef>

#include "support/Test_Service.h"
#include "zot/orb/ORBInitializer_Registry_Adapter.h"

namespace zot_test {

class Idle_Initializer_Registry : public ZOT::ORBInitializer_Registry_Adapter {
public:
  void
  register_orb_initializer(PortableInterceptor::ORBInitializer *) override {}
  size_t pre_init(ZOT_ORB_Core *, int, char *[], CORBA::ULong &) override {
    return 0;
  }
  void post_init(size_t, ZOT_ORB_Core *, int, char *[], CORBA::ULong) override {
  }
};

inline QEL_Static_Svc_Descriptor idle_initializer_registry() {
  return service_descriptor<Idle_Initializer_Registry>(
      "ORBInitializer_Registry");
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_IDLE_INITIALIZER_REGISTRY_H
