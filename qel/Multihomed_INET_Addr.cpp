/*
 * Keeps the primary address in the base class and the further ones in secondaries_, giving them
 * the same port and encoding. Constructors and set treat a bad secondary differently: construction
 * goes through add_secondaries, which logs and drops it, while set goes through set_secondaries,
 * which stops with -1. Both are templates that take the conversion as a lambda, so narrow names,
 * wide names and numeric addresses share one loop.
 */
#include "qel/Multihomed_INET_Addr.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "qel/Allocator.h"
#include "qel/Log_Macros.h"
#include "qel/OS_NS_string.h"

QEL_Multihomed_INET_Addr::QEL_Multihomed_INET_Addr()
    : secondaries_(0, QEL_Allocator::instance()) {}

// Only the base reads the text; the secondaries start empty.
QEL_Multihomed_INET_Addr::QEL_Multihomed_INET_Addr(const char *address)
    : QEL_INET_Addr(address), secondaries_(0, QEL_Allocator::instance()) {}

QEL_Multihomed_INET_Addr::QEL_Multihomed_INET_Addr(
    uint16_t port_number, const char *primary_host_name, int encode,
    int address_family, const char *secondary_host_names[], size_t size)
    : secondaries_(0, QEL_Allocator::instance()) {
  QEL_INET_Addr::set(port_number, primary_host_name, encode, address_family);
  // The lambdas capture the port, encoding and family by value, so a secondary differs from the
  // primary only in its host.
  add_secondaries(
      secondary_host_names, size,
      [=](QEL_INET_Addr &slot, const char *name) {
        return slot.set(port_number, name, encode, address_family);
      },
      [=](const char *name) {
        QELIB_LOG(LM_DEBUG, "Invalid INET addr (%C:%u) will be ignored\n",
                  name != nullptr ? name : "<null>",
                  static_cast<unsigned int>(port_number));
      });
}

QEL_Multihomed_INET_Addr::QEL_Multihomed_INET_Addr(
    uint16_t port_number, const wchar_t *primary_host_name, int encode,
    int address_family, const wchar_t *secondary_host_names[], size_t size)
    : secondaries_(0, QEL_Allocator::instance()) {
  QEL_INET_Addr::set(port_number, primary_host_name, encode, address_family);
  add_secondaries(
      secondary_host_names, size,
      [=](QEL_INET_Addr &slot, const wchar_t *name) {
        return slot.set(port_number, name, encode, address_family);
      },
      [=](const wchar_t *name) {
        // The log call takes a narrow string, so the wide name is converted first; a null result
        // prints as <null>.
        std::unique_ptr<char[]> narrow;
        QEL_OS::narrow_nullable(name, narrow);
        QELIB_LOG(LM_DEBUG, "Invalid INET addr (%s:%u) will be ignored\n",
                  narrow != nullptr ? narrow.get() : "<null>",
                  static_cast<unsigned int>(port_number));
      });
}

QEL_Multihomed_INET_Addr::QEL_Multihomed_INET_Addr(
    uint16_t port_number, uint32_t primary_ip_addr, int encode,
    const uint32_t *secondary_ip_addrs, size_t size)
    : secondaries_(0, QEL_Allocator::instance()) {
  QEL_INET_Addr::set(port_number, primary_ip_addr, encode, 0);
  // Numeric addresses follow the same path as names, so one that the base refuses is logged as a
  // number and left out.
  add_secondaries(
      secondary_ip_addrs, size,
      [=](QEL_INET_Addr &slot, uint32_t number) {
        return slot.set(port_number, number, encode, 0);
      },
      [=](uint32_t number) {
        QELIB_LOG(LM_DEBUG, "Invalid INET addr (%u:%u) will be ignored\n",
                  static_cast<unsigned int>(number),
                  static_cast<unsigned int>(port_number));
      });
}

QEL_Multihomed_INET_Addr::~QEL_Multihomed_INET_Addr() = default;

// The valid addresses stay packed in order: a failed one gives its slot to
// the next name and the count shrinks by one.
template <class NAME, class SETTER, class REPORT>
void QEL_Multihomed_INET_Addr::add_secondaries(const NAME *names, size_t size,
                                               SETTER set_one, REPORT report) {
  // Only constructors call this, so returning early leaves an object with just its primary
  // address.
  if (names == nullptr || size == 0 || secondaries_.size(size) == -1)
    return;
  size_t next = 0;
  // At the top of each pass the array holds next + (size - i) elements, so slot `next` is in
  // range. With three names of which the second fails, the first goes to slot 0, the second is
  // tried in slot 1 and the count drops to 2, then the third takes slot 1.
  for (size_t i = 0; i < size; ++i) {
    if (set_one(secondaries_[next], names[i]) == 0) {
      ++next;
      continue;
    }
    report(names[i]);
    // Drops one slot from the end, not the failed one: that one is reused by the next name, or is
    // itself the end when no names remain.
    secondaries_.size(secondaries_.size() - 1);
  }
}

