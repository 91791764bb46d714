#ifndef ZOT_SERVICE_CALLBACKS_H
#define ZOT_SERVICE_CALLBACKS_H

// The hooks a fault-tolerance library installs in an ORB core. The
// defaults choose no profile and raise the plain failures.

#include "zot/Basic_Types.h"
#include "zot/IOP.h"

class ZOT_MProfile;
class ZOT_Profile;

class ZOT_Service_Callbacks {
public:
  virtual ~ZOT_Service_Callbacks() = default;

  // True with `chosen` set when one of `profiles` must be used. Default:
  // false.
  virtual CORBA::Boolean select_profile(const ZOT_MProfile &profiles,
                                        ZOT_Profile *&chosen);
  // Default: CORBA::COMM_FAILURE (location 0x300), COMPLETED_MAYBE.
  virtual int raise_comm_failure(IOP::ServiceContextList &contexts,
                                 ZOT_Profile *profile);
  // Default: CORBA::TRANSIENT (location 0x300), COMPLETED_MAYBE.
  virtual int raise_transient_failure(IOP::ServiceContextList &contexts,
                                      ZOT_Profile *profile);
};

#endif // ZOT_SERVICE_CALLBACKS_H
