/*
 * Turns a "corbaloc:" string into an object reference, either through the ORB's initial references
 * or from protocol addresses. Addresses take two passes: first a connector scans each one, and its
 * profile and canonical text are kept; then each text is joined to the object key, known only
 * after the last address, and parsed by its profile. The finished profiles go into one list, from
 * which a stub and an object are made. The endpoint array owns each profile until the list accepts
 * it, so an exception releases the rest.
 */
#include "zot/url/CORBALOC_Parser.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "qel/INET_Addr.h"
#include "qel/Log_Msg.h"
#include "zot/transport/Connector.h"
#include "zot/transport/Connector_Registry.h"
#include "zot/types/Debug.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB.h"
#include "zot/types/ORB_Constants.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"

namespace {

const char prefix[] = "corbaloc:";
const size_t prefix_length = sizeof prefix - 1;
const char rir_prefix[] = "rir:";
const size_t rir_prefix_length = sizeof rir_prefix - 1;

[[noreturn]] void bad_param() {
  throw CORBA::BAD_PARAM(CORBA::OMGVMCID | 10, CORBA::COMPLETED_NO);
}

[[noreturn]] void malformed(const char *rest) {
  ZOTLIB_TRACE(0, LM_ERROR,
               "ZOT (%P|%t) - ZOT_CORBALOC_Parser::parse_string could not "
               "parse from %C\n",
               rest);
  bad_param();
}

ZOT_ORB_Core *live_core(CORBA::ORB_ptr orb) {
  ZOT_ORB_Core *const core = orb->orb_core();
  if (core == nullptr)
    throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  return core;
}

} // namespace

// The match is case-sensitive. parse_string skips these nine characters without checking them, so
// it needs a string that matched here.
bool ZOT_CORBALOC_Parser::match_prefix(const char *ior_string) const {
  return std::strncmp(ior_string, prefix, prefix_length) == 0;
}

namespace {

// One address of a URL: the profile its connector made (until the list
// takes it over), the connector's key delimiter and the canonical text.
struct Parsed_Endpoint {
  struct Release {
    void operator()(ZOT_Profile *profile) const { profile->_decr_refcnt(); }
  };
  std::unique_ptr<ZOT_Profile, Release> profile;
  char key_delimiter = 0;
  QEL_String_Base<char> address;
};

// The profile of the first connector that reads the address at `text`.
void scan(ZOT_Connector_Registry &connectors, const char *text,
          Parsed_Endpoint &endpoint, size_t &length) {
  for (ZOT_Connector *connector : connectors) {
    // The length must be how far this connector read, since parse_string advances by it to find
    // the next ',' or the key.
    ZOT_Profile *const profile = connector->corbaloc_scan(text, length);
    if (profile != nullptr) {
      endpoint.profile.reset(profile);
      endpoint.key_delimiter = connector->object_key_delimiter();
      return;
    }
  }
  malformed(text);
}

// What follows the last address: "/key", "/" or nothing ("NameService"),
// or, for a protocol whose key delimiter is '|', the rest after a '|'.
const char *object_key(const char *p, char delimiter) {
  if (*p == '/')
    return p[1] != '\0' ? p + 1 : "NameService";
  if (*p == '\0')
    return "NameService";
  // Reading p[-1] stays within the string because the prefix precedes every address. A '|' found
  // there was consumed with the address, so p already stands at the key.
  if (delimiter == '|' && p[-1] == '|')
    return p;
  malformed(p);
}

} // namespace

CORBA::Object_ptr ZOT_CORBALOC_Parser::parse_string(const char *ior,
                                                    CORBA::ORB_ptr orb) {
  const char *const rest = ior + prefix_length;
  if (std::strncmp(rest, rir_prefix, rir_prefix_length) == 0)
    return parse_string_rir_helper(rest + rir_prefix_length, orb);
  ZOT_ORB_Core *const core = live_core(orb);
  ZOT_Connector_Registry *const connectors = core->connector_registry();
  if (connectors == nullptr)
    malformed(rest);
  // A ',' inside the key counts too: the array may be larger than needed.
  const size_t capacity =
      1 + static_cast<size_t>(std::count(rest, rest + std::strlen(rest), ','));
  std::unique_ptr<Parsed_Endpoint[]> endpoints(new (std::nothrow)
                                                   Parsed_Endpoint[capacity]);
  if (endpoints == nullptr)
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                           CORBA::COMPLETED_NO);
  size_t count = 0;
  const char *p = rest;
  for (;;) {
    Parsed_Endpoint &endpoint = endpoints[count++];
    size_t length = 0;
    scan(*connectors, p, endpoint, length);
    make_canonical(p, length, endpoint.address);
    p += length;
    // Only a ',' directly after an address leads to another one. If the connectors stop at ',' and
    // '/', ":a,:b/k,1" has a capacity of 3 but a count of 2, and the second comma stays in the
    // key.
    if (*p != ',' || count == capacity)
      break;
    ++p;
  }
  // The key follows the last address, so that address's connector decides whether a '|' may
  // introduce it.
  const char *const key = object_key(p, endpoints[count - 1].key_delimiter);
  ZOT_MProfile profiles(static_cast<CORBA::ULong>(count));
  const bool shared = core->orb_params()->use_shared_profile() != 0;
  for (size_t i = 0; i < count; ++i) {
    Parsed_Endpoint &endpoint = endpoints[i];
    // An address kept as "host:2809", the delimiter '/' and the key "Key" give "host:2809/Key".
    // The key is common, but the delimiter is each endpoint's own.
    QEL_String_Base<char> text(endpoint.address);
    text.append(&endpoint.key_delimiter, 1);
    text += key;
    endpoint.profile->parse_string(text.c_str());
    const int given = shared
                          ? profiles.give_shared_profile(endpoint.profile.get())
                          : profiles.give_profile(endpoint.profile.get());
    if (given == -1) {
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - ZOT_CORBALOC_Parser::parse_string "
                   "mprofile.give_profile failed for i = %d\n",
                   static_cast<int>(i));
      bad_param();
    }
    // The list holds the reference now, so the endpoint lets go without lowering the count. After
    // a failed give it still owns the profile and drops it while bad_param unwinds.
    endpoint.profile.release();
  }
  return make_stub_from_mprofile(orb, profiles);
}

