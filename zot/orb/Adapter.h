#ifndef ZOT_ADAPTER_H
#define ZOT_ADAPTER_H

// An object adapter as the ORB core sees it: a component that answers
// requests for object keys of its own and resolves collocated references.

#include "zot/policies/Object.h"

class ZOT_MProfile;
class ZOT_ServerRequest;

namespace ZOT {
class ObjectKey;
}

class ZOT_Adapter {
public:
  // What dispatch answers for a key that is not this adapter's.
  static constexpr int DS_MISMATCHED_KEY = 2;

  virtual ~ZOT_Adapter() = default;

  virtual void open() = 0;
  virtual void close(int wait_for_completion) = 0;
  // Raises an exception when the adapter cannot be closed now.
  virtual void check_close(int wait_for_completion) = 0;
  // Adapters are asked in ascending order of this value.
  virtual int priority() const = 0;
  // DS_MISMATCHED_KEY when the key is not this adapter's; anything else
  // means the adapter took the request.
  virtual int dispatch(ZOT::ObjectKey &key, ZOT_ServerRequest &request,
                       CORBA::Object_out forward_to) = 0;
  virtual const char *name() const = 0;
  virtual CORBA::Object_ptr root() = 0;
  // A new object for a reference this adapter serves, or null.
  virtual CORBA::Object_ptr
  create_collocated_object(ZOT_Stub *stub, const ZOT_MProfile &profiles) = 0;
  // 0 when the stub is completely set up for collocated calls.
  virtual CORBA::Long initialize_collocated_object(ZOT_Stub *stub) = 0;
};

#endif // ZOT_ADAPTER_H
