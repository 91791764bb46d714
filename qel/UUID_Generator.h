#ifndef QEL_UUID_GENERATOR_H
#define QEL_UUID_GENERATOR_H

// Makes time-based UUIDs (RFC 4122 version 1) from the wall clock, a clock
// sequence and a node.
//
// UUIDs are names, not secrets: they carry the time they were made and the
// machine's hardware address and are easy to predict. Never use them as
// session tokens, passwords or anything else that must be hard to guess.
//
// The node is the hardware address of the first interface that is up and
// neither loopback nor point-to-point. A host without one (a container
// without network) takes six random bytes with the multicast bit set, so
// that it never poses as a real interface (RFC 4122, section 4.5). Within
// one generator the clock sequence keeps UUIDs of one clock tick apart; it
// goes back to 0 on every later tick, so two processes of one host that
// make a UUID in the same microsecond may make the same one.

#include <cstdint>

#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Value.h"
#include "qel/UUID.h"

namespace QEL_Utils {

class UUID_Generator {
public:
  // Where the generator reads the time and its node; replaceable for tests.
  // A node source fills six bytes and returns 0, or -1 when it has none.
  typedef QEL_Time_Value (*Clock)();
  typedef int (*Node_Source)(uint8_t node[6]);

  // Versions and variants of the layout.
  static constexpr uint8_t VERSION_TIME = 1;
  static constexpr uint8_t VARIANT_RFC = 0x80;
  // The RFC variant extended by the thread and process ids.
  static constexpr uint8_t VARIANT_THREAD_PROCESS = 0xC0;

  // Makes its own lock (none, with ENOMEM, when that fails: then nothing
  // else is done) and calls init().
  UUID_Generator();
  UUID_Generator(Clock clock, Node_Source node_source);
  ~UUID_Generator();

  UUID_Generator(const UUID_Generator &) = delete;
  UUID_Generator &operator=(const UUID_Generator &) = delete;

  // Reads the node and the first timestamp; only the first call counts.
  void init();

  // Advances the clock state and hands out the new timestamp (100 ns ticks
  // since 1582-10-15) and clock sequence. Nothing is handed out when the
  // lock cannot be taken.
  void get_timestamp(uint64_t &timestamp);
  void get_timestamp_and_clocksequence(uint64_t &timestamp,
                                       uint16_t &clock_sequence);

  // Fills `uuid` with a new value.
  void generate_UUID(UUID &uuid, uint8_t version = VERSION_TIME,
                     uint8_t variant = VARIANT_RFC);
  // A new UUID the caller deletes; null with ENOMEM.
  UUID *generate_UUID(uint8_t version = VERSION_TIME,
                      uint8_t variant = VARIANT_RFC);

  // The lock guarding the clock state; an application may share its own
  // (deleted here only when `owns` is set). Not while others generate.
  QEL_Thread_Mutex *lock() const { return lock_; }
  void lock(QEL_Thread_Mutex *mutex, bool owns);

  // The node every UUID of this generator carries.
  const uint8_t *node() const { return state_node_; }

  // Six random bytes with the multicast bit set: the node of a host that
  // has no hardware address. 0, or -1 with errno.
  static int random_node(uint8_t node[6]);

private:
  // The system time as a timestamp.
  uint64_t now() const;
  // Both forms of the clock step, the lock held.
  void advance(uint64_t &timestamp, uint16_t &clock_sequence)
      QEL_REQUIRES(*lock_);

  Clock clock_;
  Node_Source node_source_;
  QEL_Thread_Mutex *lock_ = nullptr;
  bool owns_lock_ = true;
  bool initialised_ = false;
  uint64_t last_time_ QEL_GUARDED_BY(*lock_) = 0;
  uint64_t state_timestamp_ QEL_GUARDED_BY(*lock_) = 0;
  uint16_t clock_sequence_ QEL_GUARDED_BY(*lock_) = 0;
  uint8_t state_node_[6] = {};
};

} // namespace QEL_Utils

#endif
