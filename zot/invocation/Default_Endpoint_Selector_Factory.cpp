/*
 * Gives its callers one shared selector that is created and deleted with the factory, so a pointer
 * from get_selector() must not be used after the factory is gone. The closing macros define the
 * factory as a static service.
 */
#include "zot/invocation/Default_Endpoint_Selector_Factory.h"

#include "zot/invocation/Default_Endpoint_Selector.h"

ZOT_Default_Endpoint_Selector_Factory::ZOT_Default_Endpoint_Selector_Factory()
    : default_selector_(new ZOT_Default_Endpoint_Selector) {}

ZOT_Default_Endpoint_Selector_Factory::
    ~ZOT_Default_Endpoint_Selector_Factory() {
  delete default_selector_;
}

ZOT_Invocation_Endpoint_Selector *
ZOT_Default_Endpoint_Selector_Factory::get_selector() {
  return default_selector_;
}

QEL_STATIC_SVC_DEFINE(ZOT_Default_Endpoint_Selector_Factory,
                      "Default_Endpoint_Selector_Factory", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Default_Endpoint_Selector_Factory)
