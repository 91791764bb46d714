/*
 * Logs one line when a scope is entered and one when it is left, and reports failed assertions
 * through the same per-thread logger. Constructor and destructor each ask tracing_logger for a
 * logger, and do nothing without one. The on/off switch and the indent width are atomics shared by
 * all threads, while the nesting depth is kept by the logger.
 */
#include "qel/Trace.h"

#include <atomic>

#include "qel/Log_Macros.h"
#include "qel/Log_Msg.h"
#include "qel/Object_Manager.h"

namespace {

std::atomic<bool> tracing_enabled{true};
std::atomic<int> nesting_indent{3};

// The calling thread's logger when this scope may trace: tracing on for the
// process and the thread, the process past start-up, and the thread not
// already writing a trace line (which would trace itself).
QEL_Log_Msg *tracing_logger() {
  // Relaxed order is enough, since the flag guards no other data.
  if (!tracing_enabled.load(std::memory_order_relaxed) ||
      QEL_Object_Manager::starting_up())
    return nullptr;
  QEL_Log_Msg *logger = QEL_Log_Msg::instance();
  if (logger == nullptr || !logger->tracing_enabled() || logger->trace_active())
    return nullptr;
  return logger;
}

} // namespace

QEL_Trace::QEL_Trace(const char *name, int line, const char *file)
    : name_(name) {
  QEL_Log_Msg *logger = tracing_logger();
  if (logger == nullptr)
    return;
  // Until this is cleared, a traced scope entered while the line is being written gets no logger,
  // which stops the recursion.
  logger->trace_active(true);
  // "%*s" with an empty string prints that many blanks: a depth of 2 with an indent of 3 gives 6.
  const int width = logger->inc() * get_nesting_indent();
  QELIB_LOG(LM_TRACE, "%*s(%t) calling %s in file `%s' on line %d\n", width, "",
            name_, file, line);
  logger->trace_active(false);
}

QEL_Trace::~QEL_Trace() {
  QEL_Log_Msg *logger = tracing_logger();
  if (logger == nullptr)
    return;
  logger->trace_active(true);
  const int width = logger->dec() * get_nesting_indent();
  QELIB_LOG(LM_TRACE, "%*s(%t) leaving %s\n", width, "", name_);
  logger->trace_active(false);
}

bool QEL_Trace::is_tracing() {
  return tracing_enabled.load(std::memory_order_relaxed);
}

void QEL_Trace::start_tracing() {
  tracing_enabled.store(true, std::memory_order_relaxed);
}

void QEL_Trace::stop_tracing() {
  tracing_enabled.store(false, std::memory_order_relaxed);
}

void QEL_Trace::set_nesting_indent(int indent) {
  nesting_indent.store(indent, std::memory_order_relaxed);
}

int QEL_Trace::get_nesting_indent() {
  return nesting_indent.load(std::memory_order_relaxed);
}

void __qel_assert(const char *file, int line, const char *expression) {
  // Read first, before the calls below can change the error being reported.
  const int error = QEL_Log_Msg::last_error_adapter();
  QEL_Log_Msg *logger = QEL_Log_Msg::instance();
  if (logger == nullptr)
    return;
  logger->set(file, line, -1, error, logger->restart(), logger->msg_ostream(),
              logger->msg_callback());
  logger->log(LM_ERROR,
              "QEL_ASSERT: file %N, line %l assertion failed for '%s'.%a\n",
              expression, -1);
}
