#ifndef ZOT_IIOP_ENDPOINT_H
#define ZOT_IIOP_ENDPOINT_H

// One TCP address at which an object can be reached: host text, port and
// priority, the socket address resolved from them on first use, and an
// optional preferred local interface a client binds to before connecting.
//
// Two endpoints are equivalent when their host texts (case-sensitive,
// never resolved) and ports are equal; the hash is that of the resolved
// address. Resolution and the hash are computed once, under the base's
// lock; everything else is written while one thread builds the profile and
// only read afterwards.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "qel/INET_Addr.h"
#include "zot/types/CORBA_String.h"
#include "zot/transport/Endpoint.h"
#include "zot/iiop/IIOP_Endpoints.h"

class ZOT_IIOP_Endpoint : public ZOT_Endpoint {
public:
  // Dotted-quad local addresses, in the order found.
  typedef std::vector<std::string> Address_List;

  // Class-wide; set by nothing here, read when endpoint strings are
  // resolved.
  static bool try_ipv4_first_;

  // Host null, port 683, the wildcard address.
  ZOT_IIOP_Endpoint();
  // Host and port from `addr` (see set); a failure is not reported.
  ZOT_IIOP_Endpoint(const QEL_INET_Addr &addr, int use_dotted_decimal);
  ZOT_IIOP_Endpoint(const char *host, CORBA::UShort port,
                    CORBA::Short priority);
  // `addr` is copied but still resolved again on first use.
  ZOT_IIOP_Endpoint(const char *host, CORBA::UShort port,
                    const QEL_INET_Addr &addr, CORBA::Short priority);
  // A copy with its own lock, no cached hash and no next endpoint.
  ZOT_IIOP_Endpoint(const ZOT_IIOP_Endpoint &other);
  // Copies the address and the flags; keeps this endpoint's tag, priority
  // and cached hash, and drops its next endpoint.
  ZOT_IIOP_Endpoint &operator=(const ZOT_IIOP_Endpoint &other);
  ~ZOT_IIOP_Endpoint() override = default;

  bool is_equivalent(const ZOT_Endpoint *other) override;
  ZOT_Endpoint *next() override { return next_; }
  ZOT_Endpoint *next_filtered(ZOT_ORB_Core *orb_core,
                              ZOT_Endpoint *root) override;
  // "host:port"; needs host length + 7 bytes.
  int addr_to_string(char *buffer, size_t length) override;
  ZOT_Endpoint *duplicate() override;
  // The resolved address's hash; 0 (and tried again next time) when the
  // host does not resolve.
  CORBA::ULong hash() override;

  // Host and port from `addr`: its name by reverse lookup unless
  // `use_dotted_decimal`, else (or when that fails) its dotted quad. -1
  // when neither is available; host and port are then unchanged.
  int set(const QEL_INET_Addr &addr, int use_dotted_decimal);
  const char *host() const { return host_.in(); }
  // Replaces the host by a copy of `host`; returns the copy.
  const char *host(const char *host);
  CORBA::UShort port() const { return port_; }
  void port(CORBA::UShort port) { port_ = port; }
  bool is_encodable() const { return is_encodable_; }
  void is_encodable(bool encodable) { is_encodable_ = encodable; }

  // The address to connect to, resolved from host and port on first use.
  // A failed resolution shows as address family -1 and is tried again on
  // the next call.
  const QEL_INET_Addr &object_addr();
  // Links the next endpoint of the owning profile (not owned).
  void next(ZOT_IIOP_Endpoint *next) { next_ = next; }
  // The walk of next_filtered; the flags select nothing (IPv4 only).
  ZOT_IIOP_Endpoint *next_filtered_i(ZOT_IIOP_Endpoint *root, bool ipv6_only,
                                     bool prefer_ipv6, bool want_ipv6);

  // Preferred interfaces ("-ORBPreferredInterfaces": entries
  // "remote-host-pattern=local-address-pattern", ':' may stand for '=',
  // separated by ','). The first local address the text selects for this
  // endpoint's host becomes its preferred address; each further one gets a
  // copy of the endpoint appended to `profile` (its add_endpoint takes
  // ownership); without `enforce` one more copy without a preferred address
  // lets a client fall back to any interface. Returns the number of local
  // addresses found, one less with `enforce`; 0 changes nothing.
  template <class PROFILE>
  CORBA::ULong preferred_interfaces(const char *text, bool enforce,
                                    PROFILE &profile) {
    return preferred_interfaces(text, enforce, profile, local_interfaces());
  }
  // The same against the given local addresses.
  template <class PROFILE>
  CORBA::ULong preferred_interfaces(const char *text, bool enforce,
                                    PROFILE &profile,
                                    const Address_List &locals);
  // Appends to `profile` a copy of `endpoint` preferring `local` ("": any
  // interface); the copy, or null (ENOMEM).
  template <class PROFILE>
  static ZOT_IIOP_Endpoint *add_local_endpoint(ZOT_IIOP_Endpoint *endpoint,
                                               const char *local,
                                               PROFILE &profile);
  // Adds to `out` the local interface addresses the text selects for
  // `host`, each once, in the order first found.
  static void find_preferred_interfaces(const std::string &host,
                                        const std::string &text,
                                        Address_List &out);
  static void find_preferred_interfaces(const std::string &host,
                                        const std::string &text,
                                        const Address_List &locals,
                                        Address_List &out);
  // The addresses of the interfaces that are up, 0.0.0.0 left out; empty
  // when they cannot be listed.
  static Address_List local_interfaces();

  bool is_preferred_network() const;
  const char *preferred_network() const;
  const ZOT::IIOP_Endpoint_Info &preferred_path() const {
    return preferred_path_;
  }

private:
  // A heap copy preferring `local`, or null (ENOMEM).
  ZOT_IIOP_Endpoint *local_copy(const char *local);
  // Resolves under the held lock.
  void object_addr_i();

  CORBA::String_var host_;
  CORBA::UShort port_ = 683;
  bool is_encodable_ = true;
  std::atomic<bool> object_addr_set_{false};
  QEL_INET_Addr object_addr_;
  ZOT::IIOP_Endpoint_Info preferred_path_;
  ZOT_IIOP_Endpoint *next_ = nullptr;
};

template <class PROFILE>
CORBA::ULong
ZOT_IIOP_Endpoint::preferred_interfaces(const char *text, bool enforce,
                                        PROFILE &profile,
                                        const Address_List &locals) {
  Address_List preferred;
  find_preferred_interfaces(host() != nullptr ? host() : "",
                            text != nullptr ? text : "", locals, preferred);
  CORBA::ULong count = static_cast<CORBA::ULong>(preferred.size());
  if (count == 0)
    return 0;
  is_encodable_ = true;
  preferred_path_.host = preferred[0].c_str();
  ZOT_IIOP_Endpoint *latest = this;
  for (size_t i = 1; i < preferred.size() && latest != nullptr; ++i)
    latest = add_local_endpoint(latest, preferred[i].c_str(), profile);
  if (enforce)
    --count;
  else if (latest != nullptr)
    add_local_endpoint(latest, "", profile);
  return count;
}

template <class PROFILE>
ZOT_IIOP_Endpoint *
ZOT_IIOP_Endpoint::add_local_endpoint(ZOT_IIOP_Endpoint *endpoint,
                                      const char *local, PROFILE &profile) {
  ZOT_IIOP_Endpoint *const copy = endpoint->local_copy(local);
  if (copy != nullptr)
    profile.add_endpoint(copy);
  return copy;
}

#endif // ZOT_IIOP_ENDPOINT_H
