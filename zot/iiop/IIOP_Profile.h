#ifndef ZOT_IIOP_PROFILE_H
#define ZOT_IIOP_PROFILE_H

// The IIOP profile (tag 0): the GIOP version, the shared object key and a
// chain of IIOP endpoints. The head endpoint's host and port are the ones
// in the profile body; the others travel in two kinds of components: the
// broker's endpoint list (with priorities) and one alternate-address
// component per further endpoint. Components exist only when the version
// is not 1.0. The URL form is "corbaloc:iiop:1.2@host:port,.../key".
//
// The chain is built while the profile is made or decoded, before it is
// shared, and only walked afterwards; the profile owns every endpoint after
// the head.

#include "qel/INET_Addr.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/invocation/Profile.h"

namespace IOP {
constexpr ComponentId TAG_ALTERNATE_IIOP_ADDRESS = 3;
}

class ZOT_IIOP_Profile : public ZOT_Profile {
public:
  static const char object_key_delimiter_ = '/';
  static const char *prefix() { return "iiop"; }

  // The head endpoint from `addr` (its name unless the ORB asks for dotted
  // decimal addresses).
  ZOT_IIOP_Profile(const QEL_INET_Addr &addr, const ZOT::ObjectKey &key,
                   const ZOT_GIOP_Message_Version &version,
                   ZOT_ORB_Core *orb_core);
  // The head endpoint from the host text and port (priority -1).
  ZOT_IIOP_Profile(const char *host, CORBA::UShort port,
                   const ZOT::ObjectKey &key, const QEL_INET_Addr &addr,
                   const ZOT_GIOP_Message_Version &version,
                   ZOT_ORB_Core *orb_core);
  // Version 1.2, no key, a default head (port 683): before decode or
  // parse_string.
  explicit ZOT_IIOP_Profile(ZOT_ORB_Core *orb_core);

  char object_key_delimiter() const override { return object_key_delimiter_; }
  // "corbaloc:" then "iiop:<major>.<minor>@<host>:<port>" per endpoint
  // (every one, in chain order, separated by ','), then '/' and the key's
  // printable form.
  char *to_string() const override;
  // The encodable endpoints, in chain order, as the endpoint-list
  // component: 0, or -1 when they cannot be written.
  int encode_endpoints() override;
  // One alternate-address component per encodable endpoint after the
  // head: 0, or -1.
  int encode_alternate_endpoints() override;
  ZOT_Endpoint *endpoint() override { return &endpoint_; }
  CORBA::ULong endpoint_count() const override { return count_; }
  void remove_generic_endpoint(ZOT_Endpoint *ep) override;
  // Appends a copy of an IIOP endpoint (others and null are ignored).
  void add_generic_endpoint(ZOT_Endpoint *ep) override;
  // Endpoints, minor version, tag, two key octets and the callbacks'
  // share, modulo `max` (0 for 0).
  CORBA::ULong hash(CORBA::ULong max) override;
  ~ZOT_IIOP_Profile() override;

  // Takes `ep` (unlinked) over as the last endpoint.
  void add_endpoint(ZOT_IIOP_Endpoint *ep);
  // Removes `ep` from the chain (the head: its successor moves into it).
  void remove_endpoint(ZOT_IIOP_Endpoint *ep);
  const ZOT_IIOP_Endpoint &head() const { return endpoint_; }

protected:
  // Host and port (the base read the version before and reads the rest
  // after): 1, or -1.
  int decode_profile(ZOT_InputCDR &cdr) override;
  void create_profile_body(ZOT_OutputCDR &cdr) const override;
  // The endpoint-list entries after the first (last first), then every
  // alternate address: 0, or -1 for a malformed component or no memory.
  int decode_endpoints() override;
  // "host[:port]/key" after the version prefix; CORBA::INV_OBJREF when
  // malformed (a host in brackets among them: no IPv6 here).
  void parse_string_i(const char *string) override;
  CORBA::Boolean do_is_equivalent(const ZOT_Profile *other) override;

private:
  // Applies "-ORBPreferredInterfaces" to the head endpoint.
  void apply_preferred_interfaces();
  int decode_endpoint_list(const IOP::TaggedComponent &component);
  int decode_alternate(const IOP::TaggedComponent &component);

  ZOT_IIOP_Endpoint endpoint_;
  ZOT_IIOP_Endpoint *last_endpoint_;
  CORBA::ULong count_ = 1;
};

#endif // ZOT_IIOP_PROFILE_H
