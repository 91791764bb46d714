#ifndef ZOT_CORBALOC_PARSER_H
#define ZOT_CORBALOC_PARSER_H

// "corbaloc:" object URLs: "corbaloc:rir:[/]<id>" names an initial
// reference, "corbaloc:<address>[,<address>...][/<key>]" protocol addresses
// and an object key ("NameService" when none is given).
//
// Each address is offered to the connectors of the ORB (the first whose
// protocol reads it makes the profile); equal keys share one profile when
// the ORB asks for shared profiles.

#include <cstddef>

#include "qel/Static_Svc_Descriptor.h"
#include "qel/String_Base.h"
#include "zot/orb/IOR_Parser.h"

class ZOT_MProfile;

class ZOT_CORBALOC_Parser : public ZOT_IOR_Parser {
public:
  bool match_prefix(const char *ior_string) const override;
  // A new reference, or nil when no object can be made for the addresses.
  // CORBA::BAD_PARAM (OMG minor 10) for text no protocol reads;
  // CORBA::ORB::InvalidName for an unknown initial reference.
  CORBA::Object_ptr parse_string(const char *ior, CORBA::ORB_ptr orb) override;

  // The IIOP address of `len` characters at `addr` (":host:port",
  // "iiop:1.2@host") as "[version@]host:port", the port 2809 by default
  // and an empty host replaced by this host's name; any other address
  // (upper-case "IIOP:" included) as the text after its first ':'.
  // CORBA::INV_OBJREF when this host's name cannot be found.
  static void make_canonical(const char *addr, size_t len,
                             QEL_String_Base<char> &canonical);

  // A new reference over `profiles` (an object made for a new stub), or nil
  // when none can be made.
  CORBA::Object_ptr make_stub_from_mprofile(CORBA::ORB_ptr orb,
                                            ZOT_MProfile &profiles);

  // The initial reference named after "rir:" (one leading '/' skipped,
  // "NameService" when empty), as resolve_initial_references finds it.
  CORBA::Object_ptr parse_string_rir_helper(const char *rest,
                                            CORBA::ORB_ptr orb);
};

QEL_STATIC_SVC_DECLARE(ZOT_CORBALOC_Parser)
QEL_FACTORY_DECLARE(ZOT_CORBALOC_Parser)

#endif // ZOT_CORBALOC_PARSER_H
