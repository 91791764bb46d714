/*
 * Converts an IIOP object address between its endpoint list and its CDR, corbaloc and tagged
 * component forms. The head endpoint is a member of the profile; the others are heap nodes the
 * profile owns, chained by next(), with last_endpoint_ and count_ kept in step by add_endpoint()
 * and remove_endpoint(). decode_profile() and parse_string_i() fill the head, then may append
 * copies of it for preferred interfaces. decode_endpoints() appends those listed in the tagged
 * components, which must have been read by then.
 */
#include "zot/iiop/IIOP_Profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "qel/Guard_T.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/Debug.h"
#include "zot/iiop/IIOP_Endpoints.h"
#include "zot/cdr/InputCDR.h"
#include "zot/sequences/Octet_Transfer.h"
#include "zot/orb/ORB_Core.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"

namespace {

const CORBA::ULong einval_minor =
    CORBA::SystemException::_zot_minor_code(0, EINVAL);

// Does not return, so parse_string_i() can rely on each condition it has just tested.
[[noreturn]] void bad_text() {
  throw CORBA::INV_OBJREF(einval_minor, CORBA::COMPLETED_NO);
}

// next() is not const, hence the const_cast that lets const methods walk the list. The downcast
// holds because endpoints can only be linked through a setter that takes a ZOT_IIOP_Endpoint.
ZOT_IIOP_Endpoint *next_of(const ZOT_IIOP_Endpoint *ep) {
  return static_cast<ZOT_IIOP_Endpoint *>(
      const_cast<ZOT_IIOP_Endpoint *>(ep)->next());
}

// An input stream over a component's data, its byte order from the first
// octet (0 big-endian, anything else little-endian).
bool open_encapsulation(const IOP::TaggedComponent &component,
                        ZOT_InputCDR *&cdr, void *storage) {
  const CORBA::OctetSeq &data = component.component_data;
  // `cdr` stays null here, which is how the callers know that there is no stream to destroy.
  if (data.length() == 0)
    return false;
  const int byte_order = data[0] == 0 ? 0 : 1;
  // Built in the caller's storage, so the caller must run the destructor itself, also when the
  // read below fails.
  cdr = new (storage)
      ZOT_InputCDR(reinterpret_cast<const char *>(data.get_buffer()),
                   data.length(), byte_order);
  // Read through the stream, not skipped in the buffer, because CDR alignment counts from this
  // octet: a 4-byte string length after it sits at offset 4, not 1.
  CORBA::Octet ignored = 0;
  return cdr->read_octet(ignored);
}

} // namespace

ZOT_IIOP_Profile::ZOT_IIOP_Profile(const QEL_INET_Addr &addr,
                                   const ZOT::ObjectKey &key,
                                   const ZOT_GIOP_Message_Version &version,
                                   ZOT_ORB_Core *orb_core)
    : ZOT_Profile(IOP::TAG_INTERNET_IOP, orb_core, key, version),
      endpoint_(addr, orb_core != nullptr
                          ? orb_core->orb_params()->dotted_decimal_addresses()
                          : 0),
      last_endpoint_(&endpoint_) {}

ZOT_IIOP_Profile::ZOT_IIOP_Profile(const char *host, CORBA::UShort port,
                                   const ZOT::ObjectKey &key,
                                   const QEL_INET_Addr &addr,
                                   const ZOT_GIOP_Message_Version &version,
                                   ZOT_ORB_Core *orb_core)
    : ZOT_Profile(IOP::TAG_INTERNET_IOP, orb_core, key, version),
      endpoint_(host, port, addr, -1), last_endpoint_(&endpoint_) {}

ZOT_IIOP_Profile::ZOT_IIOP_Profile(ZOT_ORB_Core *orb_core)
    : ZOT_Profile(IOP::TAG_INTERNET_IOP, orb_core,
                  ZOT_GIOP_Message_Version(1, 2)),
      last_endpoint_(&endpoint_) {}

ZOT_IIOP_Profile::~ZOT_IIOP_Profile() {
  // Starts behind the head, which is a member and must not be deleted.
  ZOT_IIOP_Endpoint *ep = next_of(&endpoint_);
  while (ep != nullptr) {
    ZOT_IIOP_Endpoint *const next = next_of(ep);
    delete ep;
    ep = next;
  }
}

