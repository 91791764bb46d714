/*
 * Allocates a fresh POA current for each `create_object` call and defines the service entry that
 * makes this loader available by name.
 */
#include "zot/portable_server/POA_Current_Factory.h"

#include <cerrno>
#include <new>

#include "zot/portable_server/POA_Current.h"

CORBA::Object_ptr ZOT_POA_Current_Factory::create_object(CORBA::ORB_ptr, int,
                                                         char *[]) {
  CORBA::Object_ptr current =
      new (std::nothrow) ZOT::Portable_Server::POA_Current;
  // Nothrow new is not required to set errno, so it is set here.
  if (current == nullptr)
    errno = ENOMEM;
  return current;
}

QEL_STATIC_SVC_DEFINE(ZOT_POA_Current_Factory, "ZOT_POA_Current_Factory",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_POA_Current_Factory)
