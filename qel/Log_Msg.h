#ifndef QEL_LOG_MSG_H
#define QEL_LOG_MSG_H

// The framework's logger. Every thread has its own QEL_Log_Msg (message
// buffer, source position, saved errno, thread mask, output stream,
// callback, trace depth); the output flags, the process mask, the program
// name and the back ends are shared by all of them under one recursive lock.
//
// A log call leaves errno as it found it. Masked priorities are rejected
// before anything is formatted, timed or allocated.

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <iosfwd>

#include "qel/Atomic_Op.h"
#include "qel/Log_Msg_Manager.h"
#include "qel/Log_Priority.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Signal.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

class QEL_Log_Category_TSS;
class QEL_Log_Msg_Backend;
class QEL_Log_Msg_Callback;
class QEL_Log_Record;
class QEL_OS_Thread_Descriptor;
struct QEL_OS_Log_Msg_Attributes;

class QEL_Log_Msg {
public:
  // Output flags (process-wide; may be combined).
  enum {
    STDERR = 1,
    LOGGER = 2,
    OSTREAM = 4,
    CALLBACK = 8,
    VERBOSE = 16,
    VERBOSE_LITE = 32,
    SILENT = 64,
    SYSLOG = 128,
    BACKEND = 256
  };

  enum MASK_TYPE { PER_PROCESS = 0, PER_THREAD = 1 };

  // The message buffer and the file name hold this many characters plus the
  // terminator.
  enum { MAXLOGMSGLEN = 4096, MAXPATHLEN = 4096 };

  // All eleven priorities.
  static constexpr unsigned long ALL_PRIORITIES = 2047;

  // The calling thread's logger, made on first use; null (ENOMEM, or the
  // thread key's error) when it cannot be made.
  static QEL_Log_Msg *instance();
  // Whether the calling thread already has a logger.
  static bool exists();

  // A logger made directly is nobody's thread logger; instance() is the
  // usual way to get one.
  QEL_Log_Msg();
  ~QEL_Log_Msg();

  QEL_Log_Msg(const QEL_Log_Msg &) = delete;
  QEL_Log_Msg &operator=(const QEL_Log_Msg &) = delete;

  // Stores the program name and chooses the sinks; 0 or the back end's open
  // result, -1 on failure (a failed LOGGER or SYSLOG leaves STDERR set).
  int open(const char *program_name, unsigned long options_flags = STDERR,
           const char *logger_key = nullptr);
  // Process shut-down: disposes of the calling thread's logger, deletes the
  // thread key, the shared lock and the shared back end.
  static int close();

  // Formats and emits one message; 0 when the priority is masked, else the
  // emission result. The text is cut at MAXLOGMSGLEN characters. Integer
  // conversions take their argument by their length letters ("%ld" a long,
  // "%llu" an unsigned long long, "%zu" a size_t); "%l" and "%z" alone keep
  // their own meanings (line number, unsigned int). A directive with more
  // flag and width characters than its 128-byte buffer takes is copied to
  // the text as written and takes no argument.
  int log(QEL_Log_Priority priority, const char *format, ...);
  // The wide format is cut to the low byte of each character.
  int log(QEL_Log_Priority priority, const wchar_t *format, ...);
  // The worker behind every entry point.
  int log(const char *format, QEL_Log_Priority priority, va_list argp,
          QEL_Log_Category_TSS *category = nullptr);
  // Emits a built record to the enabled sinks (standard error skipped when
  // `suppress_stderr` is set); 0 with SILENT, -1 when the lock cannot be
  // had, else the back end's result (0 without one).
  int log(QEL_Log_Record &log_record, int suppress_stderr = 0);

  // A hexadecimal dump of `size` bytes, 16 per line, after an optional
  // text. 0, or -1 with ENOMEM when the text buffer cannot be had.
  int log_hexdump(QEL_Log_Priority priority, const char *buffer, size_t size,
                  const char *text = nullptr,
                  QEL_Log_Category_TSS *category = nullptr);

