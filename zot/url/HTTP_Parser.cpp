/*
 * Turns an http URL into an object reference by downloading the document it names and parsing that
 * text. parse_string has locate split the URL into host, port and path, opens a client on them,
 * reads the body and hands it to fetched_string_to_object. A URL that does not split, a failed
 * open or an empty read ends in a nil reference.
 */
#include "zot/url/HTTP_Parser.h"

#include <cstdlib>
#include <cstring>

#include <string>

#include "qel/Log_Msg.h"
#include "zot/types/Debug.h"
#include "zot/url/HTTP_Client.h"
#include "zot/orb/ORB.h"
#include "zot/policies/Object.h"

namespace {

// sizeof counts the closing NUL, so the prefix is 6 - 1 = 5 characters and host_offset is 7.
const char prefix[] = "http:";
// "http:" and the two characters taken for "//".
const size_t host_offset = sizeof prefix - 1 + 2;

struct Location {
  std::string host;
  unsigned short port = 80;
  std::string path;
};

// Splits the text after "http://"; false for a URL that names no server
// or no document, or whose path would break the request's lines.
bool locate(const char *text, Location &where) {
  // A third '/' at once: no server to ask.
  if (*text == '/' || *text == '\0')
    return false;
  // "web:8080/a.ior" gives host "web", port 8080 (strtol stops at the '/') and path "/a.ior";
  // "web/a.ior" keeps port 80.
  const char *const colon = std::strchr(text, ':');
  const char *host_end = colon;
  if (colon != nullptr)
    where.port =
        static_cast<unsigned short>(std::strtol(colon + 1, nullptr, 10));
  else if ((host_end = std::strchr(text, '/')) == nullptr)
    return false;
  const char *const path = std::strchr(host_end, '/');
  if (path == nullptr)
    return false;
  where.host.assign(text, static_cast<size_t>(host_end - text));
  where.path = path;
  return where.path.find_first_of(" \t\r\n") == std::string::npos;
}

} // namespace

bool ZOT_HTTP_Parser::match_prefix(const char *ior_string) const {
  return std::strncmp(ior_string, prefix, sizeof prefix - 1) == 0;
}

CORBA::Object_ptr ZOT_HTTP_Parser::parse_string(const char *ior,
                                                CORBA::ORB_ptr orb) {
  Location where;
  // The length test comes first so that the offset cannot pass the terminator; exactly 7
  // characters leave an empty text, which locate refuses.
  if (std::strlen(ior) < host_offset || !locate(ior + host_offset, where))
    return CORBA::Object::_nil();
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - HTTP_Parser::parse_string, getting IOR from "
               "<%s> <%s> <%d>\n",
               where.host.c_str(), where.path.c_str(),
               static_cast<int>(where.port));
  ZOT_HTTP_Client client;
  std::string body;
  if (client.open(where.path.c_str(), where.host.c_str(), where.port) != 0 ||
      client.read(body) <= 0)
    return CORBA::Object::_nil();
  return fetched_string_to_object(body.c_str(), orb);
}

QEL_STATIC_SVC_DEFINE(ZOT_HTTP_Parser, "HTTP_Parser", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_HTTP_Parser)
