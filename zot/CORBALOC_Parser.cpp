/*
 * Turns "corbaloc:" URLs into object references and normalises IIOP addresses. parse_string
 * expects text that match_prefix has accepted; it hands the "rir:" form to a helper that looks the
 * id up in the ORB core's initial reference table, and raises BAD_PARAM for other forms.
 * make_canonical stands apart from that path and reads just the character range it is given.
 */
#include "zot/CORBALOC_Parser.h"

#include <cerrno>
#include <cstring>

#include "qel/INET_Addr.h"
#include "qel/Log_Msg.h"
#include "zot/Debug.h"
#include "zot/ORB.h"
#include "zot/ORB_Constants.h"
#include "zot/ORB_Core.h"
#include "zot/Object.h"
#include "zot/SystemException.h"

namespace {

const char prefix[] = "corbaloc:";
// sizeof counts the terminating null, so 1 is taken off to compare and skip the text alone.
const size_t prefix_length = sizeof prefix - 1;
const char rir_prefix[] = "rir:";
const size_t rir_prefix_length = sizeof rir_prefix - 1;

// The log line depends on the debug level; the exception does not.
[[noreturn]] void malformed(const char *rest) {
  if (ZOT_debug_level > 0)
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - ZOT_CORBALOC_Parser::parse_string could not "
               "parse from %C\n",
               rest);
  throw CORBA::BAD_PARAM(CORBA::OMGVMCID | 10, CORBA::COMPLETED_NO);
}

} // namespace

bool ZOT_CORBALOC_Parser::match_prefix(const char *ior_string) const {
  return std::strncmp(ior_string, prefix, prefix_length) == 0;
}

CORBA::Object_ptr ZOT_CORBALOC_Parser::parse_string(const char *ior,
                                                    CORBA::ORB_ptr orb) {
  // Skipped without a check, so the caller must have matched the prefix first.
  const char *const rest = ior + prefix_length;
  if (std::strncmp(rest, rir_prefix, rir_prefix_length) == 0)
    return parse_string_rir_helper(rest + rir_prefix_length, orb);
  // Every address needs the connector of its protocol, and none is loaded
  // yet: no address is recognised.
  malformed(rest);
}

CORBA::Object_ptr
ZOT_CORBALOC_Parser::parse_string_rir_helper(const char *rest,
                                             CORBA::ORB_ptr orb) {
  // One leading slash is dropped and an empty id falls back to a default: "rir:/Foo" looks up
  // "Foo", while "rir:" and "rir:/" both look up "NameService".
  if (*rest == '/')
    ++rest;
  const char *const id = *rest == '\0' ? "NameService" : rest;
  ZOT_ORB_Core *const core = orb->orb_core();
  if (core == nullptr)
    throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  CORBA::Object_ptr const obj =
      core->object_ref_table().resolve_initial_reference(id);
  if (CORBA::is_nil(obj))
    throw CORBA::ORB::InvalidName();
  return obj;
}

// Rewrites an IIOP address as [version@]host:port: "iiop:1.2@box" becomes "1.2@box:2809" and
// ":box:5000" becomes "box:5000".
void ZOT_CORBALOC_Parser::make_canonical(const char *addr, size_t len,
                                         QEL_String_Base<char> &canonical) {
  const char *const end = addr + len;
  const char *const colon =
      static_cast<const char *>(std::memchr(addr, ':', len));
  const char *const after = colon != nullptr ? colon + 1 : end;
  const bool iiop =
      len > 0 &&
      (addr[0] == ':' || (len >= 5 && std::strncmp(addr, "iiop:", 5) == 0));
  // Another protocol keeps just the text after its first colon; without a colon, after equals end
  // and the result is empty.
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
  // An empty host, as in "iiop::5000", stands for this machine, whose name is looked up; a failed
  // lookup raises INV_OBJREF.
  if (host_end == host) {
    char name[65] = {};
    if (QEL_INET_Addr().get_host_name(name, sizeof name) != 0) {
      if (ZOT_debug_level > 0)
        ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - Cannot determine hostname.\n");
      throw CORBA::INV_OBJREF(
          CORBA::SystemException::_zot_minor_code(ZOT::VMCID, EINVAL),
          CORBA::COMPLETED_NO);
    }
    canonical.append(name, std::strlen(name));
  } else {
    canonical.append(host, static_cast<size_t>(host_end - host));
  }
  // port points at the colon itself, so the separator is copied along with the digits.
  if (port != nullptr)
    canonical.append(port, static_cast<size_t>(end - port));
  else
    canonical.append(":2809", 5);
}

QEL_STATIC_SVC_DEFINE(ZOT_CORBALOC_Parser, "CORBALOC_Parser", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_CORBALOC_Parser)
