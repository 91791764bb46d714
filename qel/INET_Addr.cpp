/*
 * Turns host names, dotted quads, port numbers, service names and socket structures into one
 * stored IPv4 address, and turns that address back into text. string_to_addr() splits a text and
 * hands the parts to a set() overload; service names pass through resolve_port(), and wide strings
 * are narrowed before they join the same paths. inet_addr_ holds address and port in network byte
 * order, and a nonzero `encode` means that a value arrives in host order and still has to be
 * converted. The type and size kept by the QEL_Addr base have to match what is stored here.
 */
#include "qel/INET_Addr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <netdb.h>

#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_netdb.h"
#include "qel/OS_NS_string.h"
#include "qel/OS_NS_unistd.h"
#include "qel/QEL.h"

namespace {

constexpr size_t HOSTNAME_SIZE = 65; // 64 characters and the terminator
constexpr size_t DOTTED_SIZE = 16;   // "255.255.255.255" and the terminator
constexpr int MAX_PORT = 65535;

char host_name_buffer[HOSTNAME_SIZE];
char host_addr_buffer[DOTTED_SIZE];

// The errno a resolver failure leaves: the system's own for EAI_SYSTEM,
// else the resolver's code.
void set_resolver_errno(int rc) {
  if (rc != EAI_SYSTEM)
    errno = rc;
}

// The IPv4 addresses of `host_name`: getaddrinfo's result code. Families
// the host has no address of are not asked for, but the loopback does not
// count as one: on a host whose only interface is the loopback that finds
// nothing, so a lookup that finds nothing is made again without the check,
// for loopback names such as "localhost".
int lookup_ipv4(const char *host_name, addrinfo **res) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG;
  int rc = ::getaddrinfo(host_name, nullptr, &hints, res);
  if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_ADDRFAMILY) {
    hints.ai_flags &= ~AI_ADDRCONFIG;
    rc = ::getaddrinfo(host_name, nullptr, &hints, res);
  }
  return rc;
}

// A text of decimal digits only (the empty text counts as 0): its value,
// capped above 65535 so that long digit strings cannot overflow; -1 when
// the text is not entirely decimal.
long decimal_port(const char *text) {
  long value = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9')
      return -1;
    // The value stops growing once it passes 65535, so it is at most 65535 * 10 + 9 = 655359. The
    // loop still runs to the end, because a later non-digit must turn the result into -1.
    if (value <= MAX_PORT)
      value = value * 10 + (*p - '0');
  }
  return value;
}

// A port number above 65535 fails as a port name does that resolves to
// no port.
int port_out_of_range() {
  errno = EOPNOTSUPP;
  return -1;
}

// Bounds the copies and comparisons of inet_addr_ when a length comes from outside: -1 becomes 0,
// and a length greater than sizeof(sockaddr_in) becomes that size.
int clamp_size(int size) {
  if (size < 0)
    return 0;
  return size > static_cast<int>(sizeof(sockaddr_in))
             ? static_cast<int>(sizeof(sockaddr_in))
             : size;
}

} // namespace

QEL_INET_Addr::QEL_INET_Addr() : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  reset();
}

// The base takes over type and size directly, because set() leaves both alone when the source has
// type -1. reset() comes first so that bytes beyond a short source are defined.
QEL_INET_Addr::QEL_INET_Addr(const QEL_INET_Addr &other)
    : QEL_Addr(other.get_type(), other.get_size()) {
  reset();
  set(other);
}

// The result of set() is dropped here, so code that must know whether the text was understood
// should default-construct and call set() itself. string_to_addr() is virtual, but during
// construction the call reaches this class's version, not an override.
QEL_INET_Addr::QEL_INET_Addr(const char *address, int address_family)
    : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  reset();
  set(address, address_family);
}

QEL_INET_Addr::QEL_INET_Addr(const wchar_t *address, int address_family)
    : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  reset();
  set(address, address_family);
}

QEL_INET_Addr::QEL_INET_Addr(const sockaddr_in *addr, int len)
    : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  reset();
  set(addr, len);
}

QEL_INET_Addr::QEL_INET_Addr(uint16_t port_number, const char *host_name,
                             int address_family)
    : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  // set() turns down a null host before it touches the storage, so the bytes are zeroed here to be
  // defined in that case as well.
  std::memset(&inet_addr_, 0, sizeof inet_addr_);
  if (set(port_number, host_name, 1, address_family) == -1)
    QELIB_LOG(LM_ERROR, "QEL_INET_Addr::QEL_INET_Addr: %p\n",
              host_name != nullptr ? host_name : "<unknown>");
}

