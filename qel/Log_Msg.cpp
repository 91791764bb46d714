/*
 * Keeps one logger per thread and sends finished records to the enabled sinks. instance() returns
 * the cached thread pointer or builds a logger and binds it to a thread key, whose destructor
 * disposes of it at thread exit. open() stores the program name and turns option bits into shared
 * flags, which the record form of log() reads to choose between standard error, back ends and the
 * thread's stream. Flags, names and back ends are shared under one recursive lock, while masks,
 * stream and callback belong to the logger. The hooks at the end carry a creating thread's
 * settings into a new thread, with a reference count deciding who deletes an owned stream.
 */
#include "qel/Log_Msg.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <unistd.h>

#include "qel/Base_Thread_Adapter.h"
#include "qel/Log_Msg_Backend.h"
#include "qel/Log_Msg_Callback.h"
#include "qel/Log_Msg_Manager.h"
#include "qel/Log_Record.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_stdio.h"
#include "qel/OS_NS_string.h"
#include "qel/Object_Manager_Base.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Thread_Descriptor.h"

// Starts with standard error enabled, so records have a sink even before open() is called.
std::atomic<unsigned long> QEL_Log_Msg::flags_{QEL_Log_Msg::STDERR};
// log_priority_enabled() ORs this mask with the thread's, so while it holds all priorities the
// thread masks decide nothing. Narrow it first to make per-thread masks effective.
std::atomic<unsigned long> QEL_Log_Msg::process_priority_mask_{
    QEL_Log_Msg::ALL_PRIORITIES};
// Copied into each logger by its constructor; a later change does not reach loggers that already
// exist.
std::atomic<unsigned long> QEL_Log_Msg::default_priority_mask_{0};
// Both names are owned heap copies, swapped by replace_name() and freed when the last logger goes.
std::atomic<char *> QEL_Log_Msg::program_name_{nullptr};
std::atomic<char *> QEL_Log_Msg::local_host_{nullptr};
std::atomic<int> QEL_Log_Msg::pid_{-2};
std::atomic<int> QEL_Log_Msg::instance_count_{0};
// Stored with release order after the key is made and loaded with acquire order, so a thread that
// reads true also sees a usable key.
std::atomic<bool> QEL_Log_Msg::key_created_{false};
QEL_thread_key_t QEL_Log_Msg::log_msg_tss_key_{};

