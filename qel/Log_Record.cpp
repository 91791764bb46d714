/*
 * Keeps one log message with its metadata and turns it into printed text, or into the encoded form
 * and back. Printing runs in one direction: the masks are checked, the record is formatted into a
 * temporary heap buffer, and that buffer goes to the stream in one piece. Text enters through the
 * msg_data setter, which keeps the stored copy, its capacity and the rounded length in step; the
 * decoder uses the same setters. The priority-name table is shared by the whole process, so a
 * renamed entry shows up in records formatted afterwards.
 */
#include "qel/Log_Record.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>

#include "qel/InputCDR.h"
#include "qel/Log_Category.h"
#include "qel/Log_Msg.h"
#include "qel/OS_NS_stdio.h"
#include "qel/OutputCDR.h"
#include "qel/QEL.h"

namespace {

// One entry per bit of a 32-bit priority; the unnamed ones show their value
// in octal. Writable: applications may rename entries.
const char *priority_names[32] = {
    "LM_SHUTDOWN",
    "LM_TRACE",
    "LM_DEBUG",
    "LM_INFO",
    "LM_NOTICE",
    "LM_WARNING",
    "LM_STARTUP",
    "LM_ERROR",
    "LM_CRITICAL",
    "LM_ALERT",
    "LM_EMERGENCY",
    "LM_UNK(04000)",
    "LM_UNK(010000)",
    "LM_UNK(020000)",
    "LM_UNK(040000)",
    "LM_UNK(0100000)",
    "LM_UNK(0200000)",
    "LM_UNK(0400000)",
    "LM_UNK(01000000)",
    "LM_UNK(02000000)",
    "LM_UNK(04000000)",
    "LM_UNK(010000000)",
    "LM_UNK(020000000)",
    "LM_UNK(040000000)",
    "LM_UNK(0100000000)",
    "LM_UNK(0200000000)",
    "LM_UNK(0400000000)",
    "LM_UNK(01000000000)",
    "LM_UNK(02000000000)",
    "LM_UNK(04000000000)",
    "LM_UNK(010000000000)",
    "LM_UNK(020000000000)",
};

constexpr size_t priority_name_count =
    sizeof priority_names / sizeof priority_names[0];

// Position of the highest set bit; 0 for 0 and 1.
unsigned long highest_bit(unsigned long value) {
  // Counts the shifts until nothing is left: LM_ERROR is 0200 (128), which takes seven shifts, so
  // its index is 7. With several bits set the highest decides, so LM_ERROR | LM_DEBUG also gives
  // 7.
  unsigned long index = 0;
  while (value >>= 1)
    ++index;
  return index;
}

// Names of types beyond the table print as an empty text rather than
// handing a null pointer to a "%s".
const char *printable_name(unsigned long type) {
  // The enum's underlying type is unsigned long, so the cast keeps all bits of `type`. Where that
  // type has 64 bits, bit 32 and above fall outside the table and the lookup returns null.
  const char *name =
      QEL_Log_Record::priority_name(static_cast<QEL_Log_Priority>(type));
  return name != nullptr ? name : "";
}

} // namespace

QEL_Log_Record::QEL_Log_Record() {
  // On failure the pointer stays null and the capacity 0. Since a text needs at least one byte for
  // its NUL, the next msg_data(text) then exceeds the capacity and tries to allocate again.
  msg_data_ = new (std::nothrow) char[MAXLOGMSGLEN + 1];
  if (msg_data_ == nullptr) {
    errno = ENOMEM;
    return;
  }
  msg_data_size_ = MAXLOGMSGLEN + 1;
  msg_data_[0] = '\0';
}

QEL_Log_Record::QEL_Log_Record(QEL_Log_Priority priority, time_t seconds,
                               long pid)
    : QEL_Log_Record() {
  // The delegated constructor has already run, so these fields are set even when the text buffer
  // could not be allocated. Microseconds stay 0 here.
  type_ = priority;
  secs_ = seconds;
  pid_ = pid;
}

QEL_Log_Record::QEL_Log_Record(QEL_Log_Priority priority,
                               const QEL_Time_Value &time, long pid)
    : QEL_Log_Record() {
  type_ = priority;
  secs_ = time.sec();
  usecs_ = time.usec();
  pid_ = pid;
}

QEL_Log_Record::~QEL_Log_Record() {
  delete[] msg_data_;
}

