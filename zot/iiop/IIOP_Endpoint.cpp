/*
 * Holds one host and port, resolves them to a socket address on first need, and picks the local
 * interfaces a client should bind to. object_addr() and hash() share one lock and two atomics, the
 * resolved flag and the cached hash, which they read first without the lock and again under it.
 * Both leave the lookup to object_addr_i(), which expects the lock to be held. Preference text is
 * split by find_preferred_interfaces(), whose matches add_matching() collects, and local_copy()
 * makes the extra endpoint for a further match.
 */
#include "zot/iiop/IIOP_Endpoint.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#include "qel/Guard_T.h"
#include "qel/QEL.h"
#include "qel/Sock_Connect.h"
#include "zot/types/Debug.h"
#include "zot/standard/IOP.h"

bool ZOT_IIOP_Endpoint::try_ipv4_first_ = false;

ZOT_IIOP_Endpoint::ZOT_IIOP_Endpoint() : ZOT_Endpoint(IOP::TAG_INTERNET_IOP) {}

// The resolved flag stays false, so the first object_addr() call replaces the stored address by
// one looked up from the host text that set() derived.
ZOT_IIOP_Endpoint::ZOT_IIOP_Endpoint(const QEL_INET_Addr &addr,
                                     int use_dotted_decimal)
    : ZOT_Endpoint(IOP::TAG_INTERNET_IOP), object_addr_(addr) {
  (void)set(addr, use_dotted_decimal);
}

ZOT_IIOP_Endpoint::ZOT_IIOP_Endpoint(const char *host, CORBA::UShort port,
                                     CORBA::Short priority)
    : ZOT_Endpoint(IOP::TAG_INTERNET_IOP, priority), host_(host), port_(port) {}

ZOT_IIOP_Endpoint::ZOT_IIOP_Endpoint(const char *host, CORBA::UShort port,
                                     const QEL_INET_Addr &addr,
                                     CORBA::Short priority)
    : ZOT_Endpoint(IOP::TAG_INTERNET_IOP, priority), host_(host), port_(port),
      object_addr_(addr) {}

// Members are initialised in declaration order, so the flag is loaded before the address is
// copied: a flag seen as true vouches for the address read after it.
ZOT_IIOP_Endpoint::ZOT_IIOP_Endpoint(const ZOT_IIOP_Endpoint &other)
    : ZOT_Endpoint(other.tag(), other.priority()), host_(other.host_),
      port_(other.port_), is_encodable_(other.is_encodable_),
      object_addr_set_(other.object_addr_set_.load(std::memory_order_acquire)),
      object_addr_(other.object_addr_), preferred_path_(other.preferred_path_) {
}

ZOT_IIOP_Endpoint &
ZOT_IIOP_Endpoint::operator=(const ZOT_IIOP_Endpoint &other) {
  // Without this test a self-assignment would clear next_ below and cut off the rest of the list.
  if (this == &other)
    return *this;
  host_ = other.host_;
  port_ = other.port_;
  is_encodable_ = other.is_encodable_;
  object_addr_ = other.object_addr_;
  object_addr_set_.store(other.object_addr_set_.load(std::memory_order_acquire),
                         std::memory_order_release);
  preferred_path_ = other.preferred_path_;
  // The link belongs to the list, not to the value; ZOT_IIOP_Profile::remove_endpoint() sets it
  // again after assigning.
  next_ = nullptr;
  return *this;
}

int ZOT_IIOP_Endpoint::set(const QEL_INET_Addr &addr, int use_dotted_decimal) {
  char name[65]; // a host name of at most 64 characters
  if (use_dotted_decimal == 0 && addr.get_host_name(name, sizeof name) == 0) {
    // The cast selects the String_var assignment that copies; a plain char * would be adopted and
    // later freed, although it is a stack buffer.
    host_ = static_cast<const char *>(name);
  } else {
    if (use_dotted_decimal == 0)
      ZOTLIB_TRACE(5, LM_DEBUG, "ZOT (%P|%t) - IIOP_Endpoint::set, %p\n",
                   "cannot determine hostname");
    char quad[INET_ADDRSTRLEN];
    if (addr.get_host_addr(quad, sizeof quad) == nullptr) {
      ZOTLIB_TRACE(0, LM_ERROR, "ZOT (%P|%t) - IIOP_Endpoint::set, %p\n",
                   "cannot determine hostname and hostaddr");
      return -1;
    }
    host_ = static_cast<const char *>(quad);
  }
  // Written only once a host text was found, so the early return above leaves the old pair
  // together.
  port_ = addr.get_port_number();
  return 0;
}