// Takes ownership of `ep`, which must come from new and have no next endpoint, or last_endpoint_
// would no longer be the tail. Freshly built and copied endpoints meet this.
void ZOT_IIOP_Profile::add_endpoint(ZOT_IIOP_Endpoint *ep) {
  last_endpoint_->next(ep);
  last_endpoint_ = ep;
  ++count_;
}

void ZOT_IIOP_Profile::add_generic_endpoint(ZOT_Endpoint *ep) {
  ZOT_IIOP_Endpoint *const iiop = dynamic_cast<ZOT_IIOP_Endpoint *>(ep);
  if (iiop == nullptr)
    return;
  // The destructor deletes the linked nodes, so a copy goes in and the caller keeps its own
  // endpoint.
  ZOT_IIOP_Endpoint *const copy = new (std::nothrow) ZOT_IIOP_Endpoint(*iiop);
  if (copy == nullptr) {
    errno = ENOMEM;
    return;
  }
  add_endpoint(copy);
}

void ZOT_IIOP_Profile::remove_generic_endpoint(ZOT_Endpoint *ep) {
  remove_endpoint(dynamic_cast<ZOT_IIOP_Endpoint *>(ep));
}

void ZOT_IIOP_Profile::remove_endpoint(ZOT_IIOP_Endpoint *ep) {
  if (ep == nullptr)
    return;
  if (ep == &endpoint_) {
    // count_ includes the head, so 1 means that nothing else is linked; it drops to 0, which
    // do_is_equivalent() treats as a case of its own.
    if (count_-- == 1)
      return; // the head keeps its data
    ZOT_IIOP_Endpoint *const second = next_of(&endpoint_);
    // A member cannot be unlinked, so the second endpoint's data moves into the head and the
    // second node is freed. Removing A from A, B, C leaves a head holding B, linked to C, and
    // pointers to the old B node are dead.
    endpoint_ = *second;
    // The assignment cleared the head's link, so it is taken from the second node while that still
    // exists.
    endpoint_.next(next_of(second));
    if (last_endpoint_ == second)
      last_endpoint_ = &endpoint_;
    delete second;
    return;
  }
  // The search goes by address, not by value: an endpoint once passed to add_generic_endpoint() is
  // not found, since a copy was linked. The list then stays as it is and `ep` is not deleted.
  ZOT_IIOP_Endpoint *prev = &endpoint_;
  while (prev != nullptr && next_of(prev) != ep)
    prev = next_of(prev);
  if (prev == nullptr)
    return;
  prev->next(next_of(ep));
  ep->next(nullptr);
  --count_;
  if (last_endpoint_ == ep)
    last_endpoint_ = prev;
  // The node was owned by the list, so the caller's pointer is invalid from here on.
  delete ep;
}

// Only the head goes into the body itself. Other endpoints travel in the tagged components, so
// encode_endpoints() or encode_alternate_endpoints() has to run before this.
void ZOT_IIOP_Profile::create_profile_body(ZOT_OutputCDR &cdr) const {
  const CORBA::Octet major = version().major_version();
  const CORBA::Octet minor = version().minor_version();
  const char *const host = endpoint_.host();
  if (!(cdr << static_cast<CORBA::Octet>(cdr.byte_order())) ||
      !(cdr << major) || !(cdr << minor) ||
      !(cdr << (host != nullptr ? host : "")) || !(cdr << endpoint_.port()))
    return;
  if (has_key()) {
    if (!(cdr << object_key()))
      return;
  } else {
    ZOTLIB_LOG(LM_ERROR, "(%P|%t) ZOT - IIOP_Profile::create_profile_body no "
                         "object key marshalled\n");
  }
  // IIOP 1.0 bodies end after the object key; 1.1, 1.2 and later versions carry components.
  if (major > 1 || minor != 0)
    (void)tagged_components().encode(cdr);
}

