/*
 * Gives initializers their type identity: a repository id, and an _is_a that accepts that id or
 * those of a local object.
 */
#include "zot/PI/ORBInitializer.h"

#include "zot/PI/PI_Ids.h"

namespace PortableInterceptor {

ORBInitializer::ORBInitializer() = default;
ORBInitializer::~ORBInitializer() = default;

CORBA::Boolean ORBInitializer::_is_a(const char *id) {
  return ZOT::is_one_of(id,
                        {ZOT_PI_ID("ORBInitializer"), ZOT_LOCAL_OBJECT_IDS});
}

const char *ORBInitializer::_interface_repository_id() const {
  return ZOT_PI_ID("ORBInitializer");
}

} // namespace PortableInterceptor
