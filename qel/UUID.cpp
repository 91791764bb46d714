/*
 * Holds a UUID as separate number fields plus two optional id texts, and converts it to and from
 * text. The text constructor works in stages: from_string_i checks length, variant and version,
 * read_fields converts the numbers, and read_ids splits off the thread and process ids. In the
 * other direction, to_string builds the text once and keeps it in as_string_. Code that changes a
 * field must therefore call drop_text, or the kept text would describe the old value.
 */
#include "qel/UUID.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "qel/Log_Macros.h"

namespace QEL_Utils {

namespace {

const char NIL_TEXT[] = "00000000-0000-0000-0000-000000000000";

// Copies `length` characters and a NUL; false when they do not fit.
bool copy_id(char (&to)[UUID::ID_TEXT_SIZE], const char *from, size_t length) {
  // Equality is refused too, because the NUL needs a place: 32 characters fit in the 33 bytes, 33
  // do not. On refusal the target is left as it was.
  if (length >= sizeof to)
    return false;
  std::memcpy(to, from, length);
  to[length] = '\0';
  return true;
}

// Cut to fit; null is empty.
void set_id(char (&to)[UUID::ID_TEXT_SIZE], const char *id) {
  if (id == nullptr)
    id = "";
  // The length is capped at 32 here, so copy_id cannot refuse it and its result needs no check.
  copy_id(to, id, strnlen(id, sizeof to - 1));
}

} // namespace

// The member initialisers have already made this the nil UUID, which is what a text refused before
// its numbers are stored leaves behind.
UUID::UUID(const char *text) {
  from_string_i(text);
}

// The kept text is not copied: each UUID deletes its own, and a shared pointer would be deleted
// twice. The copy makes its text when first asked.
UUID::UUID(const UUID &other)
    : time_low_(other.time_low_), time_mid_(other.time_mid_),
      time_hi_and_version_(other.time_hi_and_version_),
      clock_seq_hi_and_reserved_(other.clock_seq_hi_and_reserved_),
      clock_seq_low_(other.clock_seq_low_) {
  std::memcpy(node_, other.node_, sizeof node_);
  std::memcpy(thread_id_, other.thread_id_, sizeof thread_id_);
  std::memcpy(process_id_, other.process_id_, sizeof process_id_);
}

UUID::~UUID() {
  delete[] as_string_;
}

UUID &UUID::operator=(const UUID &other) {
  if (this == &other)
    return *this;
  // A kept text form of different contents would describe the old value.
  if (*this != other)
    drop_text();
  // The comparison above has to come before these assignments, as afterwards the two would no
  // longer differ.
  time_low_ = other.time_low_;
  time_mid_ = other.time_mid_;
  time_hi_and_version_ = other.time_hi_and_version_;
  clock_seq_hi_and_reserved_ = other.clock_seq_hi_and_reserved_;
  clock_seq_low_ = other.clock_seq_low_;
  std::memcpy(node_, other.node_, sizeof node_);
  std::memcpy(thread_id_, other.thread_id_, sizeof thread_id_);
  std::memcpy(process_id_, other.process_id_, sizeof process_id_);
  return *this;
}

bool UUID::operator==(const UUID &other) const {
  // The ids are compared as strings, so bytes left behind the NUL by an earlier, longer id make no
  // difference.
  return same_fields(other) && std::strcmp(thread_id_, other.thread_id_) == 0 &&
         std::strcmp(process_id_, other.process_id_) == 0;
}

bool UUID::same_fields(const UUID &other) const {
  return time_low_ == other.time_low_ && time_mid_ == other.time_mid_ &&
         time_hi_and_version_ == other.time_hi_and_version_ &&
         clock_seq_hi_and_reserved_ == other.clock_seq_hi_and_reserved_ &&
         clock_seq_low_ == other.clock_seq_low_ &&
         std::memcmp(node_, other.node_, sizeof node_) == 0;
}

const char *UUID::to_string() const {
  if (as_string_ != nullptr)
    return as_string_;
  // The nil text is a constant: the shared nil UUID never writes itself.
  if (*this == UUID())
    return NIL_TEXT;

  const bool ids = thread_id_[0] != '\0' || process_id_[0] != '\0';
  // With ids "12" and "345" this is 36 + 1 + 2 + 2 + 3 = 44 bytes: the fields, the NUL, two dashes
  // and the ids.
  const size_t size =
      TEXT_LENGTH + 1 +
      (ids ? 2 + std::strlen(thread_id_) + std::strlen(process_id_) : 0);
  char *text = new (std::nothrow) char[size];
  if (text == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // The zero-padded widths always add up to 36 characters, so n is the offset at which the ids are
  // appended.
  const int n = std::snprintf(
      text, size, "%8.8x-%4.4x-%4.4x-%2.2x%2.2x-%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x",
      time_low_, time_mid_, time_hi_and_version_, clock_seq_hi_and_reserved_,
      clock_seq_low_, node_[0], node_[1], node_[2], node_[3], node_[4],
      node_[5]);
  // Both dashes are written even when one id is empty: a lone process id "7" gives "--7" after the
  // fields.
  if (ids)
    std::snprintf(text + n, size - n, "-%s-%s", thread_id_, process_id_);
  as_string_ = text;
  return as_string_;
}

void UUID::node(const uint8_t node[6]) {
  if (node == nullptr)
    std::memset(node_, 0, sizeof node_);
  else
    std::memcpy(node_, node, sizeof node_);
  drop_text();
}

void UUID::thread_id(const char *id) {
  set_id(thread_id_, id);
  drop_text();
}

void UUID::process_id(const char *id) {
  set_id(process_id_, id);
  drop_text();
}

// A pointer that to_string returned earlier is dead after this. Deleting null does nothing, so it
// may be called when no text was made.
void UUID::drop_text() {
  delete[] as_string_;
  as_string_ = nullptr;
}

void UUID::from_string_i(const char *text) {
  // Null counts as length 0 and is refused by the same test as a short text.
  const size_t length = text == nullptr ? 0 : std::strlen(text);
  if (length < TEXT_LENGTH) {
    QELIB_LOG(LM_ERROR, "%N QEL_UUID::from_string_i - IllegalArgument "
                        "(incorrect string length)\n");
    return;
  }
  // Already nil: this is only reached from the text constructor.
  if (std::strcmp(text, NIL_TEXT) == 0)
    return;

  const bool extended = length > TEXT_LENGTH;
  const char *trailer = nullptr;
  if (!read_fields(text, extended, &trailer))
    return;

  // From here on the numbers are already stored, so these refusals only log and return; they do
  // not bring back the nil value.
  if ((clock_seq_hi_and_reserved_ & 0x80) == 0) {
    QELIB_LOG(LM_DEBUG, "QEL_UUID::from_string_i - IllegalArgument "
                        "(unsupported variant)\n");
    return;
  }
  // The version is the top four bits: 0x4ABC gives 4.
  const int version = time_hi_and_version_ >> 12;
  if (version != 1 && version != 3 && version != 4) {
    QELIB_LOG(LM_DEBUG, "QEL_UUID::from_string_i - IllegalArgument "
                        "(unsupported version)\n");
    return;
  }
  // Only a variant byte with both top bits set carries ids. 0xA1 masks to 0x80 and is finished
  // here, with text after the fields ignored; 0xC5 goes on to need them.
  if ((clock_seq_hi_and_reserved_ & 0xC0) != 0xC0)
    return;
  if (!extended) {
    QELIB_LOG(LM_DEBUG, "QEL_UUID::from_string_i - IllegalArgument "
                        "(Missing Thread and Process Id)\n");
    return;
  }
  read_ids(trailer);
}

// Reads the eleven numbers and, for an extended text, finds the word after
// them; stores the numbers only when everything converted.
bool UUID::read_fields(const char *text, bool extended, const char **trailer) {
  unsigned v[11];
  int end = -1;
  // %n is not counted in the result, so 11 means that every number converted and that end was set
  // as well. The field widths keep each value within the type it is later cast to.
  const int n = std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%n",
                            &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                            &v[7], &v[8], &v[9], &v[10], &end);
  bool ok = n == 11;
  if (ok && extended) {
    // In "...-12-345" the dash after the fields is skipped and the trailer starts at "12-345".
    // Without extended the trailer stays null, and from_string_i returns before using it.
    const char *p = text + end;
    ok = *p == '-';
    if (ok) {
      ++p;
      while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
      ok = *p != '\0';
      *trailer = p;
    }
  }
  if (!ok) {
    if (extended)
      QELIB_LOG(LM_DEBUG, "QEL_UUID::from_string_i - IllegalArgument "
                          "(invalid string representation)\n");
    else
      QELIB_LOG(LM_DEBUG, "UUID::from_string_i - IllegalArgument "
                          "(invalid string representation)\n");
    return false;
  }

  time_low_ = static_cast<uint32_t>(v[0]);
  time_mid_ = static_cast<uint16_t>(v[1]);
  time_hi_and_version_ = static_cast<uint16_t>(v[2]);
  clock_seq_hi_and_reserved_ = static_cast<uint8_t>(v[3]);
  clock_seq_low_ = static_cast<uint8_t>(v[4]);
  for (int i = 0; i < 6; ++i)
    node_[i] = static_cast<uint8_t>(v[5 + i]);
  drop_text();
  return true;
}

// The word after the fields is "<thread id>-<process id>".
void UUID::read_ids(const char *trailer) {
  size_t length = 0;
  while (trailer[length] != '\0' &&
         !std::isspace(static_cast<unsigned char>(trailer[length])))
    ++length;
  // The first dash is the divider, so a process id may contain dashes but a thread id may not.
  // "12-345" has length 6 and a thread part of 2, leaving 6 - 2 - 1 = 3 for the process id.
  const char *dash =
      static_cast<const char *>(std::memchr(trailer, '-', length));
  const size_t thread_length = dash == nullptr ? 0 : dash - trailer;
  if (dash == nullptr || !copy_id(thread_id_, trailer, thread_length) ||
      !copy_id(process_id_, dash + 1, length - thread_length - 1)) {
    // Both are cleared because the thread id may already have been copied when the process id
    // turns out not to fit.
    thread_id_[0] = process_id_[0] = '\0';
    QELIB_LOG(LM_DEBUG, "QEL_UUID::from_string_i - IllegalArgument "
                        "(Thread and Process Id format incorrect)\n");
  }
}

} // namespace QEL_Utils
