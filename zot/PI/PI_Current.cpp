/*
 * Gives the slot interface its type identity; the id it reports comes from the same macro as one
 * of those it accepts.
 */
#include "zot/PI/PI_Current.h"

#include "zot/PI/PI_Ids.h"

namespace PortableInterceptor {

Current::Current() = default;
Current::~Current() = default;

CORBA::Boolean Current::_is_a(const char *id) {
  return ZOT::is_one_of(id, {ZOT_CORBA_PREFIX "Current:1.0",
                             ZOT_PI_ID("Current"), ZOT_LOCAL_OBJECT_IDS});
}

const char *Current::_interface_repository_id() const {
  return ZOT_PI_ID("Current");
}

} // namespace PortableInterceptor
