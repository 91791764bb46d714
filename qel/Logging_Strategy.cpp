#include "qel/Logging_Strategy.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include "qel/Get_Opt.h"
#include "qel/Log_Macros.h"
#include "qel/Log_Msg_Manager.h"
#include "qel/OS_NS_stdio.h"
#include "qel/QEL.h"
#include "qel/Reactor.h"
#include "qel/Service_Gestalt.h"
#include "qel/Temp_Directory.h"

namespace {

struct Named_Bits {
  const char *name;
  unsigned long bits;
};

// The sinks and layouts "-f" may choose; CALLBACK and BACKEND belong to the
// program and are neither set nor cleared here.
const Named_Bits flag_names[] = {
    {"STDERR", QEL_Log_Msg::STDERR},
    {"LOGGER", QEL_Log_Msg::LOGGER},
    {"OSTREAM", QEL_Log_Msg::OSTREAM},
    {"VERBOSE", QEL_Log_Msg::VERBOSE},
    {"VERBOSE_LITE", QEL_Log_Msg::VERBOSE_LITE},
    {"SILENT", QEL_Log_Msg::SILENT},
    {"SYSLOG", QEL_Log_Msg::SYSLOG},
};

constexpr unsigned long sink_flags =
    QEL_Log_Msg::STDERR | QEL_Log_Msg::LOGGER | QEL_Log_Msg::OSTREAM |
    QEL_Log_Msg::VERBOSE | QEL_Log_Msg::VERBOSE_LITE | QEL_Log_Msg::SILENT |
    QEL_Log_Msg::SYSLOG;

const Named_Bits priority_names[] = {
    {"SHUTDOWN", LM_SHUTDOWN},   {"TRACE", LM_TRACE},
    {"DEBUG", LM_DEBUG},         {"INFO", LM_INFO},
    {"NOTICE", LM_NOTICE},       {"WARNING", LM_WARNING},
    {"STARTUP", LM_STARTUP},     {"ERROR", LM_ERROR},
    {"CRITICAL", LM_CRITICAL},   {"ALERT", LM_ALERT},
    {"EMERGENCY", LM_EMERGENCY},
};

// The bits of the entry named exactly by the `length` characters at
// `token`; 0 when none is.
template <size_t N>
unsigned long bits_named(const Named_Bits (&table)[N], const char *token,
                         size_t length) {
  for (const Named_Bits &entry : table)
    if (std::strlen(entry.name) == length &&
        std::strncmp(entry.name, token, length) == 0)
      return entry.bits;
  return 0;
}

// Calls visit(token, length) for each "|"-separated token of `list`.
template <class F> void for_each_token(const char *list, F visit) {
  if (list == nullptr)
    return;
  for (;;) {
    const char *bar = std::strchr(list, '|');
    visit(list,
          bar != nullptr ? static_cast<size_t>(bar - list) : std::strlen(list));
    if (bar == nullptr)
      return;
    list = bar + 1;
  }
}

// Replaces `slot` with a copy of `text`: 0, or -1 with ENOMEM (the old
// value stays).
int copy_into(std::unique_ptr<char[]> &slot, const char *text) {
  char *copy = QEL::strnew(text);
  if (copy == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  slot.reset(copy);
  return 0;
}

int decimal_digits(int number) {
  int digits = 1;
  for (; number >= 10; number /= 10)
    ++digits;
  return digits;
}

} // namespace

QEL_Logging_Strategy::QEL_Logging_Strategy()
    : log_msg_(QEL_Log_Msg::instance()) {
  static const char default_name[] = "logfile";
  filename_.reset(new (std::nothrow) char[QEL_Log_Msg::MAXPATHLEN + 1]);
  if (filename_ == nullptr) {
    errno = ENOMEM;
    return;
  }
  QEL::temp_dir_or_cwd(filename_.get(),
                       QEL_Log_Msg::MAXPATHLEN + 1 - sizeof default_name);
  std::strcat(filename_.get(), default_name);
}

QEL_Logging_Strategy::~QEL_Logging_Strategy() {
  cancel_size_check();
}

// ------------------------------------------------------------ options

int QEL_Logging_Strategy::parse_args(int argc, char *argv[]) {
  flags_ = 0;
  wipeout_ = false;
  count_ = 0;
  fixed_number_ = false;
  order_files_ = false;
  max_file_number_ = 1;
  interval_ = 600;
  max_size_ = 0;

  QEL_Get_Opt get_opt(argc, argv, "f:i:k:m:n:N:op:s:t:w", 0, 0,
                      QEL_Get_Opt::PERMUTE_ARGS);
  for (int option; (option = get_opt()) != -1;) {
    const char *arg = get_opt.optarg;
    switch (option) {
    case 'f':
      tokenize(arg);
      if ((flags_ & QEL_Log_Msg::LOGGER) != 0 && logger_key_ == nullptr &&
          copy_into(logger_key_, QEL_Service_Gestalt::DEFAULT_LOGGER_KEY) == -1)
        return -1;
      break;
    case 'i':
      interval_ = std::strtoul(arg, nullptr, 10);
      break;
    case 'k':
      if (copy_into(logger_key_, arg) == -1)
        return -1;
      flags_ |= QEL_Log_Msg::LOGGER;
      break;
    case 'm':
      max_size_ = std::strtoul(arg, nullptr, 10) * 1024;
      break;
    case 'n':
      if (copy_into(program_name_, arg) == -1)
        return -1;
      break;
    case 'N':
      fixed_number_ = true;
      // Counts below 1 keep no backup, as 1 does.
      max_file_number_ =
          static_cast<int>(
              std::clamp(std::strtol(arg, nullptr, 10), 0L, long{INT_MAX})) -
          1;
      break;
    case 'o':
      order_files_ = true;
      break;
    case 'p':
      priorities(arg, QEL_Log_Msg::PER_PROCESS);
      break;
    case 's':
      if (copy_into(filename_, arg) == -1)
        return -1;
      flags_ |= QEL_Log_Msg::OSTREAM;
      break;
    case 't':
      priorities(arg, QEL_Log_Msg::PER_THREAD);
      break;
    case 'w':
      wipeout_ = true;
      break;
    default:
      break;
    }
  }
  return 0;
}

void QEL_Logging_Strategy::priorities(const char *list,
                                      QEL_Log_Msg::MASK_TYPE mask_type) {
  unsigned long &mask = mask_type == QEL_Log_Msg::PER_PROCESS
                            ? process_priority_mask_
                            : thread_priority_mask_;
  for_each_token(list, [&mask](const char *token, size_t length) {
    if (length > 0 && token[0] == '~')
      mask &= ~bits_named(priority_names, token + 1, length - 1);
    else
      mask |= bits_named(priority_names, token, length);
  });
}

void QEL_Logging_Strategy::tokenize(const char *list) {
  for_each_token(list, [this](const char *token, size_t length) {
    flags_ |= bits_named(flag_names, token, length);
  });
}

// ------------------------------------------------------------ life cycle

int QEL_Logging_Strategy::init(int argc, char *argv[]) {
  if (log_msg_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  process_priority_mask_ = log_msg_->priority_mask(QEL_Log_Msg::PER_PROCESS);
  thread_priority_mask_ = log_msg_->priority_mask(QEL_Log_Msg::PER_THREAD);
  if (parse_args(argc, argv) == -1)
    return -1;
  log_msg_->priority_mask(thread_priority_mask_, QEL_Log_Msg::PER_THREAD);
  log_msg_->priority_mask(process_priority_mask_, QEL_Log_Msg::PER_PROCESS);

  if (flags_ != 0) {
    // The stream first: when it cannot be had the logger keeps its sinks
    // rather than losing every one of them.
    if ((flags_ & QEL_Log_Msg::OSTREAM) != 0) {
      if (install_stream() == -1)
        return -1;
      if (checks_size() && reactor() == nullptr)
        reactor(QEL_Reactor::instance());
    }
    // Under the lock no record is emitted between the two changes.
    QEL_Log_Msg_Lock_Guard guard;
    QEL_Log_Msg::clr_flags(sink_flags);
    QEL_Log_Msg::set_flags(flags_);
  }
  return log_msg_->open(program_name_.get(), QEL_Log_Msg::flags(),
                        logger_key_.get());
}

int QEL_Logging_Strategy::install_stream() {
  std::ostream *current = log_msg_->msg_ostream();
  if (!wipeout_ && current != nullptr)
    return current->good() ? 0 : -1;
  if (filename_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  std::unique_ptr<std::ofstream> file(new (std::nothrow) std::ofstream);
  if (file == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  file->open(filename_.get(), wipeout_ ? std::ios::out | std::ios::trunc
                                       : std::ios::out | std::ios::app);
  if (!file->good())
    return -1;
  log_msg_->msg_ostream(file.get(), true);
  if (log_msg_->msg_ostream() != file.get())
    return -1; // ENOMEM: the logger kept its stream
  file.release();
  return 0;
}

int QEL_Logging_Strategy::fini() {
  cancel_size_check();
  filename_.reset();
  logger_key_.reset();
  program_name_.reset();
  return 0;
}

// ------------------------------------------------------------ the timer

void QEL_Logging_Strategy::reactor(QEL_Reactor *reactor) {
  // The same reactor keeps the timer: scheduling through the facade also
  // sets the handler's reactor, which must not schedule again.
  if (reactor == this->reactor())
    return;
  cancel_size_check();
  QEL_Service_Object::reactor(reactor);
  if (reactor != nullptr) {
    const QEL_Time_Value period(static_cast<time_t>(interval_));
    timer_id_ = reactor_timer_interface()->schedule_timer(this, nullptr, period,
                                                          period);
  }
}

QEL_Reactor *QEL_Logging_Strategy::reactor() const {
  return QEL_Service_Object::reactor();
}

void QEL_Logging_Strategy::cancel_size_check() {
  if (timer_id_ == -1)
    return;
  if (QEL_Reactor_Timer_Interface *timers = reactor_timer_interface())
    timers->cancel_timer(timer_id_, nullptr, 1);
  timer_id_ = -1;
}

int QEL_Logging_Strategy::handle_close(int, unsigned long) {
  reactor(nullptr);
  return 0;
}

// ------------------------------------------------------------ rotation

int QEL_Logging_Strategy::handle_timeout(const QEL_Time_Value &, const void *) {
  if (log_msg_ == nullptr || max_size_ == 0 || filename_ == nullptr)
    return 0;
  // Writers move the position, so it is read under their lock; the lock
  // then stays held until the file is open again, so no record meets a
  // closed stream.
  QEL_Log_Msg_Lock_Guard guard;
  if (!guard.locked()) {
    QELIB_LOG(LM_ERROR, "Cannot acquire lock!\n");
    return -1;
  }
  // Only a file can be closed and opened again under its name.
  std::ofstream *file = dynamic_cast<std::ofstream *>(log_msg_->msg_ostream());
  if (file == nullptr)
    return 0;
  // A stream that failed has no position (-1), which is above any size: a
  // fresh file is what it needs.
  const unsigned long position =
      static_cast<unsigned long>(static_cast<std::streamoff>(file->tellp()));
  if (position <= max_size_)
    return 0;

  file->close();
  if (fixed_number_ && max_file_number_ < 1)
    std::remove(filename_.get());
  else
    save_backup();
  file->open(filename_.get(), std::ios::out | std::ios::trunc);
  if (file->is_open())
    file->clear();
  else
    file->setstate(std::ios::failbit);
  return 0;
}

void QEL_Logging_Strategy::save_backup() {
  ++count_;
  if (!backup_name_fits(count_)) {
    QELIB_LOG(LM_ERROR,
              "Backup file name too long; backup logfile not saved.\n");
    return;
  }
  char backup[QEL_Log_Msg::MAXPATHLEN + 1];
  if (order_files_) {
    // Every older backup moves up one number; the newest is always ".1".
    const int newest =
        fixed_number_ ? std::min(count_, max_file_number_) : count_;
    char older[QEL_Log_Msg::MAXPATHLEN + 1];
    for (int i = newest; i > 1; --i) {
      backup_name(backup, i);
      backup_name(older, i - 1);
      std::remove(backup);
      std::rename(older, backup);
    }
    backup_name(backup, 1);
  } else {
    if (fixed_number_ && count_ > max_file_number_)
      count_ = 1;
    backup_name(backup, count_);
  }
  std::remove(backup);
  std::rename(filename_.get(), backup);
}

bool QEL_Logging_Strategy::backup_name_fits(int number) const {
  // The name, the '.', the digits and the NUL.
  return std::strlen(filename_.get()) + 1 +
             static_cast<size_t>(decimal_digits(number)) + 1 <=
         QEL_Log_Msg::MAXPATHLEN + 1;
}

void QEL_Logging_Strategy::backup_name(char *buffer, int number) const {
  QEL_OS::snprintf(buffer, QEL_Log_Msg::MAXPATHLEN + 1, "%s.%d",
                   filename_.get(), number);
}

QEL_FACTORY_DEFINE(QEL_Logging_Strategy)
