/*
 * Finds an object loader by the name after "DLL:" in the ORB core's configuration and lets it
 * create the object.
 */
#include "zot/url/DLL_Parser.h"

#include <cerrno>
#include <cstring>

#include "qel/Dynamic_Service_T.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Object_Loader.h"
#include "zot/types/SystemException.h"

namespace {
const char prefix[] = "DLL:";
} // namespace

bool ZOT_DLL_Parser::match_prefix(const char *ior_string) const {
  return std::strncmp(ior_string, prefix, sizeof prefix - 1) == 0;
}

CORBA::Object_ptr ZOT_DLL_Parser::parse_string(const char *ior,
                                               CORBA::ORB_ptr orb) {
  // The prefix is skipped unchecked, so the string must have passed match_prefix; "DLL:Foo" looks
  // up "Foo".
  const char *const name = ior + sizeof prefix - 1;
  ZOT_ORB_Core *const core = orb->orb_core();
  // An ORB without a core is treated like an unknown name: both leave the loader null and raise
  // INV_OBJREF.
  ZOT_Object_Loader *const loader =
      core == nullptr ? nullptr
                      : QEL_Dynamic_Service<ZOT_Object_Loader>::instance(
                            core->configuration(), name);
  if (loader == nullptr)
    throw CORBA::INV_OBJREF(CORBA::SystemException::_zot_minor_code(0, EINVAL),
                            CORBA::COMPLETED_NO);
  return loader->create_object(orb, 0, nullptr);
}

QEL_STATIC_SVC_DEFINE(ZOT_DLL_Parser, "DLL_Parser", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_DLL_Parser)