  // The source position of the next message on this thread (the file is
  // not copied); returns the logger.
  QEL_Log_Msg *conditional_set(const char *file, int line, int op_status,
                               int errnum) {
    conditional_values_.file_ = file;
    conditional_values_.line_ = line;
    conditional_values_.op_status_ = op_status;
    conditional_values_.errnum_ = errnum;
    conditional_values_.is_set_ = true;
    return this;
  }
  // Drops a pending source position (a message that was masked).
  void conditional_reset() { conditional_values_.is_set_ = false; }

  // Stores everything at once; the file name is copied (cut to fit).
  void set(const char *file, int line, int op_status = -1, int errnum = 0,
           bool restart = true, std::ostream *os = nullptr,
           QEL_Log_Msg_Callback *c = nullptr);

  static int last_error_adapter() { return errno; }

  // True when the priority is in the thread or the process mask.
  bool log_priority_enabled(QEL_Log_Priority priority) const {
    return (priority & (priority_mask_ | process_priority_mask_.load(
                                             std::memory_order_relaxed))) != 0;
  }
  bool log_priority_enabled(QEL_Log_Priority priority, const char *,
                            ...) const {
    return log_priority_enabled(priority);
  }

  // Replaces the thread or the process mask; returns the old one.
  unsigned long priority_mask(unsigned long mask, MASK_TYPE type);
  unsigned long priority_mask(MASK_TYPE type = PER_THREAD) const;

  // Add or remove bits of the mask given to new loggers and of the calling
  // thread's mask; return the old thread mask.
  static unsigned long enable_debug_messages(QEL_Log_Priority p = LM_DEBUG);
  static unsigned long disable_debug_messages(QEL_Log_Priority p = LM_DEBUG);

  // Process-wide flags, under the shared lock.
  static unsigned long flags();
  static void set_flags(unsigned long bits);
  static void clr_flags(unsigned long bits);

  // The shared recursive lock, for callers that keep several records
  // together. 0 or -1.
  // The lock is found at run time (it may not exist yet), which the lock
  // analysis cannot follow.
  static int acquire() QEL_NO_THREAD_SAFETY_ANALYSIS;
  static int release() QEL_NO_THREAD_SAFETY_ANALYSIS;

  // Installs the thread's output stream. With `delete_stream` the stream is
  // owned (shared with the threads that inherit it, deleted by the last);
  // without it the caller keeps it. ENOMEM leaves the old stream in place.
  void msg_ostream(std::ostream *stream);
  void msg_ostream(std::ostream *stream, bool delete_stream);
  std::ostream *msg_ostream() const { return ostream_; }

  // The custom back end (not owned); returns the previous one.
  static QEL_Log_Msg_Backend *msg_backend(QEL_Log_Msg_Backend *backend);
  static QEL_Log_Msg_Backend *msg_backend();

  // Stores a copy of the host name printed by the long format.
  void local_host(const char *name);
  static const char *local_host();
  static const char *program_name();

  // After fork: a new program name (when given), a fresh process id.
  void sync(const char *program_name);

  // Thread inheritance, through the thread adapter's hooks.
  static void init_hook(QEL_OS_Log_Msg_Attributes &attributes);
  static void inherit_hook(QEL_OS_Thread_Descriptor *thr_desc,
                           QEL_OS_Log_Msg_Attributes &attributes);
  static void sync_hook(const char *program_name);
  static QEL_OS_Thread_Descriptor *thr_desc_hook();
  // Drops the stream reference of settings no thread took over.
  static void release_hook(QEL_OS_Log_Msg_Attributes &attributes);

  // Drops this thread's reference to its stream (deleting an owned stream
  // with the last reference).
  void cleanup_ostream();

  int op_status() const { return status_; }
  void op_status(int status) { status_ = status; }
  int errnum() const { return errnum_; }
  void errnum(int e) { errnum_ = e; }
  int linenum() const { return linenum_; }
  void linenum(int line) { linenum_ = line; }
  const char *file() const { return file_; }
  void file(const char *name);
  // The current message (from the nested-call offset on).
  const char *msg() const;
  void msg(const char *text);
  bool restart() const { return restart_; }
  void restart(bool r) { restart_ = r; }
  QEL_Log_Msg_Callback *msg_callback() const { return msg_callback_; }
  // Returns the previous callback.
  QEL_Log_Msg_Callback *msg_callback(QEL_Log_Msg_Callback *callback);

