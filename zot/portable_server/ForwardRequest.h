#ifndef ZOT_PORTABLE_SERVER_FORWARDREQUEST_H
#define ZOT_PORTABLE_SERVER_FORWARDREQUEST_H

// Raised by a servant manager to send the client to another object. The
// exception holds its own reference to that object.

#include "zot/policies/Object.h"
#include "zot/cdr/User_Exception_T.h"

namespace PortableServer {

class ForwardRequest : public ZOT_User_Exception_T<ForwardRequest> {
public:
  ForwardRequest();
  // Holds a duplicate of `forward_reference` (nil stays nil).
  explicit ForwardRequest(CORBA::Object_ptr forward_reference);
  ForwardRequest(const ForwardRequest &src) = default;
  // The new reference is duplicated before the old one is released.
  ForwardRequest &operator=(const ForwardRequest &src) = default;
  ~ForwardRequest() override;

  CORBA::TypeCode_ptr _zot_type() const override;

  CORBA::Object_var forward_reference;
};

extern CORBA::TypeCode_ptr const _tc_ForwardRequest;

// The repository id, then the reference. Extraction reads the reference
// only (the id chose the class); a failed read leaves it nil.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const ForwardRequest &e);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, ForwardRequest &e);

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_FORWARDREQUEST_H
