#ifndef ZOT_CORBANAME_PARSER_H
#define ZOT_CORBANAME_PARSER_H

// "corbaname:" object URLs: a "corbaloc:" address of a naming context,
// then optionally '#' and a stringified name resolved in that context.
// "corbaname::host:2809#a/b" is the object bound as a/b in the naming
// service at host; without a name it is the naming context itself.

#include "qel/Static_Svc_Descriptor.h"
#include "qel/String_Base.h"
#include "zot/orb/IOR_Parser.h"

class ZOT_CORBANAME_Parser : public ZOT_IOR_Parser {
public:
  bool match_prefix(const char *ior_string) const override;
  // A new reference, or nil when the context cannot be reached, is no
  // extended naming context or cannot resolve the name (every system
  // exception ends here as nil).
  CORBA::Object_ptr parse_string(const char *ior, CORBA::ORB_ptr orb) override;

  // A new reference to the object `naming_context` resolves `name` to:
  // the context's "resolve_str", called remotely.
  virtual CORBA::Object_ptr
  parse_string_dynamic_request_helper(CORBA::Object_ptr naming_context,
                                      QEL_String_Base<char> &name);
};

QEL_STATIC_SVC_DECLARE(ZOT_CORBANAME_Parser)
QEL_FACTORY_DECLARE(ZOT_CORBANAME_Parser)

#endif // ZOT_CORBANAME_PARSER_H