int ZOT_IIOP_Profile::decode_profile(ZOT_InputCDR &cdr) {
  CORBA::String_var host;
  CORBA::UShort port = 0;
  if (!cdr.read_string(host.out()) || !(cdr >> port)) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) IIOP_Profile::decode - error while "
                 "decoding host/port\n");
    return -1;
  }
  endpoint_.host(host.in());
  endpoint_.port(port);
  if (!cdr.good_bit())
    return -1;
  apply_preferred_interfaces();
  return 1;
}

// Call it only after the head's host and port are set: the host is matched against the patterns,
// and the copies appended to this profile take over both.
void ZOT_IIOP_Profile::apply_preferred_interfaces() {
  ZOT_ORB_Core *const core = orb_core();
  if (core == nullptr)
    return;
  const char *const preferred = core->orb_params()->preferred_interfaces();
  if (preferred != nullptr && *preferred != '\0')
    endpoint_.preferred_interfaces(
        preferred, core->orb_params()->enforce_pref_interfaces(), *this);
}

int ZOT_IIOP_Profile::encode_endpoints() {
  CORBA::ULong encodable = 0;
  for (const ZOT_IIOP_Endpoint *ep = &endpoint_; ep != nullptr;
       ep = next_of(ep))
    if (ep->is_encodable())
      ++encodable;
  ZOT::IIOPEndpointSequence endpoints;
  // Sized once from the first pass; the second must skip by the same test, or `i` would run past
  // the end.
  endpoints.length(encodable);
  CORBA::ULong i = 0;
  for (const ZOT_IIOP_Endpoint *ep = &endpoint_; ep != nullptr;
       ep = next_of(ep)) {
    if (!ep->is_encodable())
      continue;
    // List order is kept because decode_endpoint_list() takes entry 0 for the head.
    endpoints[i].host = ep->host() != nullptr ? ep->host() : "";
    // Port 40000 is stored as -25536; the cast back to UShort when decoding restores it.
    endpoints[i].port = static_cast<CORBA::Short>(ep->port());
    endpoints[i].priority = ep->priority();
    ++i;
  }
  ZOT_OutputCDR out;
  if (!(out << static_cast<CORBA::Octet>(out.byte_order())) ||
      !(out << endpoints))
    return -1;
  set_tagged_components(out);
  return 0;
}

int ZOT_IIOP_Profile::encode_alternate_endpoints() {
  // A lone head is already in the profile body, so there is no alternate to write.
  if (count_ < 2)
    return 0;
  for (const ZOT_IIOP_Endpoint *ep = next_of(&endpoint_); ep != nullptr;
       ep = next_of(ep)) {
    if (!ep->is_encodable())
      continue;
    // A new stream for each endpoint, because each component is an encapsulation with its own byte
    // order octet and alignment.
    ZOT_OutputCDR out;
    const char *const host = ep->host();
    if (!(out << static_cast<CORBA::Octet>(out.byte_order())) ||
        !(out << (host != nullptr ? host : "")) || !(out << ep->port()))
      return -1;
    IOP::TaggedComponent component;
    component.tag = IOP::TAG_ALTERNATE_IIOP_ADDRESS;
    ZOT::copy_written_octets(out, component.component_data);
    tagged_components().set_component(component);
  }
  return 0;
}

int ZOT_IIOP_Profile::decode_endpoint_list(
    const IOP::TaggedComponent &component) {
  // Raw storage, because the stream can only be constructed once the data has given its byte
  // order.
  alignas(ZOT_InputCDR) unsigned char storage[sizeof(ZOT_InputCDR)];
  ZOT_InputCDR *cdr = nullptr;
  const bool opened = open_encapsulation(component, cdr, storage);
  ZOT::IIOPEndpointSequence endpoints;
  const bool read = opened && (*cdr >> endpoints);
  // Runs before the result is judged, so a failed read also destroys the stream.
  if (cdr != nullptr)
    cdr->~ZOT_InputCDR();
  if (!read)
    return -1;
  // A list without entries cannot describe the head: nothing to add.
  if (endpoints.length() == 0)
    return 0;
  // The head's host and port already came from the profile body; only the priority is new.
  endpoint_.priority(endpoints[0].priority);
  // Counts down from the last entry, so a list H, A, B yields the endpoints H, B, A. The unsigned
  // subtraction relies on the empty list having returned above.
  for (CORBA::ULong i = endpoints.length() - 1; i > 0; --i) {
    ZOT_IIOP_Endpoint *const ep = new (std::nothrow) ZOT_IIOP_Endpoint(
        endpoints[i].host.in(), static_cast<CORBA::UShort>(endpoints[i].port),
        endpoints[i].priority);
    if (ep == nullptr) {
      errno = ENOMEM;
      // Endpoints added so far stay linked and are freed with the profile.
      return -1;
    }
    add_endpoint(ep);
  }
  return 0;
}

