/*
 * Gives the request information interfaces their type identity and their out-of-line constructors
 * and destructors. The answers about a request itself come from derived classes.
 */
#include "zot/PI/RequestInfo.h"

#include "zot/PI/PI_Ids.h"

namespace PortableInterceptor {

RequestInfo::RequestInfo() = default;
RequestInfo::~RequestInfo() = default;

CORBA::Boolean RequestInfo::_is_a(const char *id) {
  return ZOT::is_one_of(id, {ZOT_PI_ID("RequestInfo"), ZOT_LOCAL_OBJECT_IDS});
}

const char *RequestInfo::_interface_repository_id() const {
  return ZOT_PI_ID("RequestInfo");
}

ClientRequestInfo::ClientRequestInfo() = default;
ClientRequestInfo::~ClientRequestInfo() = default;

// The base interface's id is listed by hand, because this override does not call
// RequestInfo::_is_a(); a new base would need its id added here.
CORBA::Boolean ClientRequestInfo::_is_a(const char *id) {
  return ZOT::is_one_of(id,
                        {ZOT_PI_ID("RequestInfo"),
                         ZOT_PI_ID("ClientRequestInfo"), ZOT_LOCAL_OBJECT_IDS});
}

const char *ClientRequestInfo::_interface_repository_id() const {
  return ZOT_PI_ID("ClientRequestInfo");
}

} // namespace PortableInterceptor
