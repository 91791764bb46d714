/*
 * Creates stubs for object references and reports a failed allocation as a CORBA exception.
 */
#include "zot/invocation/Default_Stub_Factory.h"

#include <new>

#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"

ZOT_Stub *ZOT_Default_Stub_Factory::create_stub(const char *repository_id,
                                                const ZOT_MProfile &profiles,
                                                ZOT_ORB_Core *orb_core) {
  // With std::nothrow a failed allocation gives null instead of std::bad_alloc, which the test
  // below relies on. An exception thrown by the constructor itself still passes through.
  ZOT_Stub *const stub =
      new (std::nothrow) ZOT_Stub(repository_id, profiles, orb_core);
  if (stub == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_MAYBE);
  return stub;
}

QEL_STATIC_SVC_DEFINE(ZOT_Default_Stub_Factory, "Default_Stub_Factory",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Default_Stub_Factory)
