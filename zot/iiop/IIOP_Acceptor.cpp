/*
 * Turns an endpoint address and its options into a listening TCP socket, and publishes that socket
 * in object references as IIOP profiles. Opening reads the options first, then settles the host
 * names and addresses, then binds, and last writes the port actually obtained into each published
 * address. hosts_ and addrs_ run in parallel: entry i of both describes endpoint i, and profile
 * creation, the collocation test and refresh all rely on that. Refresh repeats the interface probe
 * and rewrites existing profiles, recognising its own endpoints by the listening port kept in
 * default_address_.
 */
#include "zot/iiop/IIOP_Acceptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/socket.h>

#include "qel/OS_NS_unistd.h"
#include "qel/Sock_Connect.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/types/Debug.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/cdr/InputCDR.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/standard/ObjectKey.h"

namespace {

// The ORB type this ORB writes into its profiles.
const CORBA::ULong orb_type = 0x5A4F5400U;
// Longest host text of an address.
const size_t max_host_length = 64;

} // namespace

ZOT_IIOP_Acceptor::ZOT_IIOP_Acceptor()
    : ZOT_Acceptor(IOP::TAG_INTERNET_IOP),
      default_address_(static_cast<uint16_t>(0), static_cast<uint32_t>(0)),
      base_acceptor_(this) {}

// Being called from the destructor, close() resolves to this class's own version even if a derived
// class overrides it. It takes the acceptor out of the reactor before the strategies are
// destroyed.
ZOT_IIOP_Acceptor::~ZOT_IIOP_Acceptor() {
  close();
  base_acceptor_.close();
  // The strategies go first (the accept strategy closes the listener),
  // then the base acceptor, which holds them without owning them.
  creation_strategy_.reset();
  concurrency_strategy_.reset();
  accept_strategy_.reset();
}

// Each step is guarded, so this also works on an acceptor that never got as far as creating its
// accept strategy. The result of the shutdown is ignored, which lets a repeated call return 0 as
// well.
int ZOT_IIOP_Acceptor::close() {
  // Runs while the event loop may still be accepting on the listener in
  // another thread: that accept keeps its strategies and its descriptor
  // (closed, it could be reused under it), and fails once the listener is
  // shut down.
  if (QEL_Reactor *const reactor = base_acceptor_.reactor()) {
    // Leaving the reactor comes before the shutdown, so that the listener's change of state is not
    // dispatched to this handler as a new event.
    reactor->remove_handler(&base_acceptor_,
                            QEL_Event_Handler::ALL_EVENTS_MASK |
                                QEL_Event_Handler::DONT_CALL);
    reactor->cancel_timer(&base_acceptor_); // a back-off's
  }
  // Nothing listens any more: a peer's connect is refused at once.
  if (accept_strategy_ && accept_strategy_->get_handle() != -1)
    (void)::shutdown(accept_strategy_->get_handle(), SHUT_RDWR);
  return 0;
}

// Shared start of both open forms: it enforces the single opening, takes over the version and
// reads the options. `operation` only names the calling form in the log.
int ZOT_IIOP_Acceptor::open_common(ZOT_ORB_Core *orb_core, int major, int minor,
                                   const char *options, const char *operation) {
  orb_core_ = orb_core;
  if (opened_) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - IIOP_Acceptor::%C, hostname already set\n\n",
               operation);
    return -1;
  }
  // Set before the options are read, so an opening that fails on a bad option, or at any later
  // step, still uses up the one permitted attempt.
  opened_ = true;
  // A negative major or minor leaves version_ at its default; both must be given for either to
  // count.
  if (major >= 0 && minor >= 0)
    version_.set_version(static_cast<CORBA::Octet>(major),
                         static_cast<CORBA::Octet>(minor));
  return parse_options(options);
}