const char *ZOT_IIOP_Endpoint::host(const char *host) {
  host_ = host;
  return host_.in();
}

bool ZOT_IIOP_Endpoint::is_equivalent(const ZOT_Endpoint *other) {
  // The exact type: cheaper than a dynamic_cast on every cache lookup.
  if (other == nullptr || typeid(*other) != typeid(ZOT_IIOP_Endpoint))
    return false;
  const ZOT_IIOP_Endpoint *const endpoint =
      static_cast<const ZOT_IIOP_Endpoint *>(other);
  if (port_ != endpoint->port_)
    return false;
  const char *const a = host_.in();
  const char *const b = endpoint->host_.in();
  // With at least one host null, the pointers are equal only when both are null.
  if (a == nullptr || b == nullptr)
    return a == b;
  return std::strcmp(a, b) == 0;
}

ZOT_Endpoint *ZOT_IIOP_Endpoint::next_filtered(ZOT_ORB_Core *,
                                               ZOT_Endpoint *root) {
  return next_filtered_i(static_cast<ZOT_IIOP_Endpoint *>(root), false, false,
                         false);
}

ZOT_IIOP_Endpoint *ZOT_IIOP_Endpoint::next_filtered_i(ZOT_IIOP_Endpoint *root,
                                                      bool, bool, bool) {
  // A null root starts the walk at this endpoint itself; with any other root the result is the
  // following one, null at the end of the list.
  return root == nullptr ? this : next_;
}

int ZOT_IIOP_Endpoint::addr_to_string(char *buffer, size_t length) {
  const char *const host = host_.in() != nullptr ? host_.in() : "";
  const size_t host_length = std::strlen(host);
  // ':', up to five digits and the NUL
  if (buffer == nullptr || length < host_length + 7)
    return -1;
  std::snprintf(buffer, length, "%s:%u", host, static_cast<unsigned>(port_));
  return 0;
}

ZOT_Endpoint *ZOT_IIOP_Endpoint::duplicate() {
  ZOT_IIOP_Endpoint *const copy = new (std::nothrow) ZOT_IIOP_Endpoint(*this);
  if (copy == nullptr)
    errno = ENOMEM;
  return copy;
}

const QEL_INET_Addr &ZOT_IIOP_Endpoint::object_addr() {
  // The acquire pairs with the release store in object_addr_i(), so a thread that sees the flag
  // also sees the finished address.
  if (object_addr_set_.load(std::memory_order_acquire))
    return object_addr_;
  QEL_Guard<QEL_Thread_Mutex> guard(addr_lookup_lock_);
  // Checked again because another thread may have resolved the host while this one waited for the
  // lock.
  if (guard.locked() && !object_addr_set_.load(std::memory_order_relaxed))
    object_addr_i();
  return object_addr_;
}

void ZOT_IIOP_Endpoint::object_addr_i() {
  if (host_.in() != nullptr && object_addr_.set(port_, host_.in()) == 0) {
    // Stored after the address is written; the other order would let lock-free readers take a
    // half-written address.
    object_addr_set_.store(true, std::memory_order_release);
  } else {
    object_addr_.set_type(-1);
  }
}

CORBA::ULong ZOT_IIOP_Endpoint::hash() {
  const CORBA::ULong cached = hash_val_.load(std::memory_order_acquire);
  // Zero stands for "not computed yet", so an address whose hash really is 0 is simply hashed
  // again on each call.
  if (cached != 0)
    return cached;
  QEL_Guard<QEL_Thread_Mutex> guard(addr_lookup_lock_);
  if (!guard.locked())
    return hash_val_.load(std::memory_order_acquire);
  if (hash_val_.load(std::memory_order_relaxed) != 0)
    return hash_val_.load(std::memory_order_relaxed);
  // The locking object_addr() would take this lock again.
  if (!object_addr_set_.load(std::memory_order_relaxed))
    object_addr_i();
  // Nothing is cached for an unresolved host, which leaves a later call free to try the lookup
  // again.
  if (!object_addr_set_.load(std::memory_order_relaxed))
    return 0;
  const CORBA::ULong value = static_cast<CORBA::ULong>(object_addr_.hash());
  hash_val_.store(value, std::memory_order_release);
  return value;
}

