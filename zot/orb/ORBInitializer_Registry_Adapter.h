#ifndef ZOT_ORBINITIALIZER_REGISTRY_ADAPTER_H
#define ZOT_ORBINITIALIZER_REGISTRY_ADAPTER_H

// How ORB initialisation reaches the ORB initializers of the portable
// interceptor library (its "ORBInitializer_Registry" service), which the
// core never links against.

#include <cstddef>

#include "qel/Service_Object.h"
#include "zot/types/Basic_Types.h"

class ZOT_ORB_Core;

namespace PortableInterceptor {
class ORBInitializer;
} // namespace PortableInterceptor

namespace ZOT {

class ORBInitializer_Registry_Adapter : public QEL_Service_Object {
public:
  ~ORBInitializer_Registry_Adapter() override = default;

  virtual void
  register_orb_initializer(PortableInterceptor::ORBInitializer *init) = 0;
  // Runs the initializers' pre_init before the core's start-up: how many
  // ran, with the first free PICurrent slot in `slot_id`.
  virtual size_t pre_init(ZOT_ORB_Core *orb_core, int argc, char *argv[],
                          CORBA::ULong &slot_id) = 0;
  // Runs the post_init of the `pre_init_count` initializers.
  virtual void post_init(size_t pre_init_count, ZOT_ORB_Core *orb_core,
                         int argc, char *argv[], CORBA::ULong slot_id) = 0;
};

} // namespace ZOT

#endif // ZOT_ORBINITIALIZER_REGISTRY_ADAPTER_H