  int trace_depth() const { return trace_depth_; }
  void trace_depth(int depth) { trace_depth_ = depth; }
  int inc() { return trace_depth_++; }
  int dec() { return trace_depth_ == 0 ? 0 : --trace_depth_; }
  bool trace_active() const { return trace_active_; }
  void trace_active(bool value) { trace_active_ = value; }
  bool tracing_enabled() const { return tracing_enabled_; }
  void start_tracing() { tracing_enabled_ = true; }
  void stop_tracing() { tracing_enabled_ = false; }

  QEL_OS_Thread_Descriptor *thr_desc() const { return thr_desc_; }
  void thr_desc(QEL_OS_Thread_Descriptor *desc) { thr_desc_ = desc; }

  void dump() const {}

private:
  class Formatter;
  friend class Formatter;
  typedef QEL_Atomic_Op<QEL_Thread_Mutex, long> Stream_Count;

  struct Pending {
    bool is_set_ = false;
    const char *file_ = nullptr;
    int line_ = 0;
    int op_status_ = 0;
    int errnum_ = 0;
  };

  static QEL_Log_Msg *make_instance();
  static int create_key();
  // The thread key's destructor.
  static void close_thread_logger(void *logger);
  // Frees the process-wide copies; under the shared lock.
  static void release_names();
  static void replace_name(std::atomic<char *> &slot, char *copy);
  void apply_pending();
  int emit_to_sinks(QEL_Log_Record &log_record, unsigned long flags,
                    int suppress_stderr);
  int open_backends(unsigned long flags, const char *logger_key)
      QEL_REQUIRES(QEL_Log_Msg_Manager::get_lock());
  static int read_timestamp_mode();
  // Fetched once, refreshed by sync().
  static int process_id();

  int status_ = 0;
  int errnum_ = 0;
  int linenum_ = 0;
  char file_[MAXPATHLEN + 1];
  char *msg_ = nullptr;
  bool restart_ = true;
  std::ostream *ostream_ = nullptr;
  // Present while the stream is owned.
  Stream_Count *ostream_refcount_ = nullptr;
  QEL_Log_Msg_Callback *msg_callback_ = nullptr;
  int trace_depth_ = 0;
  bool trace_active_ = false;
  bool tracing_enabled_ = true;
  QEL_OS_Thread_Descriptor *thr_desc_ = nullptr;
  unsigned long priority_mask_;
  // 0 none, 1 "TIME", 2 "DATE" (QEL_LOG_TIMESTAMP).
  int timestamp_;
  Pending conditional_values_;
  // Where the next message starts in msg_: non-zero only while a "%r"
  // directive runs. Per thread: a nested call on one thread must not move
  // another thread's messages.
  int msg_off_ = 0;

  static std::atomic<unsigned long> flags_;
  static std::atomic<unsigned long> process_priority_mask_;
  static std::atomic<unsigned long> default_priority_mask_;
  static std::atomic<char *> program_name_;
  static std::atomic<char *> local_host_;
  // -2 until the first record.
  static std::atomic<int> pid_;
  static std::atomic<int> instance_count_;
  static std::atomic<bool> key_created_;
  static QEL_thread_key_t log_msg_tss_key_;
};

// Blocks every signal of the calling thread for its lifetime and restores
// the previous mask.
class QEL_Log_Msg_Sig_Guard {
public:
  QEL_Log_Msg_Sig_Guard() = default;
  QEL_Log_Msg_Sig_Guard(const QEL_Log_Msg_Sig_Guard &) = delete;
  QEL_Log_Msg_Sig_Guard &operator=(const QEL_Log_Msg_Sig_Guard &) = delete;

private:
  QEL_Sig_Guard guard_;
};

#endif