int QEL_Log_Record::msg_data(const char *text) {
  if (text == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The size counts the NUL, so the copy below also terminates the text.
  const size_t size = std::strlen(text) + 1;
  if (size > msg_data_size_) {
    // The new array is obtained before the old one is released, so a failed allocation leaves
    // text, capacity and length as they were. The array only grows; a shorter text later reuses
    // it.
    char *bigger = new (std::nothrow) char[size];
    if (bigger == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    delete[] msg_data_;
    msg_data_ = bigger;
    msg_data_size_ = size;
  }
  std::memcpy(msg_data_, text, size);
  // Must follow the copy, because the length is computed from the stored text.
  round_up();
  return 0;
}

const char *QEL_Log_Record::msg_data() const {
  return msg_data_ != nullptr ? msg_data_ : "";
}

size_t QEL_Log_Record::msg_data_len() const {
  return std::strlen(msg_data()) + 1;
}

void QEL_Log_Record::round_up() {
  // The fixed fields count as 32 bytes whatever the platform.
  const size_t len = 32 + msg_data_len();
  // Adding 7 and clearing the low three bits rounds up to a multiple of 8. For "abc" the sum is 32
  // + 4 = 36, then 43, then 40; a sum that is already a multiple of 8 stays unchanged.
  length_ = static_cast<uint32_t>((len + 7) & ~static_cast<size_t>(7));
}

// Not the counterpart of the setter below: after priority(0200) this gives the index 7, while
// type() gives back 0200.
unsigned long QEL_Log_Record::priority() const {
  return highest_bit(type_);
}

void QEL_Log_Record::priority(unsigned long type) {
  type_ = type;
}

const char *QEL_Log_Record::priority_name(QEL_Log_Priority priority) {
  // A priority of 0 has no bit set but still maps to index 0, so it gets the first entry's name.
  const unsigned long index = highest_bit(priority);
  if (index >= priority_name_count) {
    errno = EINVAL;
    return nullptr;
  }
  return priority_names[index];
}

const char *QEL_Log_Record::priority_name(QEL_Log_Priority priority,
                                          const char *name) {
  const unsigned long index = highest_bit(priority);
  if (index >= priority_name_count) {
    errno = EINVAL;
    return nullptr;
  }
  const char *old = priority_names[index];
  // The table keeps the pointer, not a copy. A null name is stored as such, and format_msg then
  // prints an empty priority.
  priority_names[index] = name;
  return old;
}

QEL_Time_Value QEL_Log_Record::time_stamp() const {
  return QEL_Time_Value(static_cast<int32_t>(secs_),
                        static_cast<int32_t>(usecs_));
}

void QEL_Log_Record::time_stamp(const QEL_Time_Value &time) {
  secs_ = time.sec();
  usecs_ = time.usec();
}

int QEL_Log_Record::format_msg(const char *host_name,
                               unsigned long verbose_flag, char *buffer,
                               size_t size) const {
  if (buffer == nullptr || size == 0) {
    errno = EINVAL;
    return -1;
  }
  // VERBOSE wins when both flags are set. With neither, no time stamp is made, so the plain layout
  // cannot fail on the time.
  const bool verbose = (verbose_flag & QEL_Log_Msg::VERBOSE) != 0;
  const bool lite = (verbose_flag & QEL_Log_Msg::VERBOSE_LITE) != 0;
  // Year to milliseconds: the stamp cut after 23 characters.
  char stamp[27];
  if (verbose || lite) {
    if (QEL::timestamp(time_stamp(), stamp, sizeof stamp) == nullptr)
      return -1;
    stamp[23] = '\0';
  }

  if (verbose)
    QEL_OS::snprintf(buffer, size, "%s@%s@%u@%s@%s", stamp,
                     host_name != nullptr ? host_name : "<local_host>",
                     static_cast<unsigned>(pid_), printable_name(type_),
                     msg_data());
  else if (lite)
    QEL_OS::snprintf(buffer, size, "%s@%s@%s", stamp, printable_name(type_),
                     msg_data());
  else
    QEL_OS::snprintf(buffer, size, "%s", msg_data());
  // Terminated even when the C library fails.
  buffer[size - 1] = '\0';
  // A record too long for the buffer is cut to size - 1 characters and still counts as success.
  return 0;
}

namespace {

// The gates a text sink applies again: the category's (when the record came
// through one), then the logger's.
bool passes_masks(const QEL_Log_Record &record) {
  // Within each gate one matching bit in either of two masks is enough, but a record with a
  // category must pass both gates. A type of 0 matches no mask.
  const unsigned long type = record.type();
  QEL_Log_Category_TSS *per_thread = record.category();
  if (per_thread != nullptr) {
    QEL_Log_Category *category = per_thread->category();
    const unsigned long category_mask =
        category != nullptr ? category->priority_mask() : 0;
    // Without a category its mask counts as 0, so the per-thread mask alone decides.
    if ((type & (category_mask | per_thread->priority_mask())) == 0)
      return false;
  }
  // When the thread's logger cannot be made its masks cannot be read: the
  // record goes out rather than being lost.
  const QEL_Log_Msg *logger = QEL_Log_Msg::instance();
  if (logger == nullptr)
    return true;
  return (type & (logger->priority_mask(QEL_Log_Msg::PER_THREAD) |
                  logger->priority_mask(QEL_Log_Msg::PER_PROCESS))) != 0;
}

} // namespace

std::unique_ptr<char[]>
QEL_Log_Record::printed(const char *host_name,
                        unsigned long verbose_flag) const {
  std::unique_ptr<char[]> text(new (std::nothrow) char[MAXVERBOSELOGMSGLEN]);
  if (!text) {
    errno = ENOMEM;
    return nullptr;
  }
  if (format_msg(host_name, verbose_flag, text.get(), MAXVERBOSELOGMSGLEN) ==
      -1)
    return nullptr;
  return text;
}

int QEL_Log_Record::print(const char *host_name, unsigned long verbose_flag,
                          FILE *stream) const {
  if (stream == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // A filtered record returns 0, just as a printed one does, so callers cannot tell the two apart.
  if (!passes_masks(*this))
    return 0;
  std::unique_ptr<char[]> text = printed(host_name, verbose_flag);
  if (!text)
    return -1;
  // The text is passed as an argument, not as the format, so a "%" in a message is printed
  // literally. The count is compared with the text's length to catch a short write.
  const int written = std::fprintf(stream, "%s", text.get());
  if (written < 0 || static_cast<size_t>(written) != std::strlen(text.get()))
    return -1;
  std::fflush(stream);
  return 0;
}

int QEL_Log_Record::print(const char *host_name, unsigned long verbose_flag,
                          std::ostream &stream) const {
  if (!passes_masks(*this))
    return 0;
  std::unique_ptr<char[]> text = printed(host_name, verbose_flag);
  if (!text)
    return -1;
  stream << text.get();
  stream.flush();
  // Stream state persists, so an error left from earlier output also gives -1 here.
  return stream.good() ? 0 : -1;
}

// ------------------------------------------------------------ encoded form

bool operator<<(QEL_OutputCDR &cdr, const QEL_Log_Record &record) {
  const QEL_Time_Value when = record.time_stamp();
  const size_t length = record.msg_data_len();
  // The length travels as 32 bits. Checking it before the first write means a text that is too
  // long leaves the stream untouched.
  if (length > UINT32_MAX) {
    errno = EOVERFLOW;
    return false;
  }
  const auto n = static_cast<QEL_CDR::ULong>(length);
  // The reader takes the fields in this same order and with these widths; a change here needs the
  // same change in operator>>.
  if (!cdr.write_ulong(static_cast<QEL_CDR::ULong>(record.type())) ||
      !cdr.write_ulong(static_cast<QEL_CDR::ULong>(record.pid())) ||
      !cdr.write_longlong(static_cast<QEL_CDR::LongLong>(when.sec())) ||
      !cdr.write_ulong(static_cast<QEL_CDR::ULong>(when.usec())) ||
      !cdr.write_ulong(n))
    return false;
  // The text and its NUL; a record without text sends one NUL.
  const char *text = record.msg_data() != nullptr ? record.msg_data() : "";
  const bool written =
      cdr.char_translator() != nullptr
          ? cdr.write_char_array(text, n)
          : cdr.write_octet_array(
                reinterpret_cast<const QEL_CDR::Octet *>(text), n);
  return written && cdr.good_bit();
}

bool operator>>(QEL_InputCDR &cdr, QEL_Log_Record &record) {
  QEL_CDR::ULong type = 0, pid = 0, usecs = 0, length = 0;
  QEL_CDR::LongLong seconds = 0;
  if (!cdr.read_ulong(type) || !cdr.read_ulong(pid) ||
      !cdr.read_longlong(seconds) || !cdr.read_ulong(usecs) ||
      !cdr.read_ulong(length))
    return cdr.good_bit();

  // The record is first changed here, once the whole header has been read. If the text fails
  // later, the new type, process id and time remain beside the old text.
  record.type(type);
  record.pid(static_cast<long>(pid));
  // Seconds keep their low 32 bits, as a 32-bit sender's did.
  const long secs = seconds > INT32_MAX
                        ? INT32_MAX
                        : static_cast<long>(static_cast<int32_t>(seconds));
  record.time_stamp(QEL_Time_Value(secs, static_cast<long>(usecs)));

  // The length comes off the wire: checked against what is there before
  // anything is allocated for it.
  if (length > cdr.length())
    return cdr.skip_bytes(length); // fails, clearing the good bit
  // One byte more than the sender announced, so the text can be terminated even if the received
  // bytes hold no NUL.
  std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
  if (!text) {
    errno = ENOMEM;
    return false;
  }
  const bool read =
      cdr.char_translator() != nullptr
          ? cdr.read_char_array(text.get(), length)
          : cdr.read_octet_array(reinterpret_cast<QEL_CDR::Octet *>(text.get()),
                                 length);
  if (!read)
    return cdr.good_bit();
  // For "abcd" the announced length is 5 and this writes a second NUL at index 5. msg_data
  // measures with strlen, so a NUL inside the received bytes ends the stored text there.
  text[length] = '\0';
  record.msg_data(text.get());
  return cdr.good_bit();
}
