#ifndef QEL_LOG_RECORD_H
#define QEL_LOG_RECORD_H

// One formatted log message with its priority, time stamp and process id:
// what the logger hands to every sink.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iosfwd>
#include <memory>

#include "qel/Log_Priority.h"
#include "qel/Time_Value.h"

class QEL_Log_Category_TSS;
class QEL_InputCDR;
class QEL_OutputCDR;

class QEL_Log_Record {
public:
  // Texts up to this many characters fit without growing.
  enum { MAXLOGMSGLEN = 4096 };
  // A printed record is formatted into a buffer of this many bytes.
  enum { MAXVERBOSELOGMSGLEN = 4225 };

  // Every constructor allocates room for MAXLOGMSGLEN characters and the
  // NUL (ENOMEM leaves the record without text).
  QEL_Log_Record();
  QEL_Log_Record(QEL_Log_Priority priority, time_t seconds, long pid);
  QEL_Log_Record(QEL_Log_Priority priority, const QEL_Time_Value &time,
                 long pid);
  ~QEL_Log_Record();

  QEL_Log_Record(const QEL_Log_Record &) = delete;
  QEL_Log_Record &operator=(const QEL_Log_Record &) = delete;

  // Stores a copy of `text`, growing the array when needed; 0, or -1 with
  // ENOMEM (the previous text stays).
  int msg_data(const char *text);
  const char *msg_data() const;
  // The text's length with its NUL.
  size_t msg_data_len() const;

  // Index of the type's highest set bit in the priority-name table.
  unsigned long priority() const;
  void priority(unsigned long type);
  unsigned long type() const { return type_; }
  void type(unsigned long type) { type_ = type; }

  // The name table: "LM_SHUTDOWN" ... "LM_EMERGENCY", then "LM_UNK(<octal>)".
  static const char *priority_name(QEL_Log_Priority priority);
  // Replaces an entry (the caller keeps `name` alive); returns the old one.
  static const char *priority_name(QEL_Log_Priority priority, const char *name);

  QEL_Time_Value time_stamp() const;
  void time_stamp(const QEL_Time_Value &time);
  long pid() const { return pid_; }
  void pid(long pid) { pid_ = pid; }
  // 32 + text + NUL, rounded up to a multiple of 8.
  uint32_t length() const { return length_; }
  void length(uint32_t length) { length_ = length; }
  QEL_Log_Category_TSS *category() const { return category_; }
  void category(QEL_Log_Category_TSS *category) { category_ = category; }

  // The plain, long (VERBOSE) or short (VERBOSE_LITE) layout, bounded by
  // `size` and terminated; -1 when the time cannot be formatted.
  int format_msg(const char *host_name, unsigned long verbose_flag,
                 char *buffer, size_t size) const;
  // Prints the record when the masks let it through; 0 or -1.
  int print(const char *host_name, unsigned long verbose_flag,
            FILE *stream = stderr) const;
  int print(const char *host_name, unsigned long verbose_flag,
            std::ostream &stream) const;

  void dump() const {}

private:
  void round_up();
  // The record formatted into a new print buffer; null on failure.
  std::unique_ptr<char[]> printed(const char *host_name,
                                  unsigned long verbose_flag) const;

  uint32_t length_ = 0;
  unsigned long type_ = 0;
  time_t secs_ = 0;
  long usecs_ = 0;
  long pid_ = 0;
  char *msg_data_ = nullptr;
  size_t msg_data_size_ = 0;
  QEL_Log_Category_TSS *category_ = nullptr;
};

// The encoded form sent to a logging server: type, process id, seconds (64
// bits), microseconds, text length with its NUL, then the text (through the
// stream's character translator when it has one). Both give the stream's
// good bit.
[[nodiscard]] bool operator<<(QEL_OutputCDR &cdr, const QEL_Log_Record &record);
// A length beyond what the stream holds clears its good bit and leaves the
// record's text as it was; seconds above 2147483647 are taken as that.
[[nodiscard]] bool operator>>(QEL_InputCDR &cdr, QEL_Log_Record &record);

#endif