QEL_INET_Addr::QEL_INET_Addr(uint16_t port_number, const wchar_t *host_name,
                             int address_family)
    : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  std::memset(&inet_addr_, 0, sizeof inet_addr_);
  std::unique_ptr<char[]> host;
  if (!QEL_OS::narrow_nullable(host_name, host) ||
      set(port_number, host.get(), 1, address_family) == -1)
    QELIB_LOG(LM_ERROR, "QEL_INET_Addr::QEL_INET_Addr: %p\n",
              host != nullptr ? host.get() : "<unknown>");
}

QEL_INET_Addr::QEL_INET_Addr(uint16_t port_number, uint32_t ip_addr)
    : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  reset();
  if (set(port_number, ip_addr, 1, 0) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_INET_Addr::QEL_INET_Addr");
}

QEL_INET_Addr::QEL_INET_Addr(const char *port_name, const char *host_name,
                             const char *protocol)
    : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  reset();
  if (set(port_name, host_name, protocol) == -1)
    QELIB_LOG(LM_ERROR, "QEL_INET_Addr::QEL_INET_Addr");
}

QEL_INET_Addr::QEL_INET_Addr(const wchar_t *port_name, const wchar_t *host_name,
                             const wchar_t *protocol)
    : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  reset();
  if (set(port_name, host_name, protocol) == -1)
    QELIB_LOG(LM_ERROR, "QEL_INET_Addr::QEL_INET_Addr");
}

QEL_INET_Addr::QEL_INET_Addr(const char *port_name, uint32_t ip_addr,
                             const char *protocol)
    : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  reset();
  // The set() overload for a port name stores the address unconverted, so host order is swapped
  // here: 0x7F000001 ends up as the bytes 127, 0, 0, 1.
  if (set(port_name, htonl(ip_addr), protocol) == -1)
    QELIB_LOG(LM_ERROR, "QEL_INET_Addr::QEL_INET_Addr");
}

QEL_INET_Addr::QEL_INET_Addr(const wchar_t *port_name, uint32_t ip_addr,
                             const wchar_t *protocol)
    : QEL_Addr(AF_INET, sizeof(sockaddr_in)) {
  reset();
  if (set(port_name, htonl(ip_addr), protocol) == -1)
    QELIB_LOG(LM_ERROR, "QEL_INET_Addr::QEL_INET_Addr");
}

QEL_INET_Addr::~QEL_INET_Addr() = default;

// Touches only the stored bytes; the type and size in the base stay as they are.
void QEL_INET_Addr::reset() {
  std::memset(&inet_addr_, 0, sizeof inet_addr_);
  inet_addr_.sin_family = AF_INET;
}

