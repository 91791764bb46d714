#ifndef QEL_UUID_H
#define QEL_UUID_H

// A universally unique identifier in the layout of RFC 4122, optionally
// extended by the thread and the process that made it (variant 0xC0).

#include <cstdint>

namespace QEL_Utils {

class UUID {
public:
  // Room for the thread id and process id texts (a 64-bit number in
  // decimal fits with room to spare) and their NUL.
  static constexpr int ID_TEXT_SIZE = 33;
  // The length of the text form without the thread and process ids.
  static constexpr int TEXT_LENGTH = 36;

  // The nil UUID: every field zero, no thread or process id.
  static const UUID NIL_UUID;

  // The nil UUID; constant, so a static one is ready before any code runs.
  constexpr UUID() noexcept {}
  // Starts nil and reads the text form; a text that is refused (logged)
  // leaves the fields as far as they were read.
  explicit UUID(const char *text);
  UUID(const UUID &other);
  ~UUID();

  // Copies fields and ids; the kept text form survives only when it still
  // describes the copy.
  UUID &operator=(const UUID &other);

  // Equal when the 16 bytes of fields and both ids are.
  bool operator==(const UUID &other) const;
  bool operator!=(const UUID &other) const { return !(*this == other); }

  // The text form, lower-case hexadecimal: 36 characters, or, with a thread
  // or process id, both appended after dashes. Made on the first call and
  // kept by the UUID; null with ENOMEM when it cannot be allocated. The
  // first call on a UUID must not race another call on the same UUID (the
  // nil UUID, shared by everyone, never needs the memory).
  const char *to_string() const;

  uint32_t time_low() const { return time_low_; }
  void time_low(uint32_t v) { set(time_low_, v); }
  uint16_t time_mid() const { return time_mid_; }
  void time_mid(uint16_t v) { set(time_mid_, v); }
  uint16_t time_hi_and_version() const { return time_hi_and_version_; }
  void time_hi_and_version(uint16_t v) { set(time_hi_and_version_, v); }
  uint8_t clock_seq_hi_and_reserved() const {
    return clock_seq_hi_and_reserved_;
  }
  void clock_seq_hi_and_reserved(uint8_t v) {
    set(clock_seq_hi_and_reserved_, v);
  }
  uint8_t clock_seq_low() const { return clock_seq_low_; }
  void clock_seq_low(uint8_t v) { set(clock_seq_low_, v); }
  // Six bytes.
  const uint8_t *node() const { return node_; }
  void node(const uint8_t node[6]);

  // Empty texts unless set; never null.
  const char *thread_id() const { return thread_id_; }
  const char *process_id() const { return process_id_; }
  // Cut to ID_TEXT_SIZE - 1 characters; null is empty.
  void thread_id(const char *id);
  void process_id(const char *id);

private:
  template <class T> void set(T &field, T value) {
    field = value;
    drop_text();
  }
  void drop_text();
  bool same_fields(const UUID &other) const;
  void from_string_i(const char *text);
  bool read_fields(const char *text, bool extended, const char **trailer);
  void read_ids(const char *trailer);

  uint32_t time_low_ = 0;
  uint16_t time_mid_ = 0;
  uint16_t time_hi_and_version_ = 0;
  uint8_t clock_seq_hi_and_reserved_ = 0;
  uint8_t clock_seq_low_ = 0;
  uint8_t node_[6] = {};
  char thread_id_[ID_TEXT_SIZE] = {};
  char process_id_[ID_TEXT_SIZE] = {};
  // Made by the first to_string.
  mutable char *as_string_ = nullptr;
};

} // namespace QEL_Utils

#endif
