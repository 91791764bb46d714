#ifndef ZOT_DLL_PARSER_H
#define ZOT_DLL_PARSER_H

// "DLL:<service>": an object made by the object-loader service of that
// name in the ORB's gestalt. The parser never loads a library itself: the
// service must be registered already.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/IOR_Parser.h"

class ZOT_DLL_Parser : public ZOT_IOR_Parser {
public:
  bool match_prefix(const char *ior_string) const override;
  // The loader's object; CORBA::INV_OBJREF (EINVAL) when no loader has
  // that name.
  CORBA::Object_ptr parse_string(const char *ior, CORBA::ORB_ptr orb) override;
};

QEL_STATIC_SVC_DECLARE(ZOT_DLL_Parser)
QEL_FACTORY_DECLARE(ZOT_DLL_Parser)

#endif // ZOT_DLL_PARSER_H