// The options have to be read before the address is used, because "hostname_in_ior" decides the
// published name and "portspan" the ports that open_i tries.
int ZOT_IIOP_Acceptor::open(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor,
                            int major, int minor, const char *address,
                            const char *options) {
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Acceptor::open, address==%C, options=%C\n",
               address, options);
  if (address == nullptr) {
    // A null address fails before opened_ is set, so a later open with a real address is still
    // accepted.
    orb_core_ = orb_core;
    return -1;
  }
  if (open_common(orb_core, major, minor, options, "open") == -1)
    return -1;
  QEL_INET_Addr addr;
  std::string specified;
  int def_type = 0;
  if (parse_address(address, addr, specified, def_type) == -1)
    return -1;
  // An empty host is how parse_address reports "all interfaces". default_address_ then already
  // holds the wildcard address and the requested port, while the probe supplies the names to
  // publish.
  if (specified.empty()) {
    // All interfaces.
    if (probe_interfaces(orb_core, def_type) == -1)
      return -1;
    return open_i(default_address_, reactor);
  }
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - IIOP_Acceptor::open, specified host=%C:%d\n",
               specified.c_str(), addr.get_port_number());
  if (hostname_in_ior_) {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - IIOP_Acceptor::open, Overriding address in "
                 "IOR with %C\n",
                 hostname_in_ior_->c_str());
    specified = *hostname_in_ior_;
  }
  std::string host;
  if (hostname(orb_core, addr, host, specified.c_str()) == -1)
    return -1;
  // Exactly one entry goes into each list, replacing whatever was there, so the two stay parallel.
  // probed_ stays false on this path, which is why refresh leaves such an acceptor's profiles
  // alone.
  hosts_.assign(1, host);
  addrs_.assign(1, addr);
  return open_i(addr, reactor);
}

// No address is parsed here: the probe fills the published lists and default_address_ is still as
// the constructor left it.
int ZOT_IIOP_Acceptor::open_default(ZOT_ORB_Core *orb_core,
                                    QEL_Reactor *reactor, int major, int minor,
                                    const char *options) {
  if (open_common(orb_core, major, minor, options, "open_default") == -1 ||
      probe_interfaces(orb_core, 0) == -1)
    return -1;
  return open_i(default_address_, reactor);
}

// Creates the strategies, binds, then reads the port back from the socket. The published lists
// must be filled before this call, since their ports are completed here.
int ZOT_IIOP_Acceptor::open_i(const QEL_INET_Addr &addr, QEL_Reactor *reactor) {
  // The strategies live in members because the base acceptor is handed plain pointers to them,
  // which have to stay valid for as long as it listens.
  creation_strategy_.reset(new (std::nothrow) CREATION_STRATEGY(orb_core_));
  concurrency_strategy_.reset(new (std::nothrow)
                                  CONCURRENCY_STRATEGY(orb_core_));
  accept_strategy_.reset(new (std::nothrow) ACCEPT_STRATEGY(orb_core_));
  if (!creation_strategy_ || !concurrency_strategy_ || !accept_strategy_) {
    errno = ENOMEM;
    return -1;
  }
  const auto open_base = [&](const QEL_INET_Addr &at) {
    return base_acceptor_.open(
        at, reactor, creation_strategy_.get(), accept_strategy_.get(),
        concurrency_strategy_.get(), nullptr, nullptr, nullptr, 1, reuse_addr_);
  };
  const unsigned requested = addr.get_port_number();
  // With port 0 the system picks a free port, so there is a single attempt and the port span plays
  // no part.
  if (requested == 0) {
    if (open_base(addr) == -1) {
      ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) - IIOP_Acceptor::open_i, %p\n",
                   "cannot open acceptor");
      return -1;
    }
  } else {
    // The last port of the span, capped at the highest TCP port. A request for 5000 with span 3
    // tries 5000, 5001 and 5002; 65534 with span 10 stops at 65535.
    const unsigned last =
        std::min<unsigned>(requested + port_span_ - 1, 65535U);
    bool found = false;
    QEL_INET_Addr at(addr);
    // The counter is wider than 16 bits on purpose: after 65535 it becomes 65536 and ends the
    // loop, where a 16-bit counter would wrap to 0 and go on.
    for (unsigned port = requested; port <= last && !found; ++port) {
      ZOTLIB_TRACE(5, LM_DEBUG,
                   "ZOT (%P|%t) - IIOP_Acceptor::open_i, trying to listen on "
                   "port %d\n",
                   static_cast<int>(port));
      at.set_port_number(static_cast<uint16_t>(port));
      found = open_base(at) != -1;
    }
    if (!found) {
      ZOTLIB_TRACE(0, LM_DEBUG,
                   "ZOT (%P|%t) - IIOP_Acceptor::open_i, cannot open acceptor "
                   "in port range (%d,%d)- %p\n",
                   static_cast<int>(requested), static_cast<int>(last), "");
      return -1;
    }
  }
  // The socket is asked for its port because the requested one may have been 0 or only the start
  // of a span. Profiles, is_collocated and refresh all depend on the real number.
  QEL_INET_Addr local;
  if (base_acceptor_.acceptor().get_local_addr(local) == -1) {
    ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) - IIOP_Acceptor::open_i, %p\n",
                 "cannot get local addr");
    return -1;
  }
  const uint16_t port = local.get_port_number();
  default_address_.set_port_number(port);
  for (QEL_INET_Addr &a : addrs_)
    a.set_port_number(port);
  (void)QEL::set_flags(base_acceptor_.acceptor().get_handle(), FD_CLOEXEC);
  if (ZOT_debug_level > 5)
    for (const std::string &host : hosts_)
      ZOTLIB_LOG(LM_DEBUG,
                 "ZOT (%P|%t) - IIOP_Acceptor::open_i, listening on: "
                 "<%C:%u>\n",
                 host.c_str(), static_cast<unsigned>(port));
  if (orb_core_ != nullptr)
    error_retry_delay_ = orb_core_->orb_params()->accept_error_delay();
  return 0;
}

