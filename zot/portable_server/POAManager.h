#ifndef ZOT_PORTABLE_SERVER_POAMANAGER_H
#define ZOT_PORTABLE_SERVER_POAMANAGER_H

// The gate of one or more POAs: whether their requests run, wait, are
// refused or are gone for good.

#include "zot/portable_server/Local_User_Exception_T.h"
#include "zot/portable_server/PortableServer_Fwd.h"

namespace PortableServer {

class POAManager : public virtual CORBA::Object {
  ZOT_PS_LOCAL_INTERFACE(POAManager)
  ZOT_PS_LOCAL_EXCEPTION(AdapterInactive)

  enum State : CORBA::ULong { HOLDING, ACTIVE, DISCARDING, INACTIVE };
  static CORBA::TypeCode_ptr const _tc_State;

  virtual void activate() = 0;
  virtual void hold_requests(CORBA::Boolean wait_for_completion) = 0;
  virtual void discard_requests(CORBA::Boolean wait_for_completion) = 0;
  virtual void deactivate(CORBA::Boolean etherealize_objects,
                          CORBA::Boolean wait_for_completion) = 0;
  virtual State get_state() = 0;
  // A new string owned by the caller.
  virtual char *get_id() = 0;
};

extern CORBA::TypeCode_ptr const _tc_POAManager;

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_POAMANAGER_H