namespace {

// The calling thread's logger once instance() made or found it: the fast
// path of every log call. The default TLS model, because the library may
// also be loaded at run time (dlopen), where static TLS space is scarce.
thread_local QEL_Log_Msg *current_ = nullptr;

// Copy of a text; null with ENOMEM.
char *duplicate(const char *text) {
  const size_t size = std::strlen(text) + 1;
  char *copy = new (std::nothrow) char[size];
  if (copy == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(copy, text, size);
  return copy;
}

// The instance lock of the operating-system layer; none while the process
// starts up (there is only one thread then).
QEL_thread_mutex_t *instance_lock() {
  return QEL_OS_Object_Manager::preallocated_mutex(
      QEL_OS_Object_Manager::QEL_LOG_MSG_INSTANCE_LOCK);
}

// These two sinks share log_backend_ and are therefore tested and cleared together; BACKEND stands
// for the separate custom back end.
const unsigned long backend_flags = QEL_Log_Msg::LOGGER | QEL_Log_Msg::SYSLOG;

} // namespace

// ------------------------------------------------------------ life cycle

QEL_Log_Msg::QEL_Log_Msg()
    : priority_mask_(default_priority_mask_.load(std::memory_order_relaxed)),
      timestamp_(read_timestamp_mode()) {
  file_[0] = '\0';
  {
    QEL_Log_Msg_Lock_Guard guard;
    // fetch_add() returns the count before the addition, so 0 marks the first logger. If the count
    // falls back to zero, the next logger installs the hooks again.
    if (instance_count_.fetch_add(1) == 0)
      QEL_Base_Thread_Adapter::set_log_msg_hooks(
          &QEL_Log_Msg::init_hook, &QEL_Log_Msg::inherit_hook,
          &QEL_Log_Msg::close, &QEL_Log_Msg::sync_hook,
          &QEL_Log_Msg::thr_desc_hook, &QEL_Log_Msg::release_hook);
  }
  // A constructor cannot return an error, so a failed allocation leaves msg_ null and
  // make_instance() checks for it.
  msg_ = new (std::nothrow) char[MAXLOGMSGLEN + 1];
  if (msg_ == nullptr)
    errno = ENOMEM;
  else
    msg_[0] = '\0';
}

QEL_Log_Msg::~QEL_Log_Msg() {
  {
    QEL_Log_Msg_Lock_Guard guard;
    if (instance_count_.fetch_sub(1) == 1) {
      // The last logger: nobody is left to use the back ends or names.
      if (QEL_Log_Msg_Backend *backend = QEL_Log_Msg_Manager::log_backend_)
        backend->close();
      // The custom back end is closed but not deleted, because it belongs to whoever installed it.
      if (QEL_Log_Msg_Manager::custom_backend_ != nullptr)
        QEL_Log_Msg_Manager::custom_backend_->close();
      release_names();
    }
  }
  cleanup_ostream();
  delete[] msg_;
  // Without this, instance() on this thread would go on returning the deleted logger. A logger
  // that is not the cached one leaves the pointer alone.
  if (current_ == this)
    current_ = nullptr;
}

// The comparison is exact and case-sensitive: an unset variable or any other text gives 0. It is
// read once for each logger, at construction.
int QEL_Log_Msg::read_timestamp_mode() {
  const char *mode = std::getenv("QEL_LOG_TIMESTAMP");
  if (mode == nullptr)
    return 0;
  if (std::strcmp(mode, "TIME") == 0)
    return 1;
  if (std::strcmp(mode, "DATE") == 0)
    return 2;
  return 0;
}

// Takes no lock once the pointer is cached. A failure is not cached, so the next call tries again.
QEL_Log_Msg *QEL_Log_Msg::instance() {
  QEL_Log_Msg *logger = current_;
  return logger != nullptr ? logger : make_instance();
}

// Unlike instance(), this never creates a logger. The key is tested too, so after close() the
// answer is false even if the cached pointer is still set.
bool QEL_Log_Msg::exists() {
  return key_created_.load(std::memory_order_acquire) && current_ != nullptr;
}

int QEL_Log_Msg::create_key() {
  // Made before the instance lock is taken: nothing that might log runs
  // under that lock.
  if (QEL_Log_Msg_Manager::get_lock() == nullptr)
    return -1;
  QEL_Optional_Guard<QEL_thread_mutex_t> guard(instance_lock());
  // Two threads may both find the key absent in make_instance(); the second to get the lock sees
  // true here and does not create another key.
  if (key_created_.load(std::memory_order_relaxed))
    return 0;
  if (QEL_OS::thr_keycreate(&log_msg_tss_key_,
                            &QEL_Log_Msg::close_thread_logger) != 0)
    return -1;
  key_created_.store(true, std::memory_order_release);
  return 0;
}

QEL_Log_Msg *QEL_Log_Msg::make_instance() {
  if (!key_created_.load(std::memory_order_acquire) && create_key() == -1)
    return nullptr;
  void *bound = nullptr;
  // A logger already bound to the key is reused and only cached again, so the thread does not end
  // up with two.
  QEL_OS::thr_getspecific(log_msg_tss_key_, &bound);
  if (bound != nullptr)
    return current_ = static_cast<QEL_Log_Msg *>(bound);

  QEL_Log_Msg *logger = new (std::nothrow) QEL_Log_Msg;
  // A logger without its text buffer counts as a failure. Deleting it runs the destructor, which
  // takes the instance count back down.
  if (logger == nullptr || logger->msg_ == nullptr) {
    delete logger;
    // Set after the delete, since the destructor's own calls may change errno.
    errno = ENOMEM;
    return nullptr;
  }
  // The binding is what lets the key's destructor find the logger at thread exit, so an unbound
  // logger is not handed out.
  if (QEL_OS::thr_setspecific(log_msg_tss_key_, logger) != 0) {
    // Keeps the error of the failed binding across the destructor.
    QEL_Errno_Guard keep_error;
    delete logger;
    return nullptr;
  }
  return current_ = logger;
}

void QEL_Log_Msg::close_thread_logger(void *logger) {
  QEL_Log_Msg *log = static_cast<QEL_Log_Msg *>(logger);
  // A managed thread's record keeps its logger until the record is
  // terminated, so that its at-exit hooks still log with its settings.
  if (log->thr_desc_ != nullptr &&
      QEL_Thread_Descriptor::adopt_log_msg(log->thr_desc_, log))
    return;
  delete log;
}

// Handles only the calling thread's logger; the loggers of other threads are not visited here.
int QEL_Log_Msg::close() {
  if (key_created_.load(std::memory_order_acquire)) {
    QEL_Optional_Guard<QEL_thread_mutex_t> guard(instance_lock());
    void *logger = nullptr;
    QEL_OS::thr_getspecific(log_msg_tss_key_, &logger);
    if (logger != nullptr) {
      // Unbound before it is disposed of, so the key no longer refers to a logger that may be
      // deleted.
      if (QEL_OS::thr_setspecific(log_msg_tss_key_, nullptr) != 0)
        QEL_OS::printf(
            "QEL_Log_Msg::close failed to QEL_Thread::setspecific to 0\n");
      close_thread_logger(logger);
    }
    QEL_OS::thr_keyfree(log_msg_tss_key_);
    // Lets a later make_instance() create the key afresh.
    key_created_.store(false, std::memory_order_release);
  }
  // After the logger: its destructor still takes the shared lock.
  QEL_Log_Msg_Manager::close();
  return 0;
}

void QEL_Log_Msg::release_names() {
  // Each slot becomes null before its text is freed, and deleting null does nothing, so names that
  // were never set need no test.
  delete[] program_name_.exchange(nullptr);
  delete[] local_host_.exchange(nullptr);
}

void QEL_Log_Msg::replace_name(std::atomic<char *> &slot, char *copy) {
  // Takes ownership of the copy. The new pointer is in place before the old text is freed.
  delete[] slot.exchange(copy);
}

// ------------------------------------------------------------ opening

int QEL_Log_Msg::open(const char *program_name, unsigned long options_flags,
                      const char *logger_key) {
  QEL_Log_Msg_Lock_Guard guard;
  if (!guard.locked())
    return -1;

  // A null name keeps the one already stored; "<unknown>" is used only when there is none.
  if (program_name != nullptr || program_name_.load() == nullptr) {
    char *copy =
        duplicate(program_name != nullptr ? program_name : "<unknown>");
    // Returning before anything is replaced leaves the old name, the flags and the back ends as
    // they were.
    if (copy == nullptr)
      return -1;
    replace_name(program_name_, copy);
  }
  return open_backends(options_flags, logger_key);
}

int QEL_Log_Msg::open_backends(unsigned long asked, const char *logger_key) {
  QEL_Log_Msg_Backend *custom = QEL_Log_Msg_Manager::custom_backend_;
  const bool want_custom = (asked & BACKEND) != 0;
  // Skipped only when a custom back end is asked for but none is installed. The call gets the
  // address of the options, so the tests below use them as they stand after it.
  if (!want_custom || custom != nullptr)
    QEL_Log_Msg_Manager::init_backend(&asked);
  QEL_Log_Msg_Backend *shared = QEL_Log_Msg_Manager::log_backend_.load();
  if (shared != nullptr)
    shared->reset();
  if (custom != nullptr)
    custom->reset();

  int status = 0;
  bool failed = false;
  if ((asked & backend_flags) != 0) {
    // LOGGER cannot be opened without a key; SYSLOG alone may pass a null one.
    const bool no_key = (asked & LOGGER) != 0 && logger_key == nullptr;
    if (no_key || shared == nullptr ||
        (status = shared->open(logger_key)) == -1) {
      // Standard error is switched on so that messages still have a sink when the requested one
      // failed to open.
      flags_.fetch_or(STDERR);
      status = -1;
      failed = true;
    } else {
      flags_.fetch_or(asked & backend_flags);
    }
  } else if ((flags_.load() & backend_flags) != 0) {
    flags_.fetch_and(~backend_flags);
    flags_.fetch_or(STDERR);
  }

  if (want_custom) {
    // Asking for BACKEND with no custom back end installed counts as a failed open.
    const int custom_status = custom != nullptr ? custom->open(logger_key) : -1;
    if (custom_status == -1) {
      status = -1;
      failed = true;
    } else {
      flags_.fetch_or(BACKEND);
      // A failed LOGGER or SYSLOG stays a failure.
      if (!failed)
        status = custom_status;
    }
  }
  // Standard error is given up only when every requested back end opened.
  if (!failed && (asked & STDERR) == 0)
    flags_.fetch_and(~static_cast<unsigned long>(STDERR));

  // VERBOSE_LITE wins when both are asked for. These bits are only added here; clr_flags() removes
  // them.
  if ((asked & VERBOSE_LITE) != 0)
    flags_.fetch_or(VERBOSE_LITE);
  else if ((asked & VERBOSE) != 0)
    flags_.fetch_or(VERBOSE);
  if ((asked & OSTREAM) != 0) {
    flags_.fetch_or(OSTREAM);
    // A stream installed earlier is kept. The default gets no reference count, so it is never
    // deleted.
    if (ostream_ == nullptr)
      ostream_ = &std::cerr;
  }
  flags_.fetch_or(asked & (CALLBACK | SILENT));
  return status;
}

// ------------------------------------------------------------ emission

int QEL_Log_Msg::log(QEL_Log_Record &log_record, int suppress_stderr) {
  const unsigned long flags = flags_.load(std::memory_order_relaxed);
  // SILENT also skips the callback, not just the sinks.
  if ((flags & SILENT) != 0)
    return 0;
  QEL_Errno_Guard keep_errno;
  // Tracing is off for this thread while the callback and sinks run. The former value is put back
  // afterwards, so a thread that had it off keeps it off.
  const bool tracing = tracing_enabled_;
  tracing_enabled_ = false;
  int result;
  {
    // No signal handler may log into the middle of this record.
    QEL_Log_Msg_Sig_Guard block_signals;
    // Runs before the shared lock is taken by this call, so a slow callback does not hold up other
    // threads' records.
    if ((flags & CALLBACK) != 0 && msg_callback_ != nullptr)
      msg_callback_->log(log_record);
    result = emit_to_sinks(log_record, flags, suppress_stderr);
  }
  tracing_enabled_ = tracing;
  return result;
}

int QEL_Log_Msg::emit_to_sinks(QEL_Log_Record &log_record, unsigned long flags,
                               int suppress_stderr) {
  // Held across all sinks, so records from different threads are not mixed in the output.
  QEL_Log_Msg_Lock_Guard guard;
  if (!guard.locked())
    return -1;
  // The flags may have changed while the callback ran.
  flags = flags_.load(std::memory_order_relaxed);
  const char *host = local_host_.load(std::memory_order_relaxed);

  if ((flags & STDERR) != 0 && suppress_stderr == 0)
    log_record.print(host, flags, stderr);

  QEL_Log_Msg_Backend *shared = QEL_Log_Msg_Manager::log_backend_.load();
  // The shared back end is made on the first record that needs one, since set_flags() can enable a
  // sink without open().
  if ((flags & (backend_flags | BACKEND)) != 0 && shared == nullptr) {
    shared = QEL_Log_Msg_Manager::make_backend(
        QEL_Log_Msg_Manager::log_backend_flags_);
    QEL_Log_Msg_Manager::log_backend_.store(shared);
  }

  int result = 0;
  if ((flags & backend_flags) != 0)
    result = shared != nullptr ? shared->log(log_record) : -1;
  QEL_Log_Msg_Backend *custom = QEL_Log_Msg_Manager::custom_backend_;
  // When both back ends run, the custom one's result replaces the shared one's: -1 followed by 0
  // returns 0.
  if ((flags & BACKEND) != 0 && custom != nullptr)
    result = custom->log(log_record);

  // The stream is the calling thread's own choice, but threads that inherited it may write to it
  // too, so it is printed to under the lock.
  if ((flags & OSTREAM) != 0 && ostream_ != nullptr)
    log_record.print(host, flags, *ostream_);
  return result;
}

int QEL_Log_Msg::log(QEL_Log_Priority priority, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int result = log(format, priority, args);
  va_end(args);
  return result;
}

int QEL_Log_Msg::log(QEL_Log_Priority priority, const wchar_t *format, ...) {
  // Tested before the format is narrowed, so a masked message costs no allocation. The pending
  // source position is dropped, or it would be left for a later message.
  if (!log_priority_enabled(priority)) {
    conditional_reset();
    return 0;
  }
  QEL_Errno_Guard keep_errno;
  if (format == nullptr)
    return -1;
  std::unique_ptr<char[]> narrow = QEL_OS::narrow_dup(format);
  if (!narrow)
    return -1;
  va_list args;
  va_start(args, format);
  const int result = log(narrow.get(), priority, args);
  va_end(args);
  return result;
}

void QEL_Log_Msg::apply_pending() {
  // conditional_set() kept only the pointer; the name is copied into the logger here.
  file(conditional_values_.file_);
  linenum_ = conditional_values_.line_;
  status_ = conditional_values_.op_status_;
  errnum_ = conditional_values_.errnum_;
}

// ------------------------------------------------------------ settings

unsigned long QEL_Log_Msg::priority_mask(unsigned long mask, MASK_TYPE type) {
  if (type == PER_THREAD) {
    const unsigned long old = priority_mask_;
    // The thread mask is a plain field, unlike the atomic process mask, so change it only from the
    // logger's own thread.
    priority_mask_ = mask;
    return old;
  }
  return process_priority_mask_.exchange(mask);
}

unsigned long QEL_Log_Msg::priority_mask(MASK_TYPE type) const {
  return type == PER_THREAD ? priority_mask_ : process_priority_mask_.load();
}

unsigned long QEL_Log_Msg::enable_debug_messages(QEL_Log_Priority p) {
  // Reaches loggers made later, while the lines below change the calling thread's. Other running
  // threads keep their masks.
  default_priority_mask_.fetch_or(p);
  QEL_Log_Msg *logger = instance();
  if (logger == nullptr)
    return 0;
  const unsigned long old = logger->priority_mask_;
  logger->priority_mask_ |= p;
  return old;
}

unsigned long QEL_Log_Msg::disable_debug_messages(QEL_Log_Priority p) {
  // Clearing the bit silences the priority only if the process mask lacks it too; with that mask
  // at its initial 2047, the message still passes.
  default_priority_mask_.fetch_and(~static_cast<unsigned long>(p));
  QEL_Log_Msg *logger = instance();
  if (logger == nullptr)
    return 0;
  const unsigned long old = logger->priority_mask_;
  logger->priority_mask_ &= ~static_cast<unsigned long>(p);
  return old;
}

unsigned long QEL_Log_Msg::flags() {
  // The value is atomic already; the lock makes the caller wait until an open() in progress has
  // finished its several changes.
  QEL_Log_Msg_Lock_Guard guard;
  return flags_.load();
}

void QEL_Log_Msg::set_flags(unsigned long bits) {
  QEL_Log_Msg_Lock_Guard guard;
  flags_.fetch_or(bits);
}

void QEL_Log_Msg::clr_flags(unsigned long bits) {
  QEL_Log_Msg_Lock_Guard guard;
  flags_.fetch_and(~bits);
}

int QEL_Log_Msg::acquire() {
  // Each successful acquire() needs its own release(), as the lock is recursive and counts its
  // holds.
  QEL_Recursive_Thread_Mutex *lock = QEL_Log_Msg_Manager::get_lock();
  return lock != nullptr ? lock->acquire() : -1;
}

int QEL_Log_Msg::release() {
  QEL_Recursive_Thread_Mutex *lock = QEL_Log_Msg_Manager::get_lock();
  return lock != nullptr ? lock->release() : -1;
}

QEL_Log_Msg_Backend *QEL_Log_Msg::msg_backend(QEL_Log_Msg_Backend *backend) {
  QEL_Log_Msg_Lock_Guard guard;
  QEL_Log_Msg_Backend *old = QEL_Log_Msg_Manager::custom_backend_;
  // Only the pointer is exchanged: the old back end is not closed and the new one not opened.
  // open() with BACKEND opens it and sets its flag.
  QEL_Log_Msg_Manager::custom_backend_ = backend;
  return old;
}

QEL_Log_Msg_Backend *QEL_Log_Msg::msg_backend() {
  QEL_Log_Msg_Lock_Guard guard;
  return QEL_Log_Msg_Manager::custom_backend_;
}

void QEL_Log_Msg::local_host(const char *name) {
  if (name == nullptr)
    return;
  QEL_Errno_Guard keep_errno;
  // Copied before the lock is taken, to keep the locked part short. If memory runs out, the old
  // name stays and errno is unchanged.
  char *copy = duplicate(name);
  if (copy == nullptr)
    return;
  QEL_Log_Msg_Lock_Guard guard;
  replace_name(local_host_, copy);
}

const char *QEL_Log_Msg::local_host() {
  // Returns the stored text itself, which lasts only until the name is replaced or released.
  return local_host_.load();
}

const char *QEL_Log_Msg::program_name() {
  return program_name_.load();
}

void QEL_Log_Msg::sync(const char *program_name) {
  if (program_name != nullptr) {
    QEL_Errno_Guard keep_errno;
    if (char *copy = duplicate(program_name)) {
      QEL_Log_Msg_Lock_Guard guard;
      replace_name(program_name_, copy);
    }
  }
  // Overwrites the number inherited from the parent process, which would otherwise appear in the
  // child's records.
  pid_.store(static_cast<int>(::getpid()));
  // The child starts at the beginning of the buffer, even if the fork happened inside a nested
  // call.
  msg_off_ = 0;
}

void QEL_Log_Msg::set(const char *file_name, int line, int op_status, int error,
                      bool restart_value, std::ostream *os,
                      QEL_Log_Msg_Callback *callback) {
  file(file_name);
  linenum_ = line;
  status_ = op_status;
  errnum_ = error;
  restart_ = restart_value;
  // A null stream, the default argument, drops the current one, and the line below likewise clears
  // the callback.
  msg_ostream(os);
  msg_callback_ = callback;
}

void QEL_Log_Msg::file(const char *name) {
  // Every emitted message of the idiom comes through here.
  const size_t length = name != nullptr ? strnlen(name, MAXPATHLEN) : 0;
  if (length != 0)
    std::memcpy(file_, name, length);
  file_[length] = '\0';
}

const char *QEL_Log_Msg::msg() const {
  return msg_ != nullptr ? msg_ + msg_off_ : "";
}

void QEL_Log_Msg::msg(const char *text) {
  if (msg_ == nullptr || text == nullptr)
    return;
  // The size is what remains after the offset: at offset 100 it is 4096 + 1 - 100 = 3997 bytes, so
  // the outer message's text is not overwritten.
  QEL_OS::strsncpy(msg_ + msg_off_, text,
                   static_cast<size_t>(MAXLOGMSGLEN + 1 - msg_off_));
}

QEL_Log_Msg_Callback *QEL_Log_Msg::msg_callback(QEL_Log_Msg_Callback *cb) {
  QEL_Log_Msg_Callback *old = msg_callback_;
  msg_callback_ = cb;
  return old;
}

// ------------------------------------------------------------ streams

void QEL_Log_Msg::msg_ostream(std::ostream *stream) {
  msg_ostream(stream, false);
}

void QEL_Log_Msg::msg_ostream(std::ostream *stream, bool delete_stream) {
  // The same stream again changes only its ownership. Going through cleanup_ostream() could delete
  // the very stream being installed.
  if (stream == ostream_) {
    if (delete_stream) {
      if (ostream_refcount_ == nullptr) {
        ostream_refcount_ = new (std::nothrow) Stream_Count(1);
        if (ostream_refcount_ == nullptr)
          errno = ENOMEM;
      }
    } else if (ostream_refcount_ != nullptr) {
      // The caller takes the stream back; the other holders keep theirs.
      if (--*ostream_refcount_ == 0)
        delete ostream_refcount_;
      ostream_refcount_ = nullptr;
    }
    return;
  }
  Stream_Count *count = nullptr;
  if (delete_stream) {
    // Allocated before the old stream is released, so that a failure leaves the old one installed.
    count = new (std::nothrow) Stream_Count(1);
    if (count == nullptr) {
      errno = ENOMEM;
      return;
    }
  }
  cleanup_ostream();
  ostream_ = stream;
  ostream_refcount_ = count;
}

void QEL_Log_Msg::cleanup_ostream() {
  // A null count means the caller owns the stream, so it is only forgotten. Otherwise the last
  // holder deletes both the count and the stream.
  if (ostream_refcount_ != nullptr && --*ostream_refcount_ == 0) {
    delete ostream_refcount_;
    delete ostream_;
  }
  ostream_refcount_ = nullptr;
  ostream_ = nullptr;
}

// ------------------------------------------------------------ threads

void QEL_Log_Msg::init_hook(QEL_OS_Log_Msg_Attributes &attributes) {
  // Returns without making a logger just to have settings to pass on; the attributes stay as the
  // caller set them.
  if (!exists())
    return;
  QEL_Log_Msg *creator = instance();
  attributes.ostream_ = creator->ostream_;
  attributes.ostream_refcount_ = nullptr;
  if (creator->ostream_refcount_ != nullptr) {
    // The new thread's reference is taken while the creator still holds its own. A count of 1
    // becomes 2, so if the creator drops the stream first it falls to 1, and the new thread's
    // release deletes it.
    ++*creator->ostream_refcount_;
    attributes.ostream_refcount_ = creator->ostream_refcount_;
  }
  attributes.priority_mask_ = creator->priority_mask_;
  attributes.tracing_enabled_ = creator->tracing_enabled_;
  attributes.restart_ = creator->restart_;
  attributes.trace_depth_ = creator->trace_depth_;
}

void QEL_Log_Msg::release_hook(QEL_OS_Log_Msg_Attributes &attributes) {
  // The reference taken for a thread must not keep the stream alive.
  Stream_Count *count =
      static_cast<Stream_Count *>(attributes.ostream_refcount_);
  // Mirrors cleanup_ostream() for a reference still held in the attributes; clearing both fields
  // afterwards makes a second call harmless.
  if (count != nullptr && --*count == 0) {
    delete count;
    delete attributes.ostream_;
  }
  attributes.ostream_refcount_ = nullptr;
  attributes.ostream_ = nullptr;
}

void QEL_Log_Msg::inherit_hook(QEL_OS_Thread_Descriptor *thr_desc,
                               QEL_OS_Log_Msg_Attributes &attributes) {
  Stream_Count *count =
      static_cast<Stream_Count *>(attributes.ostream_refcount_);
  QEL_Log_Msg *logger = instance();
  if (logger == nullptr) {
    // No logger can take over the reference, so it is given back here.
    release_hook(attributes);
    return;
  }
  // The mask, restart and trace settings are taken over only together with a stream; without one
  // the logger keeps its own.
  if (attributes.ostream_ != nullptr) {
    logger->cleanup_ostream();
    logger->ostream_ = attributes.ostream_;
    // The reference moves from the attributes to the logger, so the count is not raised. Calling
    // release_hook() on the same attributes afterwards would drop it twice.
    logger->ostream_refcount_ = count;
    logger->priority_mask_ = attributes.priority_mask_;
    logger->restart_ = attributes.restart_;
    logger->trace_depth_ = attributes.trace_depth_;
    if (attributes.tracing_enabled_)
      logger->start_tracing();
  }
  if (thr_desc != nullptr)
    logger->thr_desc(thr_desc);
}

void QEL_Log_Msg::sync_hook(const char *program_name) {
  if (QEL_Log_Msg *logger = instance())
    logger->sync(program_name);
}

QEL_OS_Thread_Descriptor *QEL_Log_Msg::thr_desc_hook() {
  // May create the logger; a thread without a descriptor, or without a logger, yields null.
  QEL_Log_Msg *logger = instance();
  return logger != nullptr ? logger->thr_desc() : nullptr;
}