// Splits at the first colon. ":2809" gives all interfaces on port 2809, "myhost" gives that host
// with port 0, and "myhost:2809" gives both. default_address_ is updated along the way, also for a
// named host, so a failure can leave it changed.
int ZOT_IIOP_Acceptor::parse_address(const char *address, QEL_INET_Addr &addr,
                                     std::string &specified_host,
                                     int &def_type) {
  addr = QEL_INET_Addr(static_cast<uint16_t>(0), static_cast<uint32_t>(0));
  specified_host.clear();
  def_type = 0;
  const char *const colon = std::strchr(address, ':');
  // The port is read as with a host (a number below 65536 or a service
  // name; -1 with EOPNOTSUPP for anything else), none being port 0.
  const auto all_interfaces = [&](const char *port_text) {
    if (port_text == nullptr || *port_text == '\0')
      default_address_.set_port_number(0);
    else if (default_address_.set(port_text, INADDR_ANY) == -1)
      return -1;
    addr = default_address_;
    return 1;
  };
  // Nothing stands before the colon, so there is no host to resolve and default_address_ keeps its
  // IP address; only the port text is read.
  if (colon == address)
    return all_interfaces(colon + 1);
  const std::string host =
      colon != nullptr ? std::string(address, colon) : std::string(address);
  if (host.size() > max_host_length)
    return -1;
  QEL_INET_Addr resolved;
  // The host is resolved alone, with port 0, to learn whether it means the wildcard address before
  // any port text is looked at.
  if (resolved.set(static_cast<uint16_t>(0), host.c_str(), 1, AF_INET) == -1)
    return -1;
  default_address_ = resolved;
  def_type = resolved.get_type();
  if (resolved.get_ip_address() == INADDR_ANY)
    return all_interfaces(colon != nullptr ? colon + 1 : nullptr);
  specified_host = host;
  if (colon == nullptr) {
    addr = resolved;
    return 1;
  }
  // Here the whole text, host and port together, is parsed again, so a malformed port or unknown
  // service name fails at this point.
  if (addr.set(address) == -1)
    return -1;
  return 1;
}

