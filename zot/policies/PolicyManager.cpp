/*
 * Gives the policy manager interface the common parts of a local object: counted references where
 * nil is allowed, narrowing, its ids and a marshal that fails. Both narrowing calls end in
 * narrow_local, as there is no remote object to question.
 */
#include "zot/policies/PolicyManager.h"

#include "zot/policies/Local_Interface_T.h"
#include "zot/types/ORB_Constants.h"

namespace CORBA {

PolicyManager::~PolicyManager() = default;

PolicyManager_ptr PolicyManager::_duplicate(PolicyManager_ptr obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

PolicyManager_ptr PolicyManager::_narrow(Object_ptr obj) {
  return _unchecked_narrow(obj);
}

PolicyManager_ptr PolicyManager::_unchecked_narrow(Object_ptr obj) {
  return ZOT::narrow_local<PolicyManager>(obj);
}

void PolicyManager::_zot_release(PolicyManager_ptr obj) {
  if (obj != nullptr)
    obj->_remove_ref();
}

void PolicyManager::_zot_any_destructor(void *x) {
  _zot_release(static_cast<PolicyManager_ptr>(x));
}

// Answers from a fixed list without asking a base, so a derived interface has to override this to
// add its own id.
Boolean PolicyManager::_is_a(const char *logical_type_id) {
  return ZOT::is_one_of(logical_type_id, {ZOT_CORBA_PREFIX "PolicyManager:1.0",
                                          ZOT_CORBA_PREFIX "LocalObject:1.0",
                                          ZOT_CORBA_PREFIX "Object:1.0"});
}

const char *PolicyManager::_interface_repository_id() const {
  return ZOT_CORBA_PREFIX "PolicyManager:1.0";
}

Boolean PolicyManager::marshal(ZOT_OutputCDR &) {
  return false;
}

} // namespace CORBA
