/*
 * Builds, copies and marshals the exception that carries a forward reference.
 */
#include "zot/portable_server/ForwardRequest.h"

#include "zot/portable_server/Local_Interface.h"

namespace PortableServer {

ForwardRequest::ForwardRequest()
    : ZOT_User_Exception_T(ZOT_PS_ID("ForwardRequest"), "ForwardRequest") {}

ForwardRequest::ForwardRequest(CORBA::Object_ptr ref) : ForwardRequest() {
  // The `_var` takes ownership of the pointer assigned to it, so without the duplicate the
  // caller's reference would be released too.
  forward_reference = CORBA::Object::_duplicate(ref);
}

ForwardRequest::~ForwardRequest() = default;

CORBA::TypeCode_ptr ForwardRequest::_zot_type() const {
  return _tc_ForwardRequest;
}

bool operator<<(ZOT_OutputCDR &strm, const ForwardRequest &e) {
  // The reference is written only if the id went out and the stream is still good.
  return (strm << e._rep_id()) && strm.good_bit() &&
         (strm << e.forward_reference.in());
}

bool operator>>(ZOT_InputCDR &strm, ForwardRequest &e) {
  return strm >> e.forward_reference.out();
}

} // namespace PortableServer
