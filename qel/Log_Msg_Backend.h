#ifndef QEL_LOG_MSG_BACKEND_H
#define QEL_LOG_MSG_BACKEND_H

class QEL_Log_Record;

// Where the logger sends records besides its text sinks: a logging server,
// the system log, or a back end of the application's own.
class QEL_Log_Msg_Backend {
public:
  virtual ~QEL_Log_Msg_Backend();
  virtual int open(const char *logger_key) = 0;
  virtual int reset() = 0;
  virtual int close() = 0;
  // Bytes written, or -1.
  virtual int log(QEL_Log_Record &record) = 0;
};

#endif