// Rebuilds hosts_ and addrs_ from the machine's current interfaces. The old lists are dropped
// before the names are looked up, so a failed lookup leaves them partly filled. def_type serves
// only the log.
int ZOT_IIOP_Acceptor::probe_interfaces(ZOT_ORB_Core *orb_core, int def_type) {
  size_t count = 0;
  QEL_INET_Addr *found = nullptr;
  // A platform that cannot list its interfaces (ENOTSUP) is not an error: the count stays 0 and
  // the wildcard fallback below takes over.
  if (QEL::get_ip_interfaces(count, found) == -1 && errno != ENOTSUP)
    return -1;
  std::unique_ptr<QEL_INET_Addr[]> list(found);
  hosts_.clear();
  addrs_.clear();
  // Marks the published names as following the interfaces, the condition under which refresh may
  // replace them.
  probed_ = true;
  std::vector<QEL_INET_Addr> interfaces(list.get(), list.get() + count);
  if (interfaces.empty()) {
    ZOTLIB_TRACE(0, LM_WARNING,
                 "ZOT (%P|%t) - Unable to probe network "
                 "interfaces. Using default.\n");
    interfaces.emplace_back(static_cast<uint16_t>(0), static_cast<uint32_t>(0));
  }
  size_t loopbacks = 0;
  for (const QEL_INET_Addr &a : interfaces)
    loopbacks += a.is_loopback_net() ? 1 : 0;
  // Loopback addresses only when there is nothing else.
  const bool skip_loopback = loopbacks != interfaces.size();
  for (const QEL_INET_Addr &a : interfaces) {
    if (skip_loopback && a.is_loopback_net())
      continue;
    std::string host;
    if (hostname(orb_core, a, host) == -1)
      return -1;
    hosts_.push_back(host);
    addrs_.push_back(a);
  }
  if (hosts_.empty()) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "(%P|%t) ZOT_IIOP_Acceptor::probe_interfaces found no usable "
                 "addresses, def_type = %d\n",
                 def_type);
    return -1;
  }
  return 0;
}

// The sources are tried in a fixed order and the first that yields a text wins. "hostname_in_ior"
// comes before the dotted decimal setting, so a name given by hand is published even when the ORB
// asks for numeric addresses.
int ZOT_IIOP_Acceptor::hostname(ZOT_ORB_Core *orb_core,
                                const QEL_INET_Addr &addr, std::string &host,
                                const char *specified) {
  if (hostname_in_ior_) {
    ZOTLIB_TRACE(4, LM_DEBUG,
                 "ZOT (%P|%t) IIOP_Acceptor - Overriding the hostname with "
                 "<%C>\n",
                 hostname_in_ior_->c_str());
    host = *hostname_in_ior_;
    return 0;
  }
  const bool dotted = orb_core != nullptr &&
                      orb_core->orb_params()->dotted_decimal_addresses() != 0;
  // The dotted decimal setting bypasses the host named in the address too, not just the reverse
  // lookup. Without the setting, a failed lookup falls through to the numeric form.
  if (!dotted) {
    if (specified != nullptr && *specified != '\0') {
      host = specified;
      return 0;
    }
    char name[max_host_length + 1];
    if (addr.get_host_name(name, sizeof name) == 0) {
      host = name;
      return 0;
    }
  }
  return dotted_decimal_address(addr, host);
}

int ZOT_IIOP_Acceptor::dotted_decimal_address(const QEL_INET_Addr &addr,
                                              std::string &host) {
  // Works on a copy, so that the wildcard address can be swapped for a real one without touching
  // the caller's.
  QEL_INET_Addr source(addr);
  if (addr.get_ip_address() == INADDR_ANY) {
    // The address the local host name resolves to.
    char name[max_host_length + 1];
    if (QEL_OS::hostname(name, sizeof name) == -1 ||
        source.set(static_cast<uint16_t>(0), name, 1, AF_INET) == -1)
      source = QEL_INET_Addr();
  }
  char text[INET_ADDRSTRLEN] = "";
  const char *const dotted = source.get_host_addr(text, sizeof text);
  if (dotted == nullptr || *dotted == '\0') {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - IIOP_Acceptor::dotted_decimal_address, - %p\n",
                 "cannot determine hostname");
    return -1;
  }
  host = dotted;
  return 0;
}

