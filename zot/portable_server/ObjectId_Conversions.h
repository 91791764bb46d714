#ifndef ZOT_PORTABLE_SERVER_OBJECTID_CONVERSIONS_H
#define ZOT_PORTABLE_SERVER_OBJECTID_CONVERSIONS_H

// Object ids from readable names and back. The conversions copy bytes:
// they neither encode nor validate. The caller owns every result (strings
// freed with CORBA::string_free / wstring_free, ids with delete).

#include "zot/portable_server/PortableServer_Fwd.h"

namespace PortableServer {

// The bytes of `s` without its terminating zero; null with ENOMEM when no
// id can be made. CORBA::BAD_PARAM for a null `s`.
ObjectId *string_to_ObjectId(const char *s);
// The id's bytes and a zero byte; null when no string can be made.
char *ObjectId_to_string(const ObjectId &id);
// The raw bytes of the wide characters of `s` (4 per character, host byte
// order) up to its terminating zero; as string_to_ObjectId otherwise.
ObjectId *wstring_to_ObjectId(const CORBA::WChar *s);
// ceil(length / 4) wide characters holding the id's bytes (the unused
// bytes of a partial last character zero), then a zero character.
CORBA::WChar *ObjectId_to_wstring(const ObjectId &id);

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_OBJECTID_CONVERSIONS_H