CORBA::Object_ptr
ZOT_CORBALOC_Parser::make_stub_from_mprofile(CORBA::ORB_ptr orb,
                                             ZOT_MProfile &profiles) {
  ZOT_ORB_Core *const core = live_core(orb);
  ZOT_Stub *const stub = core->create_stub(nullptr, profiles);
  CORBA::Object_ptr const obj = core->create_object(stub);
  // The stub's reference is dropped here only when no object came of it; otherwise it is left in
  // place for the object.
  if (obj == nullptr || CORBA::is_nil(obj)) {
    CORBA::release(obj);
    stub->_decr_refcnt();
    return CORBA::Object::_nil();
  }
  return obj;
}

CORBA::Object_ptr
ZOT_CORBALOC_Parser::parse_string_rir_helper(const char *rest,
                                             CORBA::ORB_ptr orb) {
  // Only one slash goes: "/A" becomes "A" and "//A" becomes "/A", while "" and "/" both ask for
  // "NameService".
  if (*rest == '/')
    ++rest;
  const char *const id = *rest == '\0' ? "NameService" : rest;
  live_core(orb);
  // A reference that names itself ("-ORBInitRef A=corbaloc:rir:/A", or
  // "-ORBDefaultInitRef corbaloc:rir:") would resolve itself until the
  // stack ran out: past a few nested resolutions the name is unknown.
  static thread_local int depth = 0;
  constexpr int deepest = 8;
  // Depths 0 to 7 pass, so the ninth resolution nested on one thread throws; other threads have
  // their own count.
  if (depth >= deepest)
    throw CORBA::ORB::InvalidName();
  // The destructor also runs when the resolution throws, so the count returns to its earlier
  // value.
  struct Nested {
    Nested() { ++depth; }
    ~Nested() { --depth; }
  } nested;
  return orb->resolve_initial_references(id);
}

void ZOT_CORBALOC_Parser::make_canonical(const char *addr, size_t len,
                                         QEL_String_Base<char> &canonical) {
  const char *const end = addr + len;
  // The address need not end in a NUL, so each search is bounded by len. "iiop:1.2@host" loses
  // "iiop:" and yields "1.2@", "host" and ":2809"; "::3000" yields this host's name and ":3000".
  const char *const colon =
      static_cast<const char *>(std::memchr(addr, ':', len));
  const char *const after = colon != nullptr ? colon + 1 : end;
  // Testing len first keeps "iiop:" from matching characters that lie beyond the address.
  const bool iiop =
      len > 0 &&
      (addr[0] == ':' || (len >= 5 && std::strncmp(addr, "iiop:", 5) == 0));
  if (!iiop) {
    canonical.set(after, static_cast<size_t>(end - after), true);
    return;
  }
  canonical.set("", 0, true);
  const char *host = after;
  const char *const at = static_cast<const char *>(
      std::memchr(after, '@', static_cast<size_t>(end - after)));
  if (at != nullptr) {
    canonical.append(after, static_cast<size_t>(at + 1 - after));
    host = at + 1;
  }
  const char *const port = static_cast<const char *>(
      std::memchr(host, ':', static_cast<size_t>(end - host)));
  const char *const host_end = port != nullptr ? port : end;
  if (host_end == host) {
    char name[65] = {};
    if (QEL_INET_Addr().get_host_name(name, sizeof name) != 0) {
      ZOTLIB_TRACE(0, LM_DEBUG, "ZOT (%P|%t) - Cannot determine hostname.\n");
      throw CORBA::INV_OBJREF(
          CORBA::SystemException::_zot_minor_code(ZOT::VMCID, EINVAL),
          CORBA::COMPLETED_NO);
    }
    canonical.append(name, std::strlen(name));
  } else {
    canonical.append(host, static_cast<size_t>(host_end - host));
  }
  if (port != nullptr)
    canonical.append(port, static_cast<size_t>(end - port));
  else
    canonical.append(":2809", 5);
}

QEL_STATIC_SVC_DEFINE(ZOT_CORBALOC_Parser, "CORBALOC_Parser", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_CORBALOC_Parser)
