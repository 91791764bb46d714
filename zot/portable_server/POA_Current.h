#ifndef ZOT_PORTABLE_SERVER_POA_CURRENT_H
#define ZOT_PORTABLE_SERVER_POA_CURRENT_H

// The object resolved as "POACurrent": every call reads the calling
// thread's innermost upcall record, so one object serves all threads.

#include "zot/policies/LocalObject.h"
#include "zot/portable_server/Current.h"

namespace ZOT {
namespace Portable_Server {

class POA_Current_Impl;

class POA_Current : public virtual PortableServer::Current,
                    public virtual CORBA::LocalObject {
public:
  // Each raises PortableServer::Current::NoContext outside an upcall.
  PortableServer::POA_ptr get_POA() override;
  PortableServer::ObjectId *get_object_id() override;
  CORBA::Object_ptr get_reference() override;
  PortableServer::Servant get_servant() override;

  // The thread's innermost record, null outside an upcall.
  POA_Current_Impl *implementation();
  // Installs `impl` as the thread's record; returns the one it replaces.
  POA_Current_Impl *implementation(POA_Current_Impl *impl);

private:
  POA_Current_Impl &innermost();
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_POA_CURRENT_H
