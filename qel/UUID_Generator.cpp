/*
 * Makes UUIDs from a clock reading, a 14-bit sequence number and a six-byte node. Construction
 * creates the lock and runs init, which settles the node once; after that each generate_UUID call
 * steps the clock state through advance under the lock and assembles the fields outside it.
 * Without a lock nothing is generated, and the caller's UUID stays unchanged.
 */
#include "qel/UUID_Generator.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "qel/Guard_T.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_Thread.h"
#include "qel/OS_NS_netdb.h"
#include "qel/OS_NS_sys_time.h"

namespace QEL_Utils {

namespace {

// 100 ns ticks from 1582-10-15 (the Gregorian reform) to 1970-01-01.
constexpr uint64_t EPOCH_OFFSET = 0x01B21DD213814000ULL;
constexpr uint16_t CLOCK_SEQUENCE_MASK = 0x3FFF;

int hardware_node(uint8_t node[6]) {
  QEL_OS::macaddr_node_t address;
  if (QEL_OS::getmacaddress(&address) == -1)
    return -1;
  std::memcpy(node, address.node, 6);
  return 0;
}

} // namespace

UUID_Generator::UUID_Generator()
    : UUID_Generator(&QEL_OS::gettimeofday, &hardware_node) {}

// A null function selects the default, so a caller can replace the clock, the node source or both.
UUID_Generator::UUID_Generator(Clock clock, Node_Source node_source)
    : clock_(clock ? clock : &QEL_OS::gettimeofday),
      node_source_(node_source ? node_source : &hardware_node) {
  // Must exist before init, which takes it.
  lock_ = new (std::nothrow) QEL_Thread_Mutex();
  if (lock_ == nullptr) {
    errno = ENOMEM;
    return;
  }
  init();
}

UUID_Generator::~UUID_Generator() {
  if (owns_lock_)
    delete lock_;
}

int UUID_Generator::random_node(uint8_t node[6]) {
  const ssize_t n =
      QEL_OS::restart_on_eintr([node] { return ::getrandom(node, 6, 0); });
  if (n != 6) {
    // getrandom sets errno only when it returns -1, so a short read needs an error of its own.
    if (n >= 0)
      errno = EIO;
    return -1;
  }
  // The multicast bit: no real interface has it.
  node[0] |= 0x01;
  return 0;
}

void UUID_Generator::init() {
  if (initialised_ || lock_ == nullptr)
    return;
  uint8_t node[6] = {};
  if (node_source_(node) == -1 && random_node(node) == -1) {
    // No entropy source either: time and process still tell hosts apart
    // better than a constant.
    const uint64_t mix = now() ^ (static_cast<uint64_t>(::getpid()) << 20);
    // Takes the low 48 bits of the mix, lowest byte first.
    for (int i = 0; i < 6; ++i)
      node[i] = static_cast<uint8_t>(mix >> (8 * i));
    node[0] |= 0x01;
  }
  uint64_t timestamp = 0;
  // Takes and releases the lock itself, so it comes before the guard below and not under it.
  get_timestamp(timestamp);

  QEL_Guard<QEL_Thread_Mutex> guard(*lock_);
  if (!guard.locked())
    return;
  state_timestamp_ = last_time_;
  std::memcpy(state_node_, node, sizeof state_node_);
  initialised_ = true;
}

// The clock counts microseconds and a tick is 100 ns, hence the factor 10: one second after 1970
// gives 10,000,000 + EPOCH_OFFSET.
uint64_t UUID_Generator::now() const {
  const QEL_Time_Value t = clock_();
  const int64_t micros = static_cast<int64_t>(t.sec()) * 1000000 + t.usec();
  return static_cast<uint64_t>(micros) * 10 + EPOCH_OFFSET;
}

// The caller must hold the lock, since last_time_ and clock_sequence_ are read and changed
// together. Three calls within one microsecond, the first on a new tick, get the sequences 0, 1
// and 2; after 0x3FFF the mask wraps to 0.
void UUID_Generator::advance(uint64_t &timestamp, uint16_t &clock_sequence) {
  const uint64_t t = now();
  // The same tick, or a clock that went back: only the sequence keeps the
  // new UUID apart from the last one.
  if (t > last_time_)
    clock_sequence_ = 0;
  else
    clock_sequence_ = (clock_sequence_ + 1) & CLOCK_SEQUENCE_MASK;
  last_time_ = t;
  timestamp = t;
  clock_sequence = clock_sequence_;
}

void UUID_Generator::get_timestamp(uint64_t &timestamp) {
  uint16_t clock_sequence = 0;
  get_timestamp_and_clocksequence(timestamp, clock_sequence);
}

void UUID_Generator::get_timestamp_and_clocksequence(uint64_t &timestamp,
                                                     uint16_t &clock_sequence) {
  if (lock_ == nullptr)
    return;
  QEL_Guard<QEL_Thread_Mutex> guard(*lock_);
  if (!guard.locked())
    return;
  advance(timestamp, clock_sequence);
}

void UUID_Generator::generate_UUID(UUID &uuid, uint8_t version,
                                   uint8_t variant) {
  if (lock_ == nullptr)
    return;
  uint64_t t = 0;
  uint16_t s = 0;
  uint8_t node[6];
  {
    QEL_Guard<QEL_Thread_Mutex> guard(*lock_);
    if (!guard.locked())
      return;
    advance(t, s);
    state_timestamp_ = t;
    // Copied out so that the rest can run without the lock, touching only the caller's UUID.
    std::memcpy(node, state_node_, sizeof node);
  }
  // For t = 0x01B21DD213814000 the low part is 0x13814000 and the middle 0x1DD2; the top 0x01B2
  // with version 1 becomes 0x11B2.
  uuid.time_low(static_cast<uint32_t>(t));
  uuid.time_mid(static_cast<uint16_t>(t >> 32));
  uuid.time_hi_and_version(static_cast<uint16_t>(
      (static_cast<unsigned>(version) << 12) | (t >> 48)));
  // A sequence of 0x0123 puts 0x23 here, and its upper six bits, 0x01, join the variant: 0xC0
  // gives 0xC1.
  uuid.clock_seq_low(static_cast<uint8_t>(s & 0xFF));
  uuid.clock_seq_hi_and_reserved(
      static_cast<uint8_t>(((s >> 8) & 0x3F) | variant));
  uuid.node(node);

  if (variant == VARIANT_THREAD_PROCESS) {
    char text[UUID::ID_TEXT_SIZE];
    QEL_Thread_ID().to_string(text, sizeof text);
    uuid.thread_id(text);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(::getpid()));
    uuid.process_id(text);
  }
}

// The caller owns the result. It is still nil when the lock was missing or could not be taken, as
// the call below reports no failure.
UUID *UUID_Generator::generate_UUID(uint8_t version, uint8_t variant) {
  UUID *uuid = new (std::nothrow) UUID();
  if (uuid == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  generate_UUID(*uuid, version, variant);
  return uuid;
}

// An owned old mutex is deleted at once, so no other thread may be using the generator during the
// swap. With owns set, the destructor deletes the new one.
void UUID_Generator::lock(QEL_Thread_Mutex *mutex, bool owns) {
  if (owns_lock_)
    delete lock_;
  lock_ = mutex;
  owns_lock_ = owns;
}

} // namespace QEL_Utils
