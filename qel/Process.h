#ifndef QEL_PROCESS_H
#define QEL_PROCESS_H

// Starting programs: QEL_Process_Options gathers what a child needs (its
// command line, extra environment, standard handles, handles to pass,
// working directory, user, group and process-group ids), and QEL_Process
// starts it with fork and exec and waits for it.

#include <cstddef>
#include <memory>
#include <sys/types.h>

#include "qel/Handle_Set.h"
#include "qel/Time_Value.h"

class QEL_Process_Options {
public:
  static constexpr size_t DEFAULT_COMMAND_LINE_BUF_LEN = 16 * 1024;
  static constexpr size_t ENVIRONMENT_BUFFER = 16 * 1024;
  static constexpr size_t MAX_ENVIRONMENT_ARGS = 512;
  static constexpr size_t MAX_COMMAND_LINE_OPTIONS = 128;
  // Creation flag: fork without exec; the child returns 0 from spawn and
  // goes on running the parent's program.
  static constexpr unsigned long NO_EXEC = 1;

  // With `inherit_environment` the child gets this process's environment
  // plus the variables added here, else only those. The buffers are
  // allocated here; when one cannot be, errno is ENOMEM and the options
  // refuse what needs it.
  explicit QEL_Process_Options(
      bool inherit_environment = true,
      size_t command_line_buf_len = DEFAULT_COMMAND_LINE_BUF_LEN,
      size_t env_buf_len = ENVIRONMENT_BUFFER,
      size_t max_env_args = MAX_ENVIRONMENT_ARGS,
      size_t max_cmdline_args = MAX_COMMAND_LINE_OPTIONS);
  // Releases the handles set_handles made.
  ~QEL_Process_Options();

  QEL_Process_Options(const QEL_Process_Options &) = delete;
  QEL_Process_Options &operator=(const QEL_Process_Options &) = delete;

  // Appends the words of the null-terminated `argv`, separated by single
  // spaces. 0; 1 (after logging) when a word does not fit, the words
  // before it kept; -1 with ENOMEM when there is no buffer.
  int command_line(const char *const argv[]);
  // Formats the whole command line, cut at the buffer's length. 0, or -1
  // when there is no buffer.
  int command_line(const char *format, ...)
      __attribute__((format(printf, 2, 3)));
  // The same from a wide format; each character keeps its low 8 bits.
  int command_line(const wchar_t *format, ...);
  // The command line as text.
  const char *command_line_buf() const;
  // The command line split into words, null-terminated: spaces separate
  // words; a word in double or single quotes loses them and may hold
  // spaces; quotes inside a word keep spaces in and stay. At most
  // max_cmdline_args - 1 words. Null with ENOMEM.
  char *const *command_line_argv();

