#ifndef ZOT_SERVICE_CALLBACKS_H
#define ZOT_SERVICE_CALLBACKS_H

// The hooks a fault-tolerance library installs in an ORB core. This system
// installs none; a library derives from this class and overrides what it
// cares about. The base answers are neutral: no profile chosen, no opinion
// on equivalence, nothing added to a hash, no permanent forward, and the
// plain failures raised.

#include "zot/types/Basic_Types.h"
#include "zot/types/CORBA_Fwd.h"
#include "zot/standard/IOP.h"

class ZOT_MProfile;
class ZOT_Profile;
class ZOT_Service_Context;

class ZOT_Service_Callbacks {
public:
  // What is_profile_equivalent answers.
  enum Profile_Equivalence {
    IS_EQUIVALENT = 0,
    NOT_EQUIVALENT = 1,
    DONT_KNOW = 2
  };

  virtual ~ZOT_Service_Callbacks() = default;

  // True with `chosen` set when one of `profiles` must be used. Default:
  // false.
  virtual CORBA::Boolean select_profile(const ZOT_MProfile &profiles,
                                        ZOT_Profile *&chosen);
  // Whether a reference that has profiles is nil. Default: true.
  virtual CORBA::Boolean object_is_nil(CORBA::Object_ptr obj);
  // Default: DONT_KNOW, so the structural comparison decides.
  virtual Profile_Equivalence is_profile_equivalent(const ZOT_Profile *this_p,
                                                    const ZOT_Profile *that_p);
  // What the service adds to a profile's hash. Default: 0.
  virtual CORBA::ULong hash_ft(const ZOT_Profile *profile, CORBA::ULong max);
  // Whether a forward to `obj` is permanent. Default: false.
  virtual CORBA::Boolean
  is_permanent_forward_condition(const CORBA::Object_ptr obj,
                                 const ZOT_Service_Context &service_context);
  // Default: CORBA::COMM_FAILURE (location 0x300), COMPLETED_MAYBE.
  virtual int raise_comm_failure(IOP::ServiceContextList &contexts,
                                 ZOT_Profile *profile);
  // Default: CORBA::TRANSIENT (location 0x300), COMPLETED_MAYBE.
  virtual int raise_transient_failure(IOP::ServiceContextList &contexts,
                                      ZOT_Profile *profile);
};

#endif // ZOT_SERVICE_CALLBACKS_H
