/*
 * Copies bytes between object ids and narrow or wide strings. Both string readers check for null
 * and share one allocating helper; both writers allocate, copy and terminate the text themselves.
 */
#include "zot/portable_server/ObjectId_Conversions.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <new>

#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace PortableServer {

namespace {

ObjectId *id_of(const void *bytes, CORBA::ULong length) {
  ObjectId *const id = new (std::nothrow) ObjectId(length);
  if (id == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // The constructor argument only reserves room; the length must be set before bytes are copied
  // in.
  id->length(length);
  if (length != 0)
    std::memcpy(id->get_buffer(), bytes, length);
  return id;
}

void require(const void *s) {
  if (s == nullptr)
    throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
}

} // namespace

ObjectId *string_to_ObjectId(const char *s) {
  require(s);
  return id_of(s, static_cast<CORBA::ULong>(std::strlen(s)));
}

char *ObjectId_to_string(const ObjectId &id) {
  const CORBA::ULong length = id.length();
  char *const s = CORBA::string_alloc(length);
  if (s == nullptr)
    return nullptr;
  if (length != 0)
    std::memcpy(s, id.get_buffer(), length);
  // An id with a zero byte inside is copied whole but reads as a shorter string.
  s[length] = '\0';
  return s;
}

ObjectId *wstring_to_ObjectId(const CORBA::WChar *s) {
  require(s);
  return id_of(
      s, static_cast<CORBA::ULong>(std::wcslen(s) * sizeof(CORBA::WChar)));
}

CORBA::WChar *ObjectId_to_wstring(const ObjectId &id) {
  const CORBA::ULong length = id.length();
  const CORBA::ULong chars =
      (length + sizeof(CORBA::WChar) - 1) / sizeof(CORBA::WChar);
  CORBA::WChar *const s = CORBA::wstring_alloc(chars);
  if (s == nullptr)
    return nullptr;
  if (chars != 0) {
    // Cleared before the copy: 5 bytes need (5 + 3) / 4 = 2 characters, and the last 3 bytes stay
    // zero.
    s[chars - 1] = 0;
    std::memcpy(s, id.get_buffer(), length);
  }
  s[chars] = 0;
  return s;
}

} // namespace PortableServer
