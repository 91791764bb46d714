#ifndef ZOT_PROFILE_SLOTS_H
#define ZOT_PROFILE_SLOTS_H

// What the registries and connectors ask of the profiles of a reference:
// a profile of a tag no connector knows, kept as received, the tag and
// endpoints of each profile of a list, and a list filled with profiles
// parsed from a URL form. The profiles define these above the transport,
// so that the transport knows them only by name.

#include "zot/types/Basic_Types.h"

class ZOT_Endpoint;
class ZOT_InputCDR;
class ZOT_MProfile;
class ZOT_ORB_Core;
class ZOT_Profile;

namespace ZOT {

// A profile of the unknown `tag`, its body read from `cdr`, for `core`
// (null: the default ORB's core). Null when it cannot be made (errno
// ENOMEM) or read.
ZOT_Profile *read_unknown_profile(CORBA::ULong tag, ZOT_ORB_Core *core,
                                  ZOT_InputCDR &cdr);

// `fresh` (a new profile; null when it could not be made, errno ENOMEM)
// with its body decoded from `cdr`; null, the profile dropped, when it
// cannot be decoded.
ZOT_Profile *decoded_profile(ZOT_Profile *fresh, ZOT_InputCDR &cdr);

// The number of profiles of `mprofile`.
CORBA::ULong profile_count(const ZOT_MProfile &mprofile);

// The tag and the first endpoint of the profile at `index` of `mprofile`;
// false when there is none.
bool profile_endpoints(const ZOT_MProfile &mprofile, CORBA::ULong index,
                       CORBA::ULong &tag, ZOT_Endpoint *&endpoints);

// Room for `count` profiles in `mprofile`; what `ZOT_MProfile::set` gives.
int reserve_profiles(ZOT_MProfile &mprofile, CORBA::ULong count);

// Parses `text` into `profile` and hands it to `mprofile`. A parse
// failure drops the profile and propagates; -1 (the profile dropped) when
// the list refuses it.
int add_parsed_profile(ZOT_MProfile &mprofile, ZOT_Profile *profile,
                       const char *text);

} // namespace ZOT

#endif // ZOT_PROFILE_SLOTS_H