  // Adds each NAME=value text of the null-terminated `envp`; -1 at the
  // first that does not fit (E2BIG).
  int setenv(const char *const envp[]);
  // Adds one NAME=value text formatted into 1024 bytes (cut there).
  int setenv(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // Adds `name`=the formatted value. -1 with EINVAL for an empty name or
  // one holding '=', ENOMEM, or E2BIG when it does not fit.
  int setenv(const char *name, const char *format, ...)
      __attribute__((format(printf, 3, 4)));
  // The added variables, one after the other, each NUL-terminated and an
  // empty one last; null when none was added.
  const char *env_buf() const;
  // The added variables, null-terminated.
  char *const *env_argv() const;

  // Duplicates of the child's standard input, output and error (-1: the
  // parent's own). 0, or -1 with errno when a duplicate cannot be made
  // (none is kept then). Earlier duplicates are released first.
  int set_handles(int std_in, int std_out = -1, int std_err = -1);
  // Closes the duplicates set_handles made; the result of the last close.
  int release_handles();
  int get_stdin() const { return stdin_; }
  int get_stdout() const { return stdout_; }
  int get_stderr() const { return stderr_; }

  // A handle for the child to keep: it stays open across exec and the
  // child's command line ends in " +H <handle>" for each. -1 is ignored;
  // -1 with EINVAL for a handle a handle set cannot hold.
  int pass_handle(int handle);
  // Copies the passed (duplicated) handles into `set`: 1 when there are
  // any, else 0 with `set` untouched.
  int passed_handles(QEL_Handle_Set &set) const;
  int dup_handles(QEL_Handle_Set &set) const;

  unsigned long creation_flags() const { return creation_flags_; }
  void creation_flags(unsigned long flags) { creation_flags_ = flags; }
  // Start the child through a double fork, so nobody needs to wait for it
  // (it is then not managed).
  bool avoid_zombies() const { return avoid_zombies_; }
  void avoid_zombies(bool avoid) { avoid_zombies_ = avoid; }
  // When false the child marks every handle above 2 close-on-exec, except
  // the passed ones.
  bool handle_inheritance() const { return handle_inheritance_; }
  void handle_inheritance(bool inherit) { handle_inheritance_ = inherit; }
  bool inherit_environment() const { return inherit_environment_; }

  // The child's process group; -1 leaves it in the parent's. Returns the
  // previous one.
  pid_t setgroup(pid_t pgrp);
  pid_t getgroup() const { return process_group_; }
  // The child's real and effective ids; -1 leaves one unchanged.
  void setruid(uid_t id) { ruid_ = id; }
  void seteuid(uid_t id) { euid_ = id; }
  void setrgid(gid_t id) { rgid_ = id; }
  void setegid(gid_t id) { egid_ = id; }
  uid_t getruid() const { return ruid_; }
  uid_t geteuid() const { return euid_; }
  gid_t getrgid() const { return rgid_; }
  gid_t getegid() const { return egid_; }

  // The directory the child starts in; empty (or null) for the parent's.
  // -1 with ENAMETOOLONG for a path longer than 4096 characters.
  int working_directory(const char *path);
  const char *working_directory() const { return working_directory_; }
  // The program to run; empty (or null) for the first word of the command
  // line. Without environment inheritance this must be a path. -1 with
  // ENAMETOOLONG as above.
  int process_name(const char *name);
  const char *process_name() const { return process_name_; }

private:
  friend class QEL_Process;

  static constexpr size_t path_size = 4097;

  int add_env_entry(const char *text, size_t length);
  size_t command_line_length() const;
  // Cuts the command line back to `length` characters.
  void truncate_command_line(size_t length);
  // Appends " +H <handle>" for each handle while it fits.
  void append_passed_handles(const QEL_Handle_Set &handles);

  bool inherit_environment_;
  unsigned long creation_flags_ = 0;
  bool avoid_zombies_ = false;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  uid_t ruid_ = static_cast<uid_t>(-1);
  uid_t euid_ = static_cast<uid_t>(-1);
  gid_t rgid_ = static_cast<gid_t>(-1);
  gid_t egid_ = static_cast<gid_t>(-1);
  bool handle_inheritance_ = true;
  bool set_handles_called_ = false;
  size_t environment_buf_index_ = 0;
  size_t environment_argv_index_ = 0;
  std::unique_ptr<char[]> environment_buf_;
  size_t environment_buf_len_;
  std::unique_ptr<char *[]> environment_argv_;
  size_t max_environment_args_;
  char working_directory_[path_size] = {};
  bool command_line_argv_calculated_ = false;
  std::unique_ptr<char[]> command_line_buf_;
  size_t command_line_buf_len_;
  std::unique_ptr<char[]> command_line_copy_;
  size_t max_command_line_args_;
  std::unique_ptr<char *[]> command_line_argv_;
  pid_t process_group_ = -1;
  QEL_Handle_Set handles_passed_;
  QEL_Handle_Set dup_handles_;
  char process_name_[path_size] = {};
};

class QEL_Process {
public:
  QEL_Process();
  // Closes the duplicated handles.
  virtual ~QEL_Process();

  QEL_Process(const QEL_Process &) = delete;
  QEL_Process &operator=(const QEL_Process &) = delete;

  // Called first by spawn; a negative result stops it.
  virtual int prepare(QEL_Process_Options &options);
  // Starts the program the options describe. The child's id in the
  // parent; 1 when the options avoid zombies (the id is then unknown and
  // this object holds none); 0 in a child that does not exec; -1 with
  // errno when prepare, the command line or fork failed. A child that
  // cannot set its ids, handles or directory, or cannot exec, ends with
  // errno as its exit status.
  virtual pid_t spawn(QEL_Process_Options &options);
  // Hooks run in the parent after the fork (with the child's id, -1 when
  // unknown) and in the child before it execs (with the parent's id).
  virtual void parent(pid_t child);
  virtual void child(pid_t parent);
  // Called when a process manager lets go of this process.
  virtual void unmanage();

  // Waits for the child: a zero time-out polls once, max_time blocks, any
  // other waits that long at most. The child's id when it ended, 0 when
  // it is still running, -1 with errno (ECHILD also when no child was
  // started). The status goes to exit_code() and `status`.
  //
  // A bounded wait replaces the process-wide SIGCHLD disposition with one
  // that does nothing for its duration, so that a child's end cuts the
  // sleep short; it puts the previous one back before it returns. Do not
  // combine it with a SIGCHLD handler that must see every signal.
  pid_t wait(const QEL_Time_Value &timeout = QEL_Time_Value::max_time,
             int *status = nullptr);
  // SIGKILL to the child; -1 with ESRCH when there is none.
  int terminate();
  // Whether the child has been started and still exists (a zombie too).
  bool running() const;

  pid_t getpid() const { return child_id_; }
  // The last status waitpid gave.
  int exit_code() const { return exit_code_; }
  void exit_code(int code) { exit_code_ = code; }

  // Close every handle of the set and empty it. 0.
  int close_passed_handles();
  int close_dup_handles();

  // The wait behind wait(): `pid` as waitpid takes it. With
  // `catch_sigchld` a bounded wait installs the do-nothing SIGCHLD
  // disposition; without it the caller has a handler of its own.
  static pid_t wait_for(pid_t pid, const QEL_Time_Value &timeout, int *status,
                        bool catch_sigchld);

private:
  // The child's side of spawn: returns 0 only without exec.
  pid_t run_child(QEL_Process_Options &options, const char *path,
                  char *const *argv, char **environment);

  pid_t child_id_ = -1;
  int exit_code_ = 0;
  QEL_Handle_Set handles_passed_;
  QEL_Handle_Set dup_handles_;
};

#endif
