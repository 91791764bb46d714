#ifndef ZOT_IOR_PARSER_H
#define ZOT_IOR_PARSER_H

// An object-URL parser: turns strings of one prefix ("corbaloc:",
// "file:", ...) into object references.

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"

namespace CORBA {
class ORB;
typedef ORB *ORB_ptr;
} // namespace CORBA

class ZOT_IOR_Parser : public QEL_Service_Object {
public:
  ~ZOT_IOR_Parser() override = default;

  // True when `ior_string` has this parser's prefix.
  virtual bool match_prefix(const char *ior_string) const = 0;
  // A new reference for the string.
  virtual CORBA::Object_ptr parse_string(const char *ior,
                                         CORBA::ORB_ptr orb) = 0;

protected:
  // string_to_object for reference text that came from a peer (a web
  // server's body, a discovery reply): nil for the forms that would read a
  // local file, ask a local loader or send further requests ("file:",
  // "DLL:", "http:", "mcast:"), so a peer cannot steer this process.
  static CORBA::Object_ptr fetched_string_to_object(const char *text,
                                                    CORBA::ORB_ptr orb);
};

#endif // ZOT_IOR_PARSER_H