// Sizes the secondaries to `size` and sets them in order; -1 at the first
// that fails (the rest keep their old contents).
template <class NAME, class SETTER>
int QEL_Multihomed_INET_Addr::set_secondaries(const NAME *names, size_t size,
                                              SETTER set_one) {
  // A null array is accepted with size 0, which empties the secondaries.
  if (names == nullptr && size != 0) {
    errno = EINVAL;
    return -1;
  }
  if (secondaries_.size(size) == -1)
    return -1;
  // The count has already changed when an element fails. With size 3 and a failure at i = 1, slot
  // 0 is new and the array still has three elements, so after -1 the secondaries are a mixture.
  for (size_t i = 0; i < size; ++i)
    if (set_one(secondaries_[i], names[i]) != 0)
      return -1;
  return 0;
}

// The host-name forms, narrow and wide alike.
template <class CHAR>
int QEL_Multihomed_INET_Addr::set_by_name(uint16_t port_number,
                                          const CHAR *primary_host_name,
                                          int encode, int address_family,
                                          const CHAR *secondary_host_names[],
                                          size_t size) {
  // Secondaries go first, so a failure among them leaves the primary as it was. If the primary
  // fails afterwards, the secondaries have already been replaced.
  if (set_secondaries(secondary_host_names, size,
                      [=](QEL_INET_Addr &slot, const CHAR *name) {
                        return slot.set(port_number, name, encode,
                                        address_family);
                      }) == -1)
    return -1;
  return QEL_INET_Addr::set(port_number, primary_host_name, encode,
                            address_family);
}

int QEL_Multihomed_INET_Addr::set(uint16_t port_number,
                                  const char *primary_host_name, int encode,
                                  int address_family,
                                  const char *secondary_host_names[],
                                  size_t size) {
  return set_by_name(port_number, primary_host_name, encode, address_family,
                     secondary_host_names, size);
}

int QEL_Multihomed_INET_Addr::set(uint16_t port_number,
                                  const wchar_t *primary_host_name, int encode,
                                  int address_family,
                                  const wchar_t *secondary_host_names[],
                                  size_t size) {
  return set_by_name(port_number, primary_host_name, encode, address_family,
                     secondary_host_names, size);
}

int QEL_Multihomed_INET_Addr::set(uint16_t port_number,
                                  uint32_t primary_ip_addr, int encode,
                                  const uint32_t *secondary_ip_addrs,
                                  size_t size) {
  // Same order as in set_by_name: the primary changes only once the secondaries are set.
  if (set_secondaries(secondary_ip_addrs, size,
                      [=](QEL_INET_Addr &slot, uint32_t number) {
                        return slot.set(port_number, number, encode, 0);
                      }) == -1)
    return -1;
  return QEL_INET_Addr::set(port_number, primary_ip_addr, encode, 0);
}

void QEL_Multihomed_INET_Addr::set_port_number(uint16_t port_number,
                                               int encode) {
  // Keeps the addresses on one port; calling the base version alone would move only the primary.
  for (size_t i = 0; i < secondaries_.size(); ++i)
    secondaries_[i].set_port_number(port_number, encode);
  QEL_INET_Addr::set_port_number(port_number, encode);
}

int QEL_Multihomed_INET_Addr::get_secondary_addresses(
    QEL_INET_Addr *secondary_addrs, size_t size) const {
  // The smaller of the two sizes: room for 5 with 2 secondaries fills 2 elements and leaves the
  // other 3 untouched.
  const size_t count = size < secondaries_.size() ? size : secondaries_.size();
  // A null buffer is an error only when there is something to copy.
  if (secondary_addrs == nullptr && count != 0) {
    errno = EINVAL;
    return -1;
  }
  for (size_t i = 0; i < count; ++i)
    secondary_addrs[i].set(secondaries_[i]);
  return 0;
}

void QEL_Multihomed_INET_Addr::get_addresses(sockaddr_in *addrs,
                                             size_t size) const {
  if (addrs == nullptr || size == 0)
    return;
  // Room for the full set takes get_num_secondary_addresses() + 1 elements.
  std::memcpy(&addrs[0], get_addr(), sizeof(sockaddr_in));
  // Secondary i lands in element i + 1, hence the bound. A size of 3 with four secondaries gives
  // the primary and the first two; a size of 4 with one secondary leaves elements 2 and 3 as they
  // were.
  for (size_t i = 0; i + 1 < size && i < secondaries_.size(); ++i)
    std::memcpy(&addrs[i + 1], secondaries_[i].get_addr(), sizeof(sockaddr_in));
}
