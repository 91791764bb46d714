/*
 * Gives local Current references their counting, narrowing and type test; _duplicate and a
 * successful narrow each add a reference that _zot_release gives back.
 */
#include "zot/policies/Current.h"

#include "zot/policies/Local_Interface_T.h"
#include "zot/types/ORB_Constants.h"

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
  return ZOT::narrow_local<Current>(obj);
}

void Current::_zot_release(Current_ptr obj) {
  if (obj != nullptr)
    obj->_remove_ref();
}

// The pointer must have been stored as a Current_ptr: Object is a virtual base, so its address may
// differ and static_cast from void * adjusts nothing.
void Current::_zot_any_destructor(void *x) {
  _zot_release(static_cast<Current_ptr>(x));
}

Boolean Current::_is_a(const char *logical_type_id) {
  return ZOT::is_one_of(logical_type_id, {ZOT_CORBA_PREFIX "Current:1.0",
                                          ZOT_CORBA_PREFIX "LocalObject:1.0",
                                          ZOT_CORBA_PREFIX "Object:1.0"});
}

const char *Current::_interface_repository_id() const {
  return ZOT_CORBA_PREFIX "Current:1.0";
}

Boolean Current::marshal(ZOT_OutputCDR &) {
  return false;
}

} // namespace CORBA
