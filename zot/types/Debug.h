#ifndef ZOT_DEBUG_H
#define ZOT_DEBUG_H

// The broker's log category ("ZOT"), its logging idiom and its debug level.
//
//   ZOTLIB_LOG(LM_ERROR, "(%P|%t) %p\n", "what failed");
//
// As with QELIB_LOG, the caller's errno is saved for "%p" and left as it
// was, and the source position travels with the message.

#include "qel/Log_Category.h"
#include "qel/Log_Msg.h"
#include "qel/Log_Priority.h"

// The category every broker message goes through. Never destroyed, so that
// code running during process exit can still log.
QEL_Log_Category &ZOT_log_category();

// How talkative the broker is: 0 says only what is wrong, higher levels add
// detail.
extern unsigned int ZOT_debug_level;

#define ZOTLIB_LOG(PRIORITY, ...)                                              \
  do {                                                                         \
    const int zot_log_errno_ = QEL_Log_Msg::last_error_adapter();              \
    QEL_Log_Category_TSS *const zot_log_record_ =                              \
        ZOT_log_category().per_thr_obj();                                      \
    if (zot_log_record_ != nullptr) {                                          \
      zot_log_record_->logger()->conditional_set(__FILE__, __LINE__, 0,        \
                                                 zot_log_errno_);              \
      zot_log_record_->log(PRIORITY, __VA_ARGS__);                             \
    }                                                                          \
    errno = zot_log_errno_;                                                    \
  } while (0)

// A debug-level record, written only when ZOT_debug_level is above LEVEL:
//
//   ZOTLIB_TRACE(3, LM_DEBUG, "ZOT (%P|%t) - Transport[%d]::close\n", id);
//
// The level test stays inline (a load and a compare) and the arguments are
// evaluated only when the record is written, so a quiet broker pays nearly
// nothing for its traces.
#define ZOTLIB_TRACE(LEVEL, PRIORITY, ...)                                     \
  do {                                                                         \
    if (ZOT_debug_level > (LEVEL))                                             \
      ZOTLIB_LOG(PRIORITY, __VA_ARGS__);                                       \
  } while (0)

#endif // ZOT_DEBUG_H
