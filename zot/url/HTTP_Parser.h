#ifndef ZOT_HTTP_PARSER_H
#define ZOT_HTTP_PARSER_H

// "http://<host>[:<port>]/<path>": the reference a web server hands out as
// a document, fetched with an HTTP/1.0 GET. The document's text is parsed
// like any other reference, except the forms that would read local files
// or send further requests.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/IOR_Parser.h"

class ZOT_HTTP_Parser : public ZOT_IOR_Parser {
public:
  bool match_prefix(const char *ior_string) const override;
  // The document's reference; nil for a malformed URL (no host, no path,
  // a path with blanks or line ends), an unreachable server, a status
  // other than 200 or an empty body. The host ends at the first ':' (the
  // port follows) or else at the first '/', port 80.
  CORBA::Object_ptr parse_string(const char *ior, CORBA::ORB_ptr orb) override;
};

QEL_STATIC_SVC_DECLARE(ZOT_HTTP_Parser)
QEL_FACTORY_DECLARE(ZOT_HTTP_Parser)

#endif // ZOT_HTTP_PARSER_H
