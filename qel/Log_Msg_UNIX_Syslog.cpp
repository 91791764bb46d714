/*
 * Writes log records to the system log, line by line. open() sets the identity for the whole
 * process, and log() copies a record's text, splits it at newlines and sends each piece at the
 * level convert_log_priority() gives. With VERBOSE or VERBOSE_LITE set, each entry also carries a
 * time and the priority's name.
 */
#include "qel/Log_Msg_UNIX_Syslog.h"

#include <algorithm>
#include <cstring>
#include <syslog.h>

#include "qel/Log_Msg.h"
#include "qel/Log_Record.h"
#include "qel/QEL.h"

namespace {

// openlog keeps the pointer it is given, and the logger frees its program
// name at process end: the identity lives here, for as long as the process.
char syslog_ident[4097];

} // namespace

QEL_Log_Msg_UNIX_Syslog::~QEL_Log_Msg_UNIX_Syslog() {
  ::closelog();
}

int QEL_Log_Msg_UNIX_Syslog::open(const char *ident) {
  // The program name may be null too; openlog then gets a null identity.
  if (ident == nullptr)
    ident = QEL_Log_Msg::program_name();
  const char *kept = nullptr;
  if (ident != nullptr) {
    std::strncpy(syslog_ident, ident, sizeof syslog_ident - 1);
    // strncpy adds no NUL when it cuts a name of 4096 bytes or more.
    syslog_ident[sizeof syslog_ident - 1] = '\0';
    kept = syslog_ident;
  }
  ::openlog(kept, LOG_CONS | LOG_PID, LOG_USER);
  ::setlogmask(LOG_UPTO(LOG_DEBUG));
  return 0;
}

int QEL_Log_Msg_UNIX_Syslog::reset() {
  return close();
}

int QEL_Log_Msg_UNIX_Syslog::close() {
  ::closelog();
  return 0;
}

int QEL_Log_Msg_UNIX_Syslog::log(QEL_Log_Record &record) {
  const int level = convert_log_priority(record.type());
  const unsigned long flags = QEL_Log_Msg::flags();
  const bool verbose =
      (flags & (QEL_Log_Msg::VERBOSE | QEL_Log_Msg::VERBOSE_LITE)) != 0;

  // Longer texts are cut to the buffer.
  char text[QEL_Log_Record::MAXVERBOSELOGMSGLEN];
  // Leaves off the last byte, so msg_data_len() must be at least 1; the NUL is added below.
  const size_t length = std::min(record.msg_data_len() - 1, sizeof text - 1);
  // strtok_r overwrites the newlines, so it works on this copy and the record stays intact for
  // other sinks.
  std::memcpy(text, record.msg_data(), length);
  text[length] = '\0';

  char stamp_buffer[27];
  const char *stamp = "";
  const char *name = "";
  if (verbose) {
    // The entries carry the time they are written, not the record's.
    stamp = QEL::timestamp(stamp_buffer, sizeof stamp_buffer) != nullptr
                ? stamp_buffer
                : "<time error>";
    name = QEL_Log_Record::priority_name(
        static_cast<QEL_Log_Priority>(record.type()));
    if (name == nullptr)
      name = "";
  }

  char *save = nullptr;
  // strtok_r passes over empty pieces between newlines.
  for (char *line = ::strtok_r(text, "\n", &save); line != nullptr;
       line = ::strtok_r(nullptr, "\n", &save)) {
    // The line is passed as an argument, not as the format, so a "%" in it is printed as it is.
    if (verbose)
      ::syslog(level, "%s: %s: %s", stamp, name, line);
    else
      ::syslog(level, "%s", line);
  }
  return 0;
}

// Several priorities share a level; LM_ERROR has no case of its own and reaches LOG_ERR through
// the default.
int QEL_Log_Msg_UNIX_Syslog::convert_log_priority(unsigned long priority) {
  switch (priority) {
  case LM_SHUTDOWN:
  case LM_INFO:
  case LM_STARTUP:
    return LOG_INFO;
  case LM_TRACE:
  case LM_DEBUG:
    return LOG_DEBUG;
  case LM_NOTICE:
    return LOG_NOTICE;
  case LM_WARNING:
    return LOG_WARNING;
  case LM_CRITICAL:
    return LOG_CRIT;
  case LM_ALERT:
    return LOG_ALERT;
  case LM_EMERGENCY:
    return LOG_EMERG;
  default:
    return LOG_ERR;
  }
}

int QEL_Log_Msg_UNIX_Syslog::convert_log_mask(unsigned long mask) {
  int syslog_mask = 0;
  // Each priority is one bit, so the shift visits them in turn. LM_TRACE and LM_DEBUG together
  // give the single bit LOG_MASK(LOG_DEBUG), 128.
  for (unsigned long priority = LM_SHUTDOWN; priority <= LM_MAX; priority <<= 1)
    if ((mask & priority) != 0)
      syslog_mask |= LOG_MASK(convert_log_priority(priority));
  return syslog_mask;
}
