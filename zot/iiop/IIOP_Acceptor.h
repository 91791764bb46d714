#ifndef ZOT_IIOP_ACCEPTOR_H
#define ZOT_IIOP_ACCEPTOR_H

// The server side of IIOP for one listen endpoint: a TCP
// listening socket, the host names under which the server is reachable,
// connections accepted into IIOP connection handlers, and the IIOP
// profiles (those names with the listening port) of every reference the
// server creates.
//
// Addresses (IPv4; a host has at most 64 characters): ":<port>" (all
// interfaces), "<host>" (a port the system chooses), "<host>:<port>" (a
// number or a service name); a host that resolves to 0.0.0.0 means all
// interfaces. On all interfaces the loopback addresses are published only
// when the host has nothing else.
//
// Options, '&'-separated "name=value" items, names exact: "portspan"
// (1-65535 consecutive ports tried from the requested one),
// "hostname_in_ior" (the host written into every profile), "reuse_addr".
// Any bad or unknown item fails the whole opening.

#include <memory>
#include <string>
#include <vector>

#include "qel/INET_Addr.h"
#include "qel/SOCK_Acceptor.h"
#include "zot/transport/Acceptor.h"
#include "zot/giop/GIOP_Message_Version.h"
#include "zot/iiop/IIOP_Connection_Handler.h"
#include "zot/orb/Strategy_Acceptor.h"

class ZOT_IIOP_Profile;

class ZOT_IIOP_Acceptor : public ZOT_Acceptor {
public:
  typedef ZOT_Strategy_Acceptor<ZOT_IIOP_Connection_Handler, QEL_SOCK_Acceptor>
      BASE_ACCEPTOR;
  typedef ZOT_Creation_Strategy<ZOT_IIOP_Connection_Handler> CREATION_STRATEGY;
  typedef ZOT_Concurrency_Strategy<ZOT_IIOP_Connection_Handler>
      CONCURRENCY_STRATEGY;
  typedef ZOT_Accept_Strategy<ZOT_IIOP_Connection_Handler, QEL_SOCK_Acceptor>
      ACCEPT_STRATEGY;

  ZOT_IIOP_Acceptor();
  ~ZOT_IIOP_Acceptor() override;

  // Opens once: a second open (either form) is refused. 0, or -1.
  int open(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor, int major, int minor,
           const char *address, const char *options) override;
  // All interfaces, a port the system chooses.
  int open_default(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor, int major,
                   int minor, const char *options) override;
  // Leaves the reactor and stops listening: a peer's connect is refused
  // from then on. Safe while the event loop runs: the descriptor and the
  // strategies stay until destruction. A second call does nothing more.
  int close() override;
  // One shared profile for all endpoints, or with "-ORBUseSharedProfile" 0
  // (and no priority) one profile per endpoint. -1 before opening.
  int create_profile(const ZOT::ObjectKey &object_key, ZOT_MProfile &mprofile,
                     CORBA::Short priority) override;
  // An IIOP endpoint with one of this acceptor's host texts and ports
  // (compared as text).
  int is_collocated(const ZOT_Endpoint *endpoint) override;
  CORBA::ULong endpoint_count() override {
    return static_cast<CORBA::ULong>(hosts_.size());
  }
  // The key of an IIOP profile body in either byte order: 1, or -1.
  int object_key(IOP::TaggedProfile &profile, ZOT::ObjectKey &key) override;
  // For an acceptor opened on all interfaces without "hostname_in_ior":
  // probes the interfaces again and rewrites this acceptor's profiles in
  // `mprofile` (the endpoints with the listening port) to the hosts found,
  // dropping surplus ones and adding missing ones. 1 when the list held a
  // profile of this protocol, else 0 (also after an allocation failure).
  int refresh(ZOT_MProfile &mprofile) override;

  // The host text to publish for `addr`: "hostname_in_ior", else (unless
  // the ORB wants dotted decimal addresses) `specified` or the reverse
  // lookup, else the dotted quad. 0, or -1.
  virtual int hostname(ZOT_ORB_Core *orb_core, const QEL_INET_Addr &addr,
                       std::string &host, const char *specified = nullptr);
  // The dotted quad of `addr`; for 0.0.0.0 that of the local host name.
  static int dotted_decimal_address(const QEL_INET_Addr &addr,
                                    std::string &host);

  // What opening published, in order.
  const std::vector<std::string> &hosts() const { return hosts_; }
  const std::vector<QEL_INET_Addr> &addresses() const { return addrs_; }
  const QEL_INET_Addr &default_address() const { return default_address_; }
  const ZOT_GIOP_Message_Version &version() const { return version_; }
  BASE_ACCEPTOR &base_acceptor() { return base_acceptor_; }

protected:
  // The listening socket on `addr` (a port span tries consecutive ports),
  // then every published address gets the listening port.
  virtual int open_i(const QEL_INET_Addr &addr, QEL_Reactor *reactor);
  // Walks the items, moving each recognised one to the end: -1 for a bad
  // item; `argc` is left with the number of unrecognised ones.
  virtual int parse_options_i(int &argc, std::vector<std::string> &argv);

  int parse_options(const char *options);
  // 1 with the address (and the host the text named, empty for all
  // interfaces), or -1.
  int parse_address(const char *address, QEL_INET_Addr &addr,
                    std::string &specified_host, int &def_type);
  // Publishes every non-loopback interface (the loopback ones only when
  // there is nothing else). 0, or -1.
  int probe_interfaces(ZOT_ORB_Core *orb_core, int def_type);

private:
  int open_common(ZOT_ORB_Core *orb_core, int major, int minor,
                  const char *options, const char *operation);
  // A profile for endpoint `i`, with the standard components when asked.
  ZOT_IIOP_Profile *make_profile(size_t i, const ZOT::ObjectKey &key,
                                 CORBA::Short priority, bool components);
  int create_new_profile(const ZOT::ObjectKey &key, ZOT_MProfile &mprofile,
                         CORBA::Short priority);
  int create_shared_profile(const ZOT::ObjectKey &key, ZOT_MProfile &mprofile,
                            CORBA::Short priority);
  // refresh() with one profile per endpoint, and with one shared profile.
  int refresh_separate(ZOT_MProfile &mprofile, CORBA::UShort port);
  int refresh_shared(ZOT_MProfile &mprofile, CORBA::UShort port);
  // Whether endpoint i repeats endpoint 0 (same host text and port).
  bool repeats_first(size_t i) const;

  std::vector<QEL_INET_Addr> addrs_;
  CORBA::UShort port_span_ = 1;
  std::vector<std::string> hosts_;
  std::unique_ptr<std::string> hostname_in_ior_;
  ZOT_GIOP_Message_Version version_;
  ZOT_ORB_Core *orb_core_ = nullptr;
  int reuse_addr_ = 1;
  QEL_INET_Addr default_address_;
  bool probed_ = false;
  bool opened_ = false;
  BASE_ACCEPTOR base_acceptor_;
  std::unique_ptr<CREATION_STRATEGY> creation_strategy_;
  std::unique_ptr<CONCURRENCY_STRATEGY> concurrency_strategy_;
  std::unique_ptr<ACCEPT_STRATEGY> accept_strategy_;
};

#endif // ZOT_IIOP_ACCEPTOR_H