int ZOT_IIOP_Profile::decode_alternate(const IOP::TaggedComponent &component) {
  alignas(ZOT_InputCDR) unsigned char storage[sizeof(ZOT_InputCDR)];
  ZOT_InputCDR *cdr = nullptr;
  const bool opened = open_encapsulation(component, cdr, storage);
  CORBA::String_var host;
  CORBA::UShort port = 0;
  // The order of the tests matters: `cdr` may be null unless `opened` is true.
  const bool read = opened && cdr->read_string(host.out()) && (*cdr >> port);
  if (cdr != nullptr)
    cdr->~ZOT_InputCDR();
  if (!read)
    return -1;
  // The component carries no priority, so the endpoint gets -1.
  ZOT_IIOP_Endpoint *const ep =
      new (std::nothrow) ZOT_IIOP_Endpoint(host.in(), port, -1);
  if (ep == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  add_endpoint(ep);
  return 0;
}

int ZOT_IIOP_Profile::decode_endpoints() {
  IOP::TaggedComponent list;
  list.tag = ZOT::TAG_ENDPOINTS;
  // A profile without an endpoint list is accepted; one whose list cannot be read is not.
  if (tagged_components().get_component(list) == 1 &&
      decode_endpoint_list(list) == -1)
    return -1;
  const IOP::MultipleComponentProfile &all = tagged_components().components();
  // There is one such component per alternate address, so all components are scanned instead of
  // asking for a single one by tag.
  for (CORBA::ULong i = 0; i < all.length(); ++i)
    if (all[i].tag == IOP::TAG_ALTERNATE_IIOP_ADDRESS &&
        decode_alternate(all[i]) == -1)
      return -1;
  return 0;
}

// With P for prefix(), two endpoints give "corbaloc:P:1.2@h1:683,P:1.2@h2:684", followed by the
// delimiter and the key once for all. The result comes from CORBA::string_dup, so the caller frees
// it with CORBA::string_free.
char *ZOT_IIOP_Profile::to_string() const {
  CORBA::String_var key;
  ZOT::ObjectKey::encode_sequence_to_string(key.inout(), object_key());
  std::string url("corbaloc:");
  // Room for the longest case, ":65535" and its NUL, which take 7 bytes.
  char port[8];
  for (const ZOT_IIOP_Endpoint *ep = &endpoint_; ep != nullptr;
       ep = next_of(ep)) {
    if (ep != &endpoint_)
      url += ',';
    url += prefix();
    url += ':';
    // Adding to '0' yields one character, so this form holds for version numbers 0 to 9.
    url += static_cast<char>('0' + version().major_version());
    url += '.';
    url += static_cast<char>('0' + version().minor_version());
    url += '@';
    url += ep->host() != nullptr ? ep->host() : "";
    std::snprintf(port, sizeof port, ":%u", static_cast<unsigned>(ep->port()));
    url += port;
  }
  url += object_key_delimiter_;
  url += key.in() != nullptr ? key.in() : "";
  return CORBA::string_dup(url.c_str());
}

// Expects the text to begin at the host: "host:port", the delimiter, then the key. The port is
// optional, host and delimiter are not, and errors are thrown, not returned.
void ZOT_IIOP_Profile::parse_string_i(const char *string) {
  const char *const delimiter = std::strchr(string, object_key_delimiter_);
  if (delimiter == nullptr || delimiter == string)
    bad_text();
  const char *colon = std::strchr(string, ':');
  if (colon != nullptr && colon > delimiter)
    colon = nullptr; // part of the key
  if (colon == string) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "\nZOT (%P|%t) IIOP_Profile: Host address may be "
                 "omited only when no port has been specified.\n");
    bad_text();
  }
  const char *const host_end = colon != nullptr ? colon : delimiter;
  // A bracketed IPv6 literal ("[]" among them) names no host that IPv4
  // reaches: refused here rather than left to fail at the connect.
  if (std::find_if(string, host_end,
                   [](char c) { return c == '[' || c == ']'; }) != host_end)
    bad_text();
  if (colon != nullptr) {
    const std::string port(colon + 1, delimiter);
    if (port.empty()) {
      // "host:" with nothing after the colon gets 2809, whereas a host without a colon leaves the
      // port alone, 683 in a new endpoint.
      endpoint_.port(2809);
    } else if (port.find_first_not_of("1234567890") == std::string::npos) {
      // A number no port can have is refused, never wrapped into another.
      const size_t digits = port.find_first_not_of('0');
      // Leading zeros do not count: "00080" has two digits left and means port 80, and all zeros
      // mean port 0. Six digits or more are refused before strtoul sees them, and "65536" by its
      // value.
      if (digits != std::string::npos &&
          (port.size() - digits > 5 ||
           std::strtoul(port.c_str() + digits, nullptr, 10) > 65535))
        throw CORBA::BAD_PARAM(einval_minor, CORBA::COMPLETED_NO);
      endpoint_.port(
          static_cast<CORBA::UShort>(std::strtoul(port.c_str(), nullptr, 10)));
    } else {
      // Text that is not all digits is left to the address parser, and only the port of its result
      // is used.
      QEL_INET_Addr addr;
      if (addr.string_to_addr(port.c_str()) == -1)
        bad_text();
      endpoint_.port(addr.get_port_number());
    }
  }
  endpoint_.host(std::string(string, host_end).c_str());
  ZOT::ObjectKey key;
  // All after the first delimiter belongs to the key, later delimiters included.
  ZOT::ObjectKey::decode_string_to_sequence(key, delimiter + 1);
  if (share_key(key) == -1)
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                           CORBA::COMPLETED_NO);
  apply_preferred_interfaces();
}

