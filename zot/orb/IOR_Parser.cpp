/*
 * Filters reference text fetched by derived parsers: a refused prefix such as "file:" yields nil,
 * and other text goes to the ORB. The text must not be null.
 */
#include "zot/orb/IOR_Parser.h"

#include <cstring>

#include "zot/orb/ORB.h"
#include "zot/policies/Object.h"

CORBA::Object_ptr ZOT_IOR_Parser::fetched_string_to_object(const char *text,
                                                           CORBA::ORB_ptr orb) {
  static const char *const refused[] = {"file:", "DLL:", "http:", "mcast:"};
  for (const char *prefix : refused)
    if (std::strncmp(text, prefix, std::strlen(prefix)) == 0)
      return CORBA::Object::_nil();
  return orb->string_to_object(text);
}
