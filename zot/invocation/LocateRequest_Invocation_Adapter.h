#ifndef ZOT_LOCATEREQUEST_INVOCATION_ADAPTER_H
#define ZOT_LOCATEREQUEST_INVOCATION_ADAPTER_H

// Asks a server whether it has an object, with a GIOP LocateRequest
// instead of an operation: what `CORBA::Object::_validate_connection` runs
// for a reference that is not collocated. A normal return means the object
// was found and a connection to it is now cached; an exception says why
// not. Forwards are followed, each as a temporary one; nothing is retried
// on another profile and no request interceptor sees the request.

#include <memory>

#include "zot/policies/Object.h"
#include "zot/policies/Policy.h"

class QEL_Time_Value;
class ZOT_Stub;

namespace ZOT {

class LocateRequest_Invocation_Adapter {
public:
  // `target` is borrowed for the adapter's life.
  explicit LocateRequest_Invocation_Adapter(CORBA::Object_ptr target);
  ~LocateRequest_Invocation_Adapter();

  LocateRequest_Invocation_Adapter(const LocateRequest_Invocation_Adapter &) =
      delete;
  LocateRequest_Invocation_Adapter &
  operator=(const LocateRequest_Invocation_Adapter &) = delete;

  // Returns when the object was located. CORBA::INTERNAL 0x5A4F0011
  // without a stub, CORBA::TRANSIENT 0x4F4D0002 when no profile connects,
  // CORBA::OBJECT_NOT_EXIST 0x5A4F0000 (COMPLETED_YES) when the server
  // does not know the object; CORBA::INV_POLICY leaves the resolver's
  // inconsistent policies here.
  void invoke();

  // The policies found inconsistent by the last attempt, now the caller's
  // (null when there were none); the adapter keeps none.
  CORBA::PolicyList *get_inconsistent_policies();

private:
  // Whether the call has a relative time-out, and its value.
  bool get_timeout(ZOT_Stub *stub, QEL_Time_Value &timeout);

  CORBA::Object_ptr const target_;
  std::unique_ptr<CORBA::PolicyList> list_;
};

} // namespace ZOT

#endif // ZOT_LOCATEREQUEST_INVOCATION_ADAPTER_H