CORBA::ULong ZOT_IIOP_Profile::hash(CORBA::ULong max) {
  // Avoids the division by zero in the final modulo.
  if (max == 0)
    return 0;
  CORBA::ULong sum = 0;
  // May resolve host names on the first call; an endpoint that does not resolve adds 0, so the
  // profile's hash can change once it does.
  for (ZOT_IIOP_Endpoint *ep = &endpoint_; ep != nullptr; ep = next_of(ep))
    sum += ep->hash();
  sum += version().minor_version();
  sum += tag();
  const ZOT::ObjectKey &key = object_key();
  // The length test covers the index 3 used below; shorter keys add nothing.
  if (key.length() >= 4)
    sum += key[1] + key[3];
  sum += hash_service_i(max);
  // The unsigned sum may wrap without harm; the result lies in 0 to max - 1, for example 40 for a
  // sum of 1000 and max 64.
  return sum % max;
}

CORBA::Boolean ZOT_IIOP_Profile::do_is_equivalent(const ZOT_Profile *other) {
  if (other == this)
    return true;
  const ZOT_IIOP_Profile *const that =
      dynamic_cast<const ZOT_IIOP_Profile *>(other);
  if (that == nullptr)
    return false;
  // With count 0 the head still keeps its old data, which must not be compared.
  if (count_ == 0)
    return that->count_ == 0;
  if (count_ != that->count_)
    return false;
  const ZOT_IIOP_Endpoint *mine = &endpoint_;
  const ZOT_IIOP_Endpoint *theirs = &that->endpoint_;
  // Endpoints are compared pairwise in list order, so the same addresses in another order make the
  // profiles differ.
  for (; mine != nullptr && theirs != nullptr;
       mine = next_of(mine), theirs = next_of(theirs))
    if (!const_cast<ZOT_IIOP_Endpoint *>(mine)->is_equivalent(theirs))
      return false;
  return true;
}