int QEL_INET_Addr::set(uint16_t port_number, const char *host_name, int encode,
                       int /* address_family: IPv4 only */) {
  if (host_name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // From here on the old address is gone: a failed lookup leaves the storage zeroed, family
  // included. A null host, refused above, leaves the old address in place.
  std::memset(&inet_addr_, 0, sizeof inet_addr_);

  in_addr quad;
  // Numeric text is settled here without asking the resolver.
  if (QEL_OS::inet_aton(host_name, &quad) == 1) {
    base_set(AF_INET, sizeof(sockaddr_in));
    inet_addr_.sin_family = AF_INET;
    inet_addr_.sin_addr = quad;
    set_port_number(port_number, encode);
    return 0;
  }

  addrinfo *res = nullptr;
  const int rc = lookup_ipv4(host_name, &res);
  if (rc != 0) {
    set_resolver_errno(rc);
    return -1;
  }
  // Only the first address of the list is used. The list belongs to this function until
  // freeaddrinfo(), which is safe to call once set_addr() has copied the fields out.
  set_type(res->ai_family);
  set_addr(res->ai_addr, static_cast<int>(res->ai_addrlen));
  // Has to follow set_addr(), which also copies the port of the resolver's entry; no service was
  // asked for, so that port is not the wanted one.
  set_port_number(port_number, encode);
  ::freeaddrinfo(res);
  return 0;
}

int QEL_INET_Addr::set(uint16_t port_number, const wchar_t *host_name,
                       int encode, int address_family) {
  std::unique_ptr<char[]> host;
  if (!QEL_OS::narrow_nullable(host_name, host))
    return -1;
  return set(port_number, host.get(), encode, address_family);
}

int QEL_INET_Addr::set(uint16_t port_number, uint32_t ip_addr, int encode,
                       int map) {
  // Length and pointer are valid by construction, so set_address() cannot fail here. With a
  // nonzero `map`, or a base type other than AF_INET, it keeps the old address, yet the port below
  // still changes.
  set_address(reinterpret_cast<const char *>(&ip_addr), sizeof ip_addr, encode,
              map);
  set_port_number(port_number, encode);
  return 0;
}

// Delivers the port in network byte order whichever way it is found, which is why the callers pass
// it on with `encode` 0. Decimal text is tried first and the services database second. `*port` is
// written only on success.
int QEL_INET_Addr::resolve_port(const char *port_name, const char *protocol,
                                uint16_t *port) const {
  if (port_name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  char *end = nullptr;
  long number;
  {
    // strtol may report ERANGE; an out-of-range number fails below anyway.
    QEL_Errno_Guard keep_errno;
    number = std::strtol(port_name, &end, 10);
  }
  // The whole text must be a number. "80" passes; "80x" stops early and "http" has no digits, so
  // both go on to the service lookup.
  if (end != port_name && *end == '\0') {
    // The cast turns a negative number into a huge one, so this single test refuses "-1" as well
    // as "70000".
    if (static_cast<unsigned long>(number) > MAX_PORT) {
      errno = EOPNOTSUPP;
      return -1;
    }
    *port = htons(static_cast<uint16_t>(number));
    return 0;
  }

  servent entry;
  servent *found = nullptr;
  char work[4096];
  // The reentrant form keeps its strings in `work`, so nothing in `entry` may outlive this call;
  // only the port number is taken. A zero return with a null `found` means that there is no such
  // service.
  if (::getservbyname_r(port_name, protocol, &entry, work, sizeof work,
                        &found) != 0 ||
      found == nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  *port = static_cast<uint16_t>(found->s_port);
  return 0;
}

int QEL_INET_Addr::set(const char *port_name, const char *host_name,
                       const char *protocol) {
  uint16_t port = 0;
  if (resolve_port(port_name, protocol, &port) == -1)
    return -1;
  // The 0 keeps set() from swapping a port that is already in network order.
  return set(port, host_name, 0);
}

int QEL_INET_Addr::set(const wchar_t *port_name, const wchar_t *host_name,
                       const wchar_t *protocol) {
  std::unique_ptr<char[]> port, host, proto;
  if (!QEL_OS::narrow_nullable(port_name, port) ||
      !QEL_OS::narrow_nullable(host_name, host) ||
      !QEL_OS::narrow_nullable(protocol, proto))
    return -1;
  return set(port.get(), host.get(), proto.get());
}

int QEL_INET_Addr::set(const char *port_name, uint32_t ip_addr,
                       const char *protocol) {
  uint16_t port = 0;
  if (resolve_port(port_name, protocol, &port) == -1)
    return -1;
  return set(port, ip_addr, 0, 0);
}

int QEL_INET_Addr::set(const wchar_t *port_name, uint32_t ip_addr,
                       const wchar_t *protocol) {
  std::unique_ptr<char[]> port, proto;
  if (!QEL_OS::narrow_nullable(port_name, port) ||
      !QEL_OS::narrow_nullable(protocol, proto))
    return -1;
  return set(port.get(), ip_addr, proto.get());
}

int QEL_INET_Addr::set(const char *address, int address_family) {
  return string_to_addr(address, address_family);
}

int QEL_INET_Addr::set(const wchar_t *address, int address_family) {
  std::unique_ptr<char[]> text;
  if (!QEL_OS::narrow_nullable(address, text))
    return -1;
  return string_to_addr(text.get(), address_family);
}

int QEL_INET_Addr::set(const QEL_INET_Addr &other) {
  // A source of type -1 has no address to copy. The bytes are cleared, but this object's own type
  // and size stay.
  if (other.get_type() == -1) {
    std::memset(&inet_addr_, 0, sizeof inet_addr_);
    return 0;
  }
  if (&other == this)
    return 0;
  std::memcpy(&inet_addr_, &other.inet_addr_, clamp_size(other.get_size()));
  base_set(other.get_type(), other.get_size());
  return 0;
}

int QEL_INET_Addr::set(const sockaddr_in *addr, int len) {
  if (addr == nullptr || len < 0) {
    errno = EINVAL;
    return -1;
  }
  if (addr->sin_family != AF_INET) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  // The clamped length is also recorded as the size of the address, and operator== compares sizes,
  // so equal bytes given with different lengths make unequal addresses.
  const int size = clamp_size(len);
  std::memcpy(&inet_addr_, addr, size);
  base_set(AF_INET, size);
  return 0;
}

// Replaces the address and leaves the port alone. With `encode` nonzero the four bytes are read as
// one host-order number and swapped; with 0 they are stored in the order given.
int QEL_INET_Addr::set_address(const char *ip_addr, int len, int encode,
                               int map) {
  if (len != 4) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  if (ip_addr == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Reports success without changing anything, also when the base type is not AF_INET. A caller
  // that wants the address stored has to set the type first, as set_addr() does.
  if (get_type() != AF_INET || map != 0)
    return 0;
  uint32_t number;
  // `ip_addr` is a plain char pointer and may be unaligned, hence the copy.
  std::memcpy(&number, ip_addr, sizeof number);
  if (encode != 0)
    number = htonl(number);
  base_set(AF_INET, sizeof(sockaddr_in));
  inet_addr_.sin_family = AF_INET;
  inet_addr_.sin_addr.s_addr = number;
  return 0;
}

void QEL_INET_Addr::set_port_number(uint16_t port_number, int encode) {
  inet_addr_.sin_port = encode != 0 ? htons(port_number) : port_number;
}

// Hands out a writable pointer even from a const object, so that system calls can fill in the
// address, as QEL_ICMP_Socket::recv() does. Such a write bypasses the type and size in the base.
void *QEL_INET_Addr::get_addr() const {
  return const_cast<sockaddr_in *>(&inet_addr_);
}

void QEL_INET_Addr::set_addr(const void *addr, int len) {
  set_addr(addr, len, 0);
}

void QEL_INET_Addr::set_addr(const void *addr, int len, int map) {
  if (addr == nullptr)
    return;
  // The family decides; a caller's short length only bounds the read.
  sockaddr_in source;
  std::memset(&source, 0, sizeof source);
  const int size = len > 0 ? clamp_size(len) : static_cast<int>(sizeof source);
  if (size < static_cast<int>(sizeof(sa_family_t)))
    return;
  std::memcpy(&source, addr, size);
  if (source.sin_family != AF_INET)
    return;
  // Must come before set_address(), which ignores the address while the type is anything else.
  set_type(AF_INET);
  inet_addr_.sin_port = source.sin_port;
  set_address(reinterpret_cast<const char *>(&source.sin_addr.s_addr), 4, 0,
              map);
}

unsigned long QEL_INET_Addr::hash() const {
  return static_cast<uint32_t>(get_ip_address() + get_port_number());
}

int QEL_INET_Addr::addr_to_string(char *buffer, size_t size,
                                  int ipaddr_format) const {
  char host[HOSTNAME_SIZE];
  if (ipaddr_format != 0) {
    if (get_host_addr(host, sizeof host) == nullptr)
      return -1;
  } else if (get_host_name(host, sizeof host) == -1) {
    return -1;
  }
  // Room for ':', five digits and the terminator, whatever the port.
  if (size < std::strlen(host) + 7)
    return -1;
  if (buffer == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::snprintf(buffer, size, "%s:%d", host,
                static_cast<int>(get_port_number()));
  return 0;
}

// Works on a copy because the last ':' is overwritten to end the host part. "myhost:80" takes the
// numeric path, "myhost:http" looks up a tcp service, and "80" or "http" alone gives the wildcard
// address with that port. "myhost:70000" fails before the host is resolved. The copy is freed on
// the single way out, after set() has finished with the pointers into it.
int QEL_INET_Addr::string_to_addr(const char *address, int address_family) {
  if (address == nullptr) {
    errno = EINVAL;
    return -1;
  }
  char *copy = ::strdup(address);
  if (copy == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  int result = -1;
  char *colon = std::strrchr(copy, ':');
  if (colon != nullptr) {
    *colon = '\0';
    const char *port_part = colon + 1;
    const long number = decimal_port(port_part);
    if (number > MAX_PORT)
      result = port_out_of_range();
    else if (number >= 0)
      result = set(static_cast<uint16_t>(number), copy, 1, address_family);
    else
      result = set(port_part, copy, "tcp");
  } else {
    const long number = decimal_port(copy);
    if (number > MAX_PORT)
      result = port_out_of_range();
    else if (number >= 0 && *copy != '\0')
      result = set(static_cast<uint16_t>(number), uint32_t{0}, 1, 0);
    else
      result = set(copy, uint32_t{0}, "tcp");
  }
  std::free(copy);
  return result;
}

// Yields the local machine's name for the wildcard address and a reverse lookup for others. Once
// there is room for a terminator, a failure leaves an empty string, so the buffer can be printed
// either way.
int QEL_INET_Addr::get_host_name(char *hostname, size_t length) const {
  if (length == 0 || hostname == nullptr)
    return -1;
  if (length == 1) {
    hostname[0] = '\0';
    return -1;
  }
  int result = 0;
  if (is_wildcard()) {
    result = QEL_OS::hostname(hostname, length);
  } else {
    // With flags 0, an address that has no name comes back in numeric form and counts as success;
    // get_fqdn() asks for a real name and fails instead.
    const int rc = ::getnameinfo(
        reinterpret_cast<const sockaddr *>(&inet_addr_), sizeof inet_addr_,
        hostname, static_cast<socklen_t>(length), nullptr, 0, 0);
    if (rc != 0) {
      set_resolver_errno(rc);
      result = -1;
    }
  }
  if (result == -1)
    hostname[0] = '\0';
  return result;
}

int QEL_INET_Addr::get_host_name(wchar_t *hostname, size_t length) const {
  if (length == 0 || hostname == nullptr)
    return -1;
  char narrow[HOSTNAME_SIZE];
  // The narrow buffer is the upper limit, so a name of more than 64 characters does not fit even
  // if the caller's buffer is larger.
  const size_t limit = length < HOSTNAME_SIZE ? length : HOSTNAME_SIZE;
  const int result = get_host_name(narrow, limit);
  size_t i = 0;
  // The cast keeps bytes above 0x7F from being sign-extended: 0xE9 becomes 0x00E9. After a failure
  // the loop does not run, and the result is the empty string.
  for (; result == 0 && narrow[i] != '\0' && i + 1 < length; ++i)
    hostname[i] = static_cast<unsigned char>(narrow[i]);
  hostname[i] = L'\0';
  return result;
}

const char *QEL_INET_Addr::get_host_name() const {
  // A failure still returns readable text, so the caller cannot tell it from a name by a null
  // check.
  if (get_host_name(host_name_buffer, sizeof host_name_buffer) == -1)
    QEL_OS::strsncpy(host_name_buffer, "<unknown>", sizeof host_name_buffer);
  return host_name_buffer;
}

const char *QEL_INET_Addr::get_host_addr(char *dst, int size) const {
  if (dst == nullptr || size < 0) {
    errno = EINVAL;
    return nullptr;
  }
  // Network order puts the first part of the dotted quad in the first byte, so the bytes are
  // printed as they lie in memory, without a swap.
  const unsigned char *bytes =
      reinterpret_cast<const unsigned char *>(&inet_addr_.sin_addr.s_addr);
  char text[DOTTED_SIZE];
  const int len = std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0],
                                bytes[1], bytes[2], bytes[3]);
  if (len < 0 || len >= size) {
    errno = ENOSPC;
    return nullptr;
  }
  std::memcpy(dst, text, static_cast<size_t>(len) + 1);
  return dst;
}

const char *QEL_INET_Addr::get_host_addr() const {
  return get_host_addr(host_addr_buffer, sizeof host_addr_buffer);
}

// The byte comparison takes in the port and the padding of sockaddr_in as well as the address, as
// far as the recorded size reaches. Use is_ip_equal() to ignore the port.
bool QEL_INET_Addr::operator==(const QEL_INET_Addr &other) const {
  return get_type() == other.get_type() && get_size() == other.get_size() &&
         std::memcmp(&inet_addr_, &other.inet_addr_, clamp_size(get_size())) ==
             0;
}

bool QEL_INET_Addr::is_ip_equal(const QEL_INET_Addr &other) const {
  return get_type() == other.get_type() && get_size() == other.get_size() &&
         get_ip_address() == other.get_ip_address();
}

// NI_NAMEREQD makes the lookup fail when the address has no name, so success means a name and not
// a dotted quad. Unlike get_host_name(), it does not treat the wildcard specially and leaves
// `hostname` uncleared on failure.
int QEL::get_fqdn(const QEL_INET_Addr &addr, char hostname[], size_t len) {
  if (hostname == nullptr || len == 0) {
    errno = EINVAL;
    return -1;
  }
  const int rc = ::getnameinfo(
      static_cast<const sockaddr *>(addr.get_addr()), sizeof(sockaddr_in),
      hostname, static_cast<socklen_t>(len), nullptr, 0, NI_NAMEREQD);
  if (rc != 0) {
    set_resolver_errno(rc);
    return -1;
  }
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "(%P|%t) - QEL::get_fqdn, canonical host name is %C\n",
              hostname);
  return 0;
}
