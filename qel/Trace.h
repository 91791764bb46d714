#ifndef QEL_TRACE_H
#define QEL_TRACE_H

// Logs the entry and the exit of a scope at LM_TRACE, indented by the
// calling thread's nesting depth.
class QEL_Trace {
public:
  QEL_Trace(const char *name, int line = 0, const char *file = "");
  ~QEL_Trace();

  QEL_Trace(const QEL_Trace &) = delete;
  QEL_Trace &operator=(const QEL_Trace &) = delete;

  // The process-wide switch (read and written without a lock).
  static bool is_tracing();
  static void start_tracing();
  static void stop_tracing();
  // Blanks per nesting level.
  static void set_nesting_indent(int indent);
  static int get_nesting_indent();

  void dump() const {}

private:
  const char *name_;
};

// Reports a failed assertion through the calling thread's logger at
// LM_ERROR and aborts the process; with LM_ERROR masked it returns.
void __qel_assert(const char *file, int line, const char *expression);

#endif
