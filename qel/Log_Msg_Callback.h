#ifndef QEL_LOG_MSG_CALLBACK_H
#define QEL_LOG_MSG_CALLBACK_H

class QEL_Log_Record;

// An application's sink on one thread's logger: called with every record
// the thread emits while CALLBACK is set, before the logger takes its lock.
class QEL_Log_Msg_Callback {
public:
  virtual ~QEL_Log_Msg_Callback();
  virtual void log(QEL_Log_Record &record) = 0;
};

#endif
