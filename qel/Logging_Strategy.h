#ifndef QEL_LOGGING_STRATEGY_H
#define QEL_LOGGING_STRATEGY_H

// A service that configures a logger from its options: the sinks, the
// priority masks, the program name, the logging-server address, and a log
// file that a periodic timer rotates into numbered backups once it grows
// past a size limit.
//
// Options (parsed from argv[0] on; unknown options are ignored):
//   -f FLAGS   "|"-separated logger flags (STDERR, LOGGER, OSTREAM,
//              VERBOSE, VERBOSE_LITE, SILENT, SYSLOG); LOGGER without -k
//              uses the default logging-server key
//   -i SECS    seconds between size checks (600)
//   -k KEY     logging-server address; implies LOGGER
//   -m KB      rotate once the file is above KB kilobytes (0: never)
//   -n NAME    program name
//   -N COUNT   keep COUNT - 1 backups (1: no backup, the file is dropped)
//   -o         keep backups ordered by age: NAME.1 is always the newest
//   -p LIST    process priority mask: "|"-separated priority names
//              (SHUTDOWN ... EMERGENCY) set a bit, "~NAME" clears it
//   -s FILE    the log file (default: the temporary directory's
//              "logfile"); implies OSTREAM
//   -t LIST    the calling thread's priority mask, as -p
//   -w         truncate the file when opening it, instead of appending

#include <memory>

#include "qel/Log_Msg.h"
#include "qel/Service_Object.h"

class QEL_Logging_Strategy : public QEL_Service_Object {
public:
  // The constructing thread's logger; the file name in the temporary
  // directory. ENOMEM leaves no file name.
  QEL_Logging_Strategy();
  // Cancels a size check still scheduled.
  ~QEL_Logging_Strategy() override;

  QEL_Logging_Strategy(const QEL_Logging_Strategy &) = delete;
  QEL_Logging_Strategy &operator=(const QEL_Logging_Strategy &) = delete;

  // The size check: rotates the log file when it is above the maximum size.
  // 0; -1 when the logger's lock cannot be taken.
  int handle_timeout(const QEL_Time_Value &current_time,
                     const void *act = nullptr) override;
  // Detaches from the reactor, cancelling the size check. 0.
  int handle_close(int handle, unsigned long close_mask) override;

  // Moves the size check to another reactor (none for null); the reactor
  // already attached changes nothing.
  void reactor(QEL_Reactor *reactor) override;
  QEL_Reactor *reactor() const override;

  // Applies the options to the logger: masks, flags, file, then the
  // logger's open. The open result; -1 when the file stream cannot be had
  // (the logger's flags and stream stay as they were).
  int init(int argc, char *argv[]) override;
  // Cancels the size check and frees the names. 0.
  int fini() override;

  // Resets the settings, then applies the options.
  int parse_args(int argc, char *argv[]);
  // Applies a "-p"/"-t" priority list to the process or thread mask.
  void priorities(const char *list, QEL_Log_Msg::MASK_TYPE mask_type);
  // Adds the flags of a "-f" list.
  void tokenize(const char *list);

  // Configures another logger from now on.
  void log_msg(QEL_Log_Msg *logger) { log_msg_ = logger; }

private:
  // The size check runs only while attached with both of these set.
  bool checks_size() const { return interval_ != 0 && max_size_ != 0; }
  void cancel_size_check();
  // The stream the logger writes the file to; -1 when none can be had.
  int install_stream();
  // Steps of a rotation, under the logger's lock with the file closed.
  void save_backup();
  // "<file>.<number>" into a buffer of MAXPATHLEN + 1.
  void backup_name(char *buffer, int number) const;
  bool backup_name_fits(int number) const;

  unsigned long thread_priority_mask_ = 0;
  unsigned long process_priority_mask_ = 0;
  unsigned long flags_ = 0;
  std::unique_ptr<char[]> filename_;
  std::unique_ptr<char[]> logger_key_;
  std::unique_ptr<char[]> program_name_;
  bool wipeout_ = false;
  bool fixed_number_ = false;
  bool order_files_ = false;
  // Backups made so far.
  int count_ = 0;
  // Backups kept with -N.
  int max_file_number_ = 1;
  unsigned long interval_ = 600;
  unsigned long max_size_ = 0;
  QEL_Log_Msg *log_msg_;
  long timer_id_ = -1;
};

QEL_FACTORY_DECLARE(QEL_Logging_Strategy)

#endif
