#ifndef QEL_LOG_MACROS_H
#define QEL_LOG_MACROS_H

#include "qel/Log_Priority.h"

// The framework's logging idiom in one call: the caller's errno is saved and
// restored, the source position travels with the message, and the message
// goes through the framework's "QEL" category.
//
//   QELIB_LOG(LM_ERROR, "%p\n", "QEL_Thread_Mutex::QEL_Thread_Mutex");
//
// The format directives are the framework's own, not printf's ("%p" prints
// its string argument and the text of the saved errno).
// QELIB_LOG_RETURN additionally marks the operation as failed (op status -1),
// for the forms after which the caller returns -1.
int qel_lib_log(const char *file, int line, int op_status,
                QEL_Log_Priority priority, const char *format, ...);

#define QELIB_LOG(PRIORITY, ...)                                               \
  ::qel_lib_log(__FILE__, __LINE__, 0, PRIORITY, __VA_ARGS__)
#define QELIB_LOG_RETURN(PRIORITY, ...)                                        \
  ::qel_lib_log(__FILE__, __LINE__, -1, PRIORITY, __VA_ARGS__)

#endif
