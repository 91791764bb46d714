/*
 * Gives the two interceptor interfaces their repository ids and answers _is_a by comparing an id
 * with a fixed list.
 */
#include "zot/PI/Interceptor.h"

#include "zot/PI/PI_Ids.h"

namespace PortableInterceptor {

Interceptor::Interceptor() = default;
Interceptor::~Interceptor() = default;

CORBA::Boolean Interceptor::_is_a(const char *id) {
  return ZOT::is_one_of(id, {ZOT_PI_ID("Interceptor"), ZOT_LOCAL_OBJECT_IDS});
}

const char *Interceptor::_interface_repository_id() const {
  return ZOT_PI_ID("Interceptor");
}

ClientRequestInterceptor::ClientRequestInterceptor() = default;
ClientRequestInterceptor::~ClientRequestInterceptor() = default;

// The list names the base interface itself instead of asking Interceptor::_is_a, so an id added to
// the base must be added here as well.
CORBA::Boolean ClientRequestInterceptor::_is_a(const char *id) {
  return ZOT::is_one_of(id, {ZOT_PI_ID("Interceptor"),
                             ZOT_PI_ID("ClientRequestInterceptor"),
                             ZOT_LOCAL_OBJECT_IDS});
}

const char *ClientRequestInterceptor::_interface_repository_id() const {
  return ZOT_PI_ID("ClientRequestInterceptor");
}

} // namespace PortableInterceptor