// Null means no options. Otherwise the text is cut at each '&' and every item must be recognised,
// or the opening fails.
int ZOT_IIOP_Acceptor::parse_options(const char *options) {
  if (options == nullptr)
    return 0;
  std::vector<std::string> items;
  const std::string text(options);
  for (size_t from = 0;;) {
    const size_t amp = text.find('&', from);
    items.push_back(text.substr(
        from, amp == std::string::npos ? std::string::npos : amp - from));
    if (amp == std::string::npos)
      break;
    from = amp + 1;
  }
  // Empty items come from a doubled, leading or trailing '&': "portspan=5&" splits into
  // "portspan=5" and an empty item, and is refused.
  for (const std::string &item : items)
    if (item.empty()) {
      ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - Zero length IIOP option.\n");
      return -1;
    }
  int argc = static_cast<int>(items.size());
  if (parse_options_i(argc, items) == -1)
    return -1;
  // parse_options_i lowers argc for each item it recognises and keeps the others in front, so the
  // first argc items are exactly the unknown ones to report.
  if (argc > 0) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - IIOP endpoint has %d unknown options:\n", argc);
    for (int i = 0; i < argc; ++i)
      ZOTLIB_LOG(LM_ERROR, "\t%C\n", items[static_cast<size_t>(i)].c_str());
    return -1;
  }
  return 0;
}

// Each pass either moves the item at i to the end and lowers argc, or steps over it, so the loop
// ends. With "portspan=5", "foo=1", "reuse_addr=0" the first moves back, "foo=1" is stepped over,
// the third moves back, and argc ends at 1 with "foo=1" in front.
int ZOT_IIOP_Acceptor::parse_options_i(int &argc,
                                       std::vector<std::string> &argv) {
  int i = 0;
  while (i < argc) {
    // A copy, since the erase further down would invalidate a reference into argv before the item
    // is appended again.
    const std::string item = argv[static_cast<size_t>(i)];
    // Only the first '=' separates name from value; later ones belong to the value. "portspan=" is
    // refused for its missing value, "=5" for its missing name.
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq + 1 == item.size()) {
      ZOTLIB_LOG(LM_ERROR,
                 "ZOT (%P|%t) - IIOP option <%C> is missing a value.\n",
                 item.c_str());
      return -1;
    }
    if (eq == 0) {
      ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) Zero length IIOP option name.\n");
      return -1;
    }
    const std::string name = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    bool known = true;
    if (name == "portspan") {
      const long span = std::strtol(value.c_str(), nullptr, 10);
      // The range is checked on the long value, before the cast to 16 bits could fold a large
      // number into a valid-looking one. Text that is not a number reads as 0 and is refused here
      // as well.
      if (span < 1 || span > 65535) {
        ZOTLIB_LOG(LM_ERROR,
                   "ZOT (%P|%t) Invalid IIOP endpoint portspan: <%C>\n"
                   "Valid range 1 -- %d\n",
                   value.c_str(), 65535);
        return -1;
      }
      port_span_ = static_cast<CORBA::UShort>(span);
    } else if (name == "hostname_in_ior") {
      hostname_in_ior_.reset(new std::string(value));
    } else if (name == "reuse_addr") {
      reuse_addr_ = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    } else {
      known = false;
    }
    if (known) {
      // Recognised items go to the end; the unrecognised stay in front.
      argv.erase(argv.begin() + i);
      argv.push_back(item);
      --argc;
    } else {
      ++i;
    }
  }
  return 0;
}

// With "hostname_in_ior" every probed interface gets the same host text and, after opening, the
// same port. Skipping the repeats of endpoint 0 then leaves a single published endpoint instead of
// one per interface.
bool ZOT_IIOP_Acceptor::repeats_first(size_t i) const {
  return i > 0 && hosts_[i] == hosts_[0] &&
         addrs_[i].get_port_number() == addrs_[0].get_port_number();
}

