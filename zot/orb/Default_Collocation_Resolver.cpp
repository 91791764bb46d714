/*
 * Passes the question whether an object is collocated on to that object, which must not be null
 * since it is dereferenced unchecked.
 */
#include "zot/orb/Default_Collocation_Resolver.h"

#include "zot/policies/Object.h"

CORBA::Boolean ZOT_Default_Collocation_Resolver::is_collocated(
    CORBA::Object_ptr object) const {
  return object->_is_collocated();
}

QEL_STATIC_SVC_DEFINE(ZOT_Default_Collocation_Resolver,
                      "Default_Collocation_Resolver", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Default_Collocation_Resolver)