ZOT_IIOP_Endpoint *ZOT_IIOP_Endpoint::local_copy(const char *local) {
  ZOT_IIOP_Endpoint *const copy = static_cast<ZOT_IIOP_Endpoint *>(duplicate());
  if (copy == nullptr)
    return nullptr;
  copy->is_encodable_ = true;
  copy->preferred_path_.host = local;
  return copy;
}

bool ZOT_IIOP_Endpoint::is_preferred_network() const {
  const char *const local = preferred_path_.host.in();
  // The fallback copy made with "" counts as having no preference, just like an endpoint whose
  // preferred host was never set.
  return local != nullptr && local[0] != '\0';
}

const char *ZOT_IIOP_Endpoint::preferred_network() const {
  return preferred_path_.host.in();
}

ZOT_IIOP_Endpoint::Address_List ZOT_IIOP_Endpoint::local_interfaces() {
  Address_List locals;
  size_t count = 0;
  QEL_INET_Addr *addresses = nullptr;
  if (QEL::get_ip_interfaces(count, addresses) != 0)
    return locals;
  // Takes over the array at once, so it is freed on every way out, also when a push into the list
  // throws.
  const std::unique_ptr<QEL_INET_Addr[]> owned(addresses);
  locals.reserve(count < 32 ? 32 : count);
  char quad[INET_ADDRSTRLEN];
  for (size_t i = 0; i < count; ++i) {
    if (addresses[i].is_wildcard() ||
        addresses[i].get_host_addr(quad, sizeof quad) == nullptr)
      continue;
    locals.emplace_back(quad);
  }
  return locals;
}

void ZOT_IIOP_Endpoint::find_preferred_interfaces(const std::string &host,
                                                  const std::string &text,
                                                  Address_List &out) {
  if (text.empty())
    return;
  find_preferred_interfaces(host, text, local_interfaces(), out);
}

namespace {

// `out` is shared by all entries of the preference text, so the duplicate check also covers
// addresses that an earlier entry selected. Order matters: the first address goes to the endpoint
// itself, the later ones to copies.
void add_matching(const std::string &pattern,
                  const ZOT_IIOP_Endpoint::Address_List &locals,
                  ZOT_IIOP_Endpoint::Address_List &out) {
  for (const std::string &local : locals) {
    if (!QEL::wild_match(local.c_str(), pattern.c_str(), true))
      continue;
    bool known = false;
    for (const std::string &seen : out)
      known = known || seen == local;
    if (!known)
      out.push_back(local);
  }
}

} // namespace

// For "a*=10.*,b*=192.*" the first round finds the separator at 2 and the comma at 7, giving
// remote "a*" and local "10.*"; the second starts at 8 and, with no comma left, runs to the end. A
// host can match several entries and collects the addresses of each.
void ZOT_IIOP_Endpoint::find_preferred_interfaces(const std::string &host,
                                                  const std::string &text,
                                                  const Address_List &locals,
                                                  Address_List &out) {
  if (locals.empty() || text.empty())
    return;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    size_t separator = text.find('=', start);
    // ':' is looked for only when no '=' is left anywhere in the remaining text.
    if (separator == std::string::npos)
      separator = text.find(':', start);
    // Ends the parse but keeps what earlier entries added; a trailing comma ends here too.
    if (separator == std::string::npos)
      return;
    // A separator beyond this entry's comma takes the rest of the text.
    const size_t local_end =
        comma == std::string::npos || comma < separator ? text.size() : comma;
    const std::string remote = text.substr(start, separator - start);
    const std::string local =
        text.substr(separator + 1, local_end - separator - 1);
    if (QEL::wild_match(host.c_str(), remote.c_str(), false))
      add_matching(local, locals, out);
    if (comma == std::string::npos)
      return;
    start = comma + 1;
  }
}
