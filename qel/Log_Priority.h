#ifndef QEL_LOG_PRIORITY_H
#define QEL_LOG_PRIORITY_H

// Log priorities are single bits, so a mask can hold any set of them.
enum QEL_Log_Priority : unsigned long {
  LM_SHUTDOWN = 01,
  LM_TRACE = 02,
  LM_DEBUG = 04,
  LM_INFO = 010,
  LM_NOTICE = 020,
  LM_WARNING = 040,
  LM_STARTUP = 0100,
  LM_ERROR = 0200,
  LM_CRITICAL = 0400,
  LM_ALERT = 01000,
  LM_EMERGENCY = 02000,
  LM_MAX = LM_EMERGENCY,
  LM_ENSURE_32_BITS = 0x7FFFFFFF
};

#endif
