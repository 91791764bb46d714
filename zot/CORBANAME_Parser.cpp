/*
 * Resolves "corbaname:" URLs by rewriting the address part as a "corbaloc:" URL, letting the ORB
 * turn that into an object and checking that the object is a naming context. The text after '#' is
 * the name to look up in that context. Failures found here and system exceptions end as a nil
 * reference, while other exceptions pass to the caller.
 */
#include "zot/CORBANAME_Parser.h"

#include <cstring>

#include "qel/Log_Msg.h"
#include "zot/Debug.h"
#include "zot/ORB.h"
#include "zot/Object.h"
#include "zot/SystemException.h"

namespace {

const char prefix[] = "corbaname:";
const size_t prefix_length = sizeof prefix - 1;
const char naming_context_ext[] = "IDL:omg.org/CosNaming/NamingContextExt:1.0";

} // namespace

bool ZOT_CORBANAME_Parser::match_prefix(const char *ior_string) const {
  return std::strncmp(ior_string, prefix, prefix_length) == 0;
}

CORBA::Object_ptr ZOT_CORBANAME_Parser::parse_string(const char *ior,
                                                     CORBA::ORB_ptr orb) {
  const char *const rest = ior + prefix_length;
  // The first '#' splits the URL: "corbaname:rir:#a/b" gives the address "corbaloc:rir:" and the
  // name "a/b". Without a '#' the name is empty.
  const char *const hash = std::strchr(rest, '#');
  QEL_String_Base<char> address("corbaloc:");
  if (hash != nullptr)
    address.append(rest, static_cast<size_t>(hash - rest));
  else
    address += rest;
  QEL_String_Base<char> name(hash != nullptr ? hash + 1 : "");
  try {
    // The _var releases the context on each way out, exceptions included, unless _retn hands it
    // over.
    CORBA::Object_var context = orb->string_to_object(address.c_str());
    if (CORBA::is_nil(context.in())) {
      ZOTLIB_LOG(LM_ERROR, "Cannot resolve Naming Service: CORBANAME_Parser\n");
      return CORBA::Object::_nil();
    }
    if (!context->_is_a(naming_context_ext)) {
      ZOTLIB_LOG(LM_ERROR, "Cannot narrow Naming Service: CORBANAME_Parser\n");
      return CORBA::Object::_nil();
    }
    // With no name to look up, the context itself is the answer and its reference passes to the
    // caller.
    if (name.length() == 0)
      return context._retn();
    return parse_string_dynamic_request_helper(context.in(), name);
  } catch (const CORBA::SystemException &e) {
    if (ZOT_debug_level > 3)
      e._zot_print_exception("CORBANAME_Parser");
    return CORBA::Object::_nil();
  }
}

CORBA::Object_ptr ZOT_CORBANAME_Parser::parse_string_dynamic_request_helper(
    CORBA::Object_ptr, QEL_String_Base<char> &) {
  // The remote call needs the invocation layer, which is not here yet.
  throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
}

QEL_STATIC_SVC_DEFINE(ZOT_CORBANAME_Parser, "CORBANAME_Parser", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_CORBANAME_Parser)
