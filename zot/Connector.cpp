/*
 * Turns URL text into profiles for whichever protocol a derived connector implements. The derived
 * class supplies the prefix test, the key delimiter and the empty profile; the code here splits
 * the text, has each profile parse its own piece and hands the results to the caller's
 * ZOT_MProfile. Malformed text leaves as INV_OBJREF.
 */
#include "zot/Connector.h"

#include <cstring>
#include <string>

#include "zot/Debug.h"
#include "zot/MProfile.h"
#include "zot/Profile.h"
#include "zot/SystemException.h"

namespace {

[[noreturn]] void bad_reference(CORBA::ULong minor) {
  throw CORBA::INV_OBJREF(minor, CORBA::COMPLETED_NO);
}

} // namespace

ZOT_Connector::~ZOT_Connector() = default;

ZOT_Profile *ZOT_Connector::corbaloc_scan(const char *address, size_t &length) {
  // check_prefix answers 0 for a match. On a mismatch length is left untouched, so the caller must
  // not read it after a null result.
  if (check_prefix(address) != 0)
    return nullptr;
  length = std::strcspn(address, ",/");
  return make_profile();
}

int ZOT_Connector::make_mprofile(const char *string, ZOT_MProfile &mprofile) {
  if (string == nullptr || *string == '\0')
    bad_reference(0x5A4F0011);
  // Another protocol's text is no error: 1 lets the caller try a different connector.
  if (check_prefix(string) != 0)
    return 1;
  if (ZOT_debug_level > 0)
    ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - ZOT_Connector::make_mprofile <%C>\n",
               string);
  const char *const sep = std::strstr(string, "://");
  if (sep == nullptr)
    bad_reference(0);
  const char *const addresses = sep + 3;
  const char *const delimiter = std::strchr(addresses, object_key_delimiter());
  if (delimiter == nullptr)
    bad_reference(0);
  // Commas are counted only up to the delimiter, so a comma inside the object key does not add a
  // profile.
  CORBA::ULong count = 1;
  for (const char *p = addresses; p != delimiter; ++p)
    if (*p == ',')
      ++count;
  if (mprofile.set(count) < static_cast<int>(count))
    bad_reference(0x5A4F0400);
  const char *begin = addresses;
  for (CORBA::ULong j = 0; j < count; ++j) {
    const char *const end = j + 1 < count ? std::strchr(begin, ',') : delimiter;
    if (end == nullptr || end > delimiter)
      bad_reference(0);
    // Each profile's text carries the key.
    const std::string text = std::string(begin, end) + delimiter;
    ZOT_Profile *const profile = make_profile();
    // Until give_profile accepts it, the profile belongs to this loop, so both a parse exception
    // and a refusal must drop the reference here.
    try {
      profile->parse_string(text.c_str());
    } catch (...) {
      profile->_decr_refcnt();
      throw;
    }
    if (mprofile.give_profile(profile) == -1) {
      profile->_decr_refcnt();
      bad_reference(0x5A4F0400);
    }
    begin = end + 1;
  }
  return 0;
}
