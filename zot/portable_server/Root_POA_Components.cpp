// The tagged components a POA adds to the profiles of the references it
// makes: kept when the ORB's IOR interceptors establish them, written into
// each new reference's profiles.

#include <new>
#include <utility>

#include "zot/invocation/MProfile.h"
#include "zot/invocation/Profile.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

// Appends a copy of `item`; the lists stay as they were when it cannot.
template <class T> void append(std::vector<T> &list, T &&item) {
  try {
    list.push_back(std::move(item));
  } catch (const std::bad_alloc &) {
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
}

// A copy that owns its octets.
IOP::TaggedComponent copy_of(const IOP::TaggedComponent &component) {
  try {
    return component;
  } catch (const std::bad_alloc &) {
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
}

} // namespace

void ZOT_Root_POA::save_ior_component(const IOP::TaggedComponent &component) {
  append(ior_components_, copy_of(component));
}

void ZOT_Root_POA::save_ior_component_and_profile_id(
    const IOP::TaggedComponent &component, IOP::ProfileId profile_id) {
  append(profile_ior_components_,
         Profile_Component{profile_id, copy_of(component)});
}

void ZOT_Root_POA::add_ior_component(ZOT_MProfile &mprofile,
                                     const IOP::TaggedComponent &component) {
  for (CORBA::ULong i = 0; i < mprofile.profile_count(); ++i)
    mprofile.get_profile(i)->add_tagged_component(component);
}

void ZOT_Root_POA::add_ior_component_to_profile(
    ZOT_MProfile &mprofile, const IOP::TaggedComponent &component,
    IOP::ProfileId profile_id) {
  bool found = false;
  for (CORBA::ULong i = 0; i < mprofile.profile_count(); ++i) {
    ZOT_Profile *const profile = mprofile.get_profile(i);
    if (profile->tag() != profile_id)
      continue;
    profile->add_tagged_component(component);
    found = true;
  }
  if (!found)
    throw CORBA::BAD_PARAM(CORBA::OMGVMCID | 29, CORBA::COMPLETED_NO);
}

void ZOT_Root_POA::add_saved_ior_components(ZOT_MProfile &mprofile) const {
  for (const IOP::TaggedComponent &component : ior_components_)
    add_ior_component(mprofile, component);
  for (const Profile_Component &saved : profile_ior_components_)
    add_ior_component_to_profile(mprofile, saved.component, saved.profile_id);
}
