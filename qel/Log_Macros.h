#ifndef QEL_LOG_MACROS_H
#define QEL_LOG_MACROS_H

#include <cerrno>

#include "qel/Log_Category.h"
#include "qel/Log_Msg.h"
#include "qel/Log_Priority.h"
#include "qel/OS_Errno.h"

// The framework's logging idiom in one statement: the caller's errno is
// saved (and left as it was), the message goes through the thread's record
// of the framework's "QEL" category, and the source position and saved
// errno travel with it.
//
//   QELIB_LOG(LM_ERROR, "%p\n", "QEL_Thread_Mutex::QEL_Thread_Mutex");
//
// The format directives are the framework's own, not printf's ("%p" prints
// its string argument and the text of the saved errno).
// QELIB_LOG_RETURN additionally marks the operation as failed (op status -1),
// for the forms after which the caller returns -1.
#define QELIB_LOG_I(OP_STATUS, PRIORITY, ...)                                  \
  do {                                                                         \
    const QEL_Errno_Guard qel_log_errno_;                                      \
    QEL_Log_Category_TSS *const qel_log_record_ =                              \
        QEL_Log_Category::qel_lib().per_thr_obj();                             \
    if (qel_log_record_ != nullptr) {                                          \
      qel_log_record_->logger()->conditional_set(                              \
          __FILE__, __LINE__, OP_STATUS, qel_log_errno_.saved());              \
      qel_log_record_->log(PRIORITY, __VA_ARGS__);                             \
    }                                                                          \
  } while (0)

#define QELIB_LOG(PRIORITY, ...) QELIB_LOG_I(0, PRIORITY, __VA_ARGS__)
#define QELIB_LOG_RETURN(PRIORITY, ...) QELIB_LOG_I(-1, PRIORITY, __VA_ARGS__)

#endif