// The caller receives the new profile and must either hand it to a ZOT_MProfile or drop it with
// _decr_refcnt(). Null means ENOMEM.
ZOT_IIOP_Profile *ZOT_IIOP_Acceptor::make_profile(size_t i,
                                                  const ZOT::ObjectKey &key,
                                                  CORBA::Short priority,
                                                  bool components) {
  ZOT_IIOP_Profile *const profile = new (std::nothrow)
      ZOT_IIOP_Profile(hosts_[i].c_str(), addrs_[i].get_port_number(), key,
                       addrs_[i], version_, orb_core_);
  if (profile == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  const_cast<ZOT_IIOP_Endpoint &>(profile->head()).priority(priority);
  if (components && orb_core_ != nullptr &&
      orb_core_->orb_params()->std_profile_components()) {
    ZOT_Tagged_Components &tc = profile->tagged_components();
    tc.set_orb_type(orb_type);
    if (orb_core_->orb_params()->negotiate_codesets()) {
      ZOT_Codeset_Manager *const manager = orb_core_->codeset_manager();
      // Without a codeset manager the ORB-wide setting is switched off, so profiles made later
      // skip this branch.
      if (manager == nullptr)
        orb_core_->orb_params()->negotiate_codesets(false);
      else
        manager->add_codeset_component(tc);
    }
  }
  return profile;
}

// The hosts list is empty until an opening has filled it, hence the -1. Separate profiles need
// both the default priority -1 and shared profiles turned off; any other priority, or a missing
// ORB core, leads to the shared form.
int ZOT_IIOP_Acceptor::create_profile(const ZOT::ObjectKey &object_key,
                                      ZOT_MProfile &mprofile,
                                      CORBA::Short priority) {
  if (hosts_.empty())
    return -1;
  if (priority == -1 && orb_core_ != nullptr &&
      orb_core_->orb_params()->use_shared_profile() == 0)
    return create_new_profile(object_key, mprofile, priority);
  return create_shared_profile(object_key, mprofile, priority);
}

int ZOT_IIOP_Acceptor::create_new_profile(const ZOT::ObjectKey &key,
                                          ZOT_MProfile &mprofile,
                                          CORBA::Short priority) {
  // endpoint_count() includes repeats that the loop will skip, so this is an upper bound on the
  // slots needed. With size 4, 3 profiles held and 2 endpoints, only 1 slot is free and the list
  // grows to 5.
  const CORBA::ULong count = endpoint_count();
  if (mprofile.size() - mprofile.profile_count() < count &&
      mprofile.grow(mprofile.profile_count() + count) == -1)
    return -1;
  // False for version 1.0 only, whose IIOP profile body has no place for tagged components.
  const bool components =
      !(version_.major_version() == 1 && version_.minor_version() == 0);
  for (size_t i = 0; i < hosts_.size(); ++i) {
    if (repeats_first(i))
      continue;
    ZOT_IIOP_Profile *const profile =
        make_profile(i, key, priority, components);
    if (profile == nullptr)
      return -1;
    // On failure the list has not taken the profile over, so the reference is dropped here.
    // Profiles added in earlier rounds stay in the list.
    if (mprofile.give_profile(profile) == -1) {
      profile->_decr_refcnt();
      return -1;
    }
  }
  return 0;
}

// Looks for an IIOP profile already in the list, perhaps put there by another acceptor, and adds
// its endpoints to it; only when there is none is a new profile made.
int ZOT_IIOP_Acceptor::create_shared_profile(const ZOT::ObjectKey &key,
                                             ZOT_MProfile &mprofile,
                                             CORBA::Short priority) {
  ZOT_IIOP_Profile *shared = nullptr;
  for (CORBA::ULong i = 0; i < mprofile.profile_count(); ++i) {
    ZOT_Profile *const p = mprofile.get_profile(i);
    if (p != nullptr && p->tag() == IOP::TAG_INTERNET_IOP) {
      shared = dynamic_cast<ZOT_IIOP_Profile *>(p);
      break;
    }
  }
  // Index of the first host still to be added. An existing profile needs all of them, from 0; a
  // new one already carries endpoint 0 as its head and continues from 1.
  size_t first = 0;
  if (shared == nullptr) {
    const bool components =
        version_.major_version() != 0 && version_.minor_version() != 0;
    // The caller's list may have no room left for the new profile.
    if (mprofile.grow(mprofile.profile_count() + 1) == -1)
      return -1;
    shared = make_profile(0, key, priority, components);
    if (shared == nullptr)
      return -1;
    if (mprofile.give_profile(shared) == -1) {
      shared->_decr_refcnt();
      return -1;
    }
    first = 1;
  }
  for (size_t i = first; i < hosts_.size(); ++i) {
    if (repeats_first(i))
      continue;
    ZOT_IIOP_Endpoint *const ep = new (std::nothrow) ZOT_IIOP_Endpoint(
        hosts_[i].c_str(), addrs_[i].get_port_number(), addrs_[i], priority);
    if (ep == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    shared->add_endpoint(ep);
  }
  return 0;
}

// The result of the probe is ignored: whatever hosts it left, possibly none, are what the profiles
// are matched to.
int ZOT_IIOP_Acceptor::refresh(ZOT_MProfile &mprofile) {
  // Published names given by hand, or a host named when opening, do not
  // follow the interfaces.
  if (!probed_ || hostname_in_ior_)
    return 0;
  mprofile.rewind();
  (void)probe_interfaces(orb_core_, 0);
  // The probe has replaced addrs_, so the listening port must be written in again. That same port
  // tells this acceptor's endpoints from those of other acceptors in the list.
  const CORBA::UShort port = default_address_.get_port_number();
  for (QEL_INET_Addr &addr : addrs_)
    addr.set_port_number(port);
  if (orb_core_ != nullptr &&
      orb_core_->orb_params()->use_shared_profile() == 0)
    return refresh_separate(mprofile, port);
  return refresh_shared(mprofile, port);
}

// Reuses this acceptor's profiles for the new hosts in order, removes those left over, then adds
// profiles for hosts still unserved. Two profiles and hosts A, B, C give two renamed profiles and
// one new; with host A alone, the second profile is removed.
int ZOT_IIOP_Acceptor::refresh_separate(ZOT_MProfile &mprofile,
                                        CORBA::UShort port) {
  size_t next_host = 0;
  bool seen = false;
  ZOT::ObjectKey key;
  for (CORBA::ULong i = 0; i < mprofile.profile_count();) {
    ZOT_IIOP_Profile *const profile =
        dynamic_cast<ZOT_IIOP_Profile *>(mprofile.get_profile(i));
    if (profile == nullptr || profile->tag() != tag()) {
      ++i;
      continue;
    }
    // The key is copied from the first IIOP profile met, whatever its port, before any profile is
    // removed; the profiles added below need it.
    if (!seen)
      key = profile->object_key();
    seen = true;
    auto &head = const_cast<ZOT_IIOP_Endpoint &>(profile->head());
    if (head.port() != port) {
      ++i;
    } else if (next_host < hosts_.size()) {
      head.host(hosts_[next_host++].c_str());
      ++i;
    } else {
      // The profile after it now stands at i.
      mprofile.remove_profile(profile);
    }
  }
  if (!seen)
    return 0;
  const CORBA::ULong added =
      static_cast<CORBA::ULong>(hosts_.size() - next_host);
  // The 0 returned from here on reports an allocation failure, not an untouched list: the renames
  // and removals above have already been made.
  if (added != 0 && mprofile.grow(mprofile.profile_count() + added) == -1)
    return 0;
  const bool components =
      !(version_.major_version() == 1 && version_.minor_version() == 0);
  for (; next_host < hosts_.size(); ++next_host) {
    ZOT_IIOP_Profile *const profile =
        make_profile(next_host, key, -1, components);
    if (profile == nullptr)
      return 0;
    if (mprofile.give_profile(profile) == -1) {
      profile->_decr_refcnt();
      return 0;
    }
  }
  return 1;
}

// The same matching as refresh_separate, but over the endpoint chain inside the first IIOP profile
// found, so no object key is needed.
int ZOT_IIOP_Acceptor::refresh_shared(ZOT_MProfile &mprofile,
                                      CORBA::UShort port) {
  ZOT_IIOP_Profile *profile = nullptr;
  for (CORBA::ULong i = 0; i < mprofile.profile_count() && profile == nullptr;
       ++i) {
    ZOT_Profile *const p = mprofile.get_profile(i);
    if (p != nullptr && p->tag() == tag())
      profile = dynamic_cast<ZOT_IIOP_Profile *>(p);
  }
  if (profile == nullptr)
    return 0;
  size_t next_host = 0;
  auto *ep = const_cast<ZOT_IIOP_Endpoint *>(&profile->head());
  while (ep != nullptr) {
    // The successor is read before anything else because removing ep takes it out of the chain.
    auto *const next = static_cast<ZOT_IIOP_Endpoint *>(ep->next());
    if (ep->port() != port) {
      ep = next;
    } else if (next_host < hosts_.size()) {
      ep->host(hosts_[next_host++].c_str());
      ep = next;
    } else if (ep == &profile->head()) {
      // Only when the probe found nothing. The head takes over its
      // successor's data (look at it again); a lone head stays, as a
      // profile without an endpoint cannot be written.
      if (profile->endpoint_count() < 2)
        break;
      profile->remove_endpoint(ep);
    } else {
      profile->remove_endpoint(ep);
      ep = next;
    }
  }
  // Hosts beyond the existing endpoints are appended with priority -1, the value that stands for
  // no priority in create_profile.
  for (; next_host < hosts_.size(); ++next_host) {
    ZOT_IIOP_Endpoint *const added = new (std::nothrow) ZOT_IIOP_Endpoint(
        hosts_[next_host].c_str(), port, addrs_[next_host], -1);
    if (added == nullptr) {
      errno = ENOMEM;
      return 0;
    }
    profile->add_endpoint(added);
  }
  return 1;
}

int ZOT_IIOP_Acceptor::is_collocated(const ZOT_Endpoint *endpoint) {
  const ZOT_IIOP_Endpoint *const ep =
      dynamic_cast<const ZOT_IIOP_Endpoint *>(endpoint);
  if (ep == nullptr || ep->host() == nullptr)
    return 0;
  for (size_t i = 0; i < hosts_.size(); ++i)
    if (ep->port() == addrs_[i].get_port_number() &&
        std::strcmp(ep->host(), hosts_[i].c_str()) == 0)
      return 1;
  return 0;
}

// Reads the profile body in its encoded order: byte order, version, host, port, key. Host and port
// are decoded only to reach the key behind them, and whatever follows the key is left unread.
int ZOT_IIOP_Acceptor::object_key(IOP::TaggedProfile &profile,
                                  ZOT::ObjectKey &key) {
  const CORBA::ULong length = profile.profile_data.length();
  ZOT_InputCDR cdr(
      reinterpret_cast<const char *>(profile.profile_data.get_buffer()),
      length);
  CORBA::Octet order = 0;
  if (length == 0 || !cdr.read_octet(order)) {
    return -1;
  }
  // Must come before the host is read: single octets are the same in either byte order, but the
  // string length, the port and the key's length are not.
  cdr.reset_byte_order(order);
  CORBA::Octet major = 0, minor = 0;
  if (!cdr.read_octet(major) || !cdr.read_octet(minor)) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_IIOP_Acceptor::object_key, v%d.%d\n",
                 static_cast<int>(major), static_cast<int>(minor));
    return -1;
  }
  CORBA::String_var host;
  CORBA::UShort port = 0;
  if (!(cdr >> host.out()) || !cdr.read_ushort(port)) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - ZOT_IIOP_Acceptor::object_key, "
                 "error while decoding host/port\n");
    return -1;
  }
  if (!(cdr >> key))
    return -1;
  return 1;
}
