#ifndef ZOT_PORTABLE_SERVER_CURRENT_H
#define ZOT_PORTABLE_SERVER_CURRENT_H

// What the calling thread's upcall serves: its POA, object id, reference
// and servant.

#include "zot/policies/Current.h"
#include "zot/portable_server/Local_User_Exception_T.h"
#include "zot/portable_server/PortableServer_Fwd.h"

namespace PortableServer {

class Current : public virtual CORBA::Current {
  ZOT_PS_LOCAL_INTERFACE(Current)
  // Raised by every operation outside an upcall.
  ZOT_PS_LOCAL_EXCEPTION(NoContext)

  virtual POA_ptr get_POA() = 0;
  virtual ObjectId *get_object_id() = 0;
  virtual CORBA::Object_ptr get_reference() = 0;
  virtual Servant get_servant() = 0;
};

extern CORBA::TypeCode_ptr const _tc_Current;

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_CURRENT_H
