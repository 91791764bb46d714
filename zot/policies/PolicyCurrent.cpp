/*
 * Supplies what the interface to a thread's policy overrides needs as a local object: reference
 * counting that accepts nil, narrowing, type ids and a refusal to be marshalled. Getting and
 * setting the overrides stays abstract here and is left to a derived class.
 */
#include "zot/policies/PolicyCurrent.h"

#include "zot/policies/Local_Interface_T.h"
#include "zot/types/ORB_Constants.h"

namespace CORBA {

PolicyCurrent::~PolicyCurrent() = default;

PolicyCurrent_ptr PolicyCurrent::_duplicate(PolicyCurrent_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

PolicyCurrent_ptr PolicyCurrent::_narrow(Object_ptr obj) {
  return _unchecked_narrow(obj);
}

PolicyCurrent_ptr PolicyCurrent::_unchecked_narrow(Object_ptr obj) {
  return ZOT::narrow_local<PolicyCurrent>(obj);
}

void PolicyCurrent::_zot_release(PolicyCurrent_ptr obj) {
  if (obj != nullptr)
    obj->_remove_ref();
}

// The address must have become a void pointer from a PolicyCurrent pointer; with virtual bases, a
// pointer to another part of the object may differ.
void PolicyCurrent::_zot_any_destructor(void *x) {
  _zot_release(static_cast<PolicyCurrent_ptr>(x));
}

Boolean PolicyCurrent::_is_a(const char *logical_type_id) {
  return ZOT::is_one_of(logical_type_id, {ZOT_CORBA_PREFIX "PolicyManager:1.0",
                                          ZOT_CORBA_PREFIX "Current:1.0",
                                          ZOT_CORBA_PREFIX "PolicyCurrent:1.0",
                                          ZOT_CORBA_PREFIX "LocalObject:1.0",
                                          ZOT_CORBA_PREFIX "Object:1.0"});
}

const char *PolicyCurrent::_interface_repository_id() const {
  return ZOT_CORBA_PREFIX "PolicyCurrent:1.0";
}

Boolean PolicyCurrent::marshal(ZOT_OutputCDR &) {
  return false;
}

} // namespace CORBA
