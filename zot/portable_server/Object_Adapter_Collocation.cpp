// Collocation queries of the ORB core: whether a reference it builds names
// a servant of this adapter.

#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/standard/ObjectKey.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/types/SystemException.h"

ZOT_ServantBase *
ZOT_Object_Adapter::get_collocated_servant(const ZOT_MProfile &mp) {
  // Profiles are tried in order; one without an object key, or whose key lacks this adapter's
  // prefix, is passed over. If none qualifies the result is null.
  for (CORBA::ULong i = 0; i != mp.profile_count(); ++i) {
    const ZOT_Profile *const profile = mp.get_profile(i);
    if (profile == nullptr || !profile->has_key())
      continue;
    const ZOT::ObjectKey key(profile->object_key());
    if (!has_poa_prefix(key))
      continue;
    // Only the first key of ours is tried.
    ZOT_ServantBase *servant = nullptr;
    // The guard sits inside the try block, so a lock that cannot be taken ends like a malformed
    // key or a missing POA: the caller gets null, not an exception.
    try {
      QEL_Guard<QEL_Lock> guard(lock_);
      if (!guard.locked())
        throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
      find_servant_i(key, servant);
    } catch (const CORBA::Exception &) {
      servant = nullptr;
    }
    return servant;
  }
  return nullptr;
}

CORBA::Object_ptr
ZOT_Object_Adapter::create_collocated_object(ZOT_Stub *stub,
                                             const ZOT_MProfile &mp) {
  ZOT_ServantBase *const servant = get_collocated_servant(mp);
  stub->servant_orb(orb_core_.orb());
  CORBA::Object_ptr made =
      new (std::nothrow) CORBA::Object(stub, true, servant);
  // With nothrow new, a failed allocation shows only as null and errno; by then the stub already
  // has its servant ORB.
  if (made == nullptr)
    errno = ENOMEM;
  return made;
}

CORBA::Long ZOT_Object_Adapter::initialize_collocated_object(ZOT_Stub *stub) {
  const ZOT_MProfile *const forward = stub->forward_profiles();
  // Forwarded profiles, when present, replace the base ones in the search.
  ZOT_ServantBase *const servant = get_collocated_servant(
      forward != nullptr ? *forward : stub->base_profiles());
  stub->servant_orb(orb_core_.orb());
  stub->collocated_servant(servant);
  stub->is_collocated(true);
  // 1 means that no servant was found; the stub is marked collocated either way, with a null
  // servant.
  return servant != nullptr ? 0 : 1;
}
