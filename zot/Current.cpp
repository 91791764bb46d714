/*
 * Implements reference counting, narrowing and type identity for CORBA::Current. Narrowing goes
 * through a C++ dynamic_cast and then _duplicate, so a successful result carries a reference of
 * its own that the caller must release.
 */
#include "zot/Current.h"

#include <cstring>

#include "zot/ORB_Constants.h"

namespace CORBA {

Current::~Current() = default;

Current_ptr Current::_duplicate(Current_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

Current_ptr Current::_narrow(Object_ptr obj) {
  return _unchecked_narrow(obj);
}

Current_ptr Current::_unchecked_narrow(Object_ptr obj) {
  if (obj == nullptr)
    return nullptr;
  // An object of another type casts to null, which _duplicate passes through as nil.
  return _duplicate(dynamic_cast<Current_ptr>(obj));
}

void Current::_zot_release(Current_ptr obj) {
  if (obj != nullptr)
    obj->_remove_ref();
}

void Current::_zot_any_destructor(void *x) {
  _zot_release(static_cast<Current_ptr>(x));
}

Boolean Current::_is_a(const char *logical_type_id) {
  static const char *const ids[] = {ZOT_CORBA_PREFIX "Current:1.0",
                                    ZOT_CORBA_PREFIX "LocalObject:1.0",
                                    ZOT_CORBA_PREFIX "Object:1.0"};
  // A null id matches nothing.
  for (const char *id : ids)
    if (logical_type_id != nullptr && std::strcmp(logical_type_id, id) == 0)
      return true;
  return false;
}

const char *Current::_interface_repository_id() const {
  return ZOT_CORBA_PREFIX "Current:1.0";
}

// A Current has meaning only inside its own process, so marshalling it is refused.
Boolean Current::marshal(ZOT_OutputCDR &) {
  return false;
}

} // namespace CORBA
