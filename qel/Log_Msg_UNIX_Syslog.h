#ifndef QEL_LOG_MSG_UNIX_SYSLOG_H
#define QEL_LOG_MSG_UNIX_SYSLOG_H

#include "qel/Log_Msg_Backend.h"

// Writes records to the system log (facility user), one entry per line of
// the text.
class QEL_Log_Msg_UNIX_Syslog : public QEL_Log_Msg_Backend {
public:
  QEL_Log_Msg_UNIX_Syslog() = default;
  // Closes the system log.
  ~QEL_Log_Msg_UNIX_Syslog() override;

  // Opens the system log as `ident`, or as the logger's program name when
  // none is given, with all levels let through; 0.
  int open(const char *ident) override;
  // Both close the system log; 0.
  int reset() override;
  int close() override;
  // Writes each non-empty line of the text as one entry; 0.
  int log(QEL_Log_Record &record) override;

  // The system-log level of a priority (LOG_ERR for unknown values).
  static int convert_log_priority(unsigned long priority);
  // The system-log mask whose levels take the priorities in `mask`.
  static int convert_log_mask(unsigned long mask);
};

#endif
