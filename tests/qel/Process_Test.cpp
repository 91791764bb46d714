#include "qel/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Cloexec_Pipe.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"

// Waiting with a time-out swaps the process-wide SIGCHLD disposition, and
// every spawn forks: each case that starts programs runs in a child of the
// test. The reaping through a reactor is tested apart, with the manager.

namespace {

using Pipe = qel_test::Cloexec_Pipe;

std::string words(QEL_Process_Options &options) {
  std::string out;
  char *const *argv = options.command_line_argv();
  for (size_t i = 0; argv != nullptr && argv[i] != nullptr; ++i)
    out += (i > 0 ? "|" : "") + std::string(argv[i]);
  return out;
}

double monotonic_seconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Process_Options, CommandLineSplitting) {
  const struct {
    const char *line;
    const char *words;
  } cases[] = {
      {"ls -l", "ls|-l"},
      {"  a   b  ", "a|b"},
      {"'a b' c", "a b|c"},
      {"\"a b\"c", "a b|c"},
      {"x\"y z\"", "x\"y z\""},
      {"x'y z' w", "x'y z'|w"},
      {"'open quote", "'open quote"},
      {"x\"open", "x\"open"},
      {"", ""},
  };
  for (const auto &c : cases) {
    QEL_Process_Options options;
    ASSERT_EQ(0, options.command_line("%s", c.line));
    EXPECT_EQ(c.words, words(options)) << c.line;
  }

  // At most capacity - 1 words.
  QEL_Process_Options few(true, 100, 100, 4, 3);
  few.command_line("%s", "a b c d");
  EXPECT_EQ("a|b", words(few));
  // A change makes the vector again.
  few.command_line("%s", "e");
  EXPECT_EQ("e", words(few));
}

TEST(Process_Options, CommandLineFromWordsAndFormats) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);

  QEL_Process_Options options(true, 16);
  const char *const argv[] = {"prog", "-x", "arg", nullptr};
  EXPECT_EQ(0, options.command_line(argv));
  EXPECT_STREQ("prog -x arg", options.command_line_buf());
  // Onto the end: "prog -x arg" (11) + " more" would need 11 + 4 + 2.
  const char *const more[] = {"more", nullptr};
  EXPECT_EQ(1, options.command_line(more));
  EXPECT_EQ("QEL_Process:command_line: command line is longer than 16\n",
            capture.last());
  EXPECT_STREQ("prog -x arg", options.command_line_buf());
  const char *const fits[] = {"ok", nullptr};
  EXPECT_EQ(0, options.command_line(fits));
  EXPECT_STREQ("prog -x arg ok", options.command_line_buf());

  // Formats replace the text and are cut at the buffer's length.
  EXPECT_EQ(0, options.command_line("%s %d", "program", 12345678));
  EXPECT_STREQ("program 1234567", options.command_line_buf());
  EXPECT_EQ(0, options.command_line(L"w%ls %d", L"ide", 7));
  EXPECT_STREQ("wide 7", options.command_line_buf());
  EXPECT_EQ("wide|7", words(options));

  QEL_Process_Options none(true, 0);
  EXPECT_EQ(-1, none.command_line("%s", "x"));
}

TEST(Process_Options, EnvironmentEntries) {
  QEL_Process_Options options(true, 64, 64, 4);
  EXPECT_EQ(nullptr, options.env_buf());
  EXPECT_EQ(0, options.setenv("A=%d", 1));
  EXPECT_EQ(0, options.setenv("B", "%s-%d", "two", 2));
  // The entry that would take the last slot of the vector is refused.
  errno = 0;
  EXPECT_EQ(0, options.setenv("C=3"));
  EXPECT_EQ(-1, options.setenv("D=4"));
  EXPECT_EQ(E2BIG, errno);

  char *const *env = options.env_argv();
  EXPECT_STREQ("A=1", env[0]);
  EXPECT_STREQ("B=two-2", env[1]);
  EXPECT_STREQ("C=3", env[2]);
  EXPECT_EQ(nullptr, env[3]);
  // One after the other, an empty entry last.
  const char *buffer = options.env_buf();
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(0, std::memcmp("A=1\0B=two-2\0C=3\0\0", buffer, 17));

  // The buffer is full before the vector.
  QEL_Process_Options small(true, 64, 10, 10);
  const char *const envp[] = {"X=1", "Y=22", "Z=333", nullptr};
  EXPECT_EQ(-1, small.setenv(envp));
  EXPECT_STREQ("X=1", small.env_argv()[0]);
  EXPECT_STREQ("Y=22", small.env_argv()[1]);
  EXPECT_EQ(nullptr, small.env_argv()[2]);

  // A name is never a format, and must be one.
  QEL_Process_Options names;
  EXPECT_EQ(0, names.setenv("P%sQ", "%s", "v"));
  EXPECT_STREQ("P%sQ=v", names.env_argv()[0]);
  EXPECT_EQ(-1, names.setenv("A=B", "%s", "v"));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, names.setenv("", "%s", "v"));
  // Long values get a buffer of their own.
  const std::string big(3000, 'v');
  EXPECT_EQ(0, names.setenv("BIG", "%s", big.c_str()));
  EXPECT_EQ("BIG=" + big, names.env_argv()[1]);
}

TEST(Process_Options, HandlesAndPaths) {
  QEL_Process_Options options;
  QEL_Handle_Set set;
  EXPECT_EQ(0, options.passed_handles(set));
  EXPECT_EQ(0, options.pass_handle(-1));
  EXPECT_EQ(0, options.pass_handle(7));
  EXPECT_EQ(0, options.pass_handle(5));
  EXPECT_EQ(0, options.pass_handle(7));
  EXPECT_EQ(-1, options.pass_handle(QEL_Handle_Set::MAXSIZE));
  EXPECT_EQ(1, options.passed_handles(set));
  EXPECT_EQ(2, set.num_set());
  EXPECT_EQ(0, options.dup_handles(set));

  // Duplicates above 2, closed on release.
  Pipe pipe;
  ASSERT_EQ(0, options.set_handles(pipe.read_end(), pipe.write_end(), -1));
  const int in = options.get_stdin();
  EXPECT_GT(in, 2);
  EXPECT_NE(pipe.read_end(), in);
  EXPECT_GT(options.get_stdout(), 2);
  EXPECT_EQ(-1, options.get_stderr());
  EXPECT_EQ(0, options.release_handles());
  EXPECT_EQ(-1, options.get_stdin());
  EXPECT_EQ(-1, ::fcntl(in, F_GETFD));
  // A handle that cannot be duplicated leaves none behind.
  EXPECT_EQ(-1, options.set_handles(pipe.read_end(), 1000, -1));
  EXPECT_EQ(EBADF, errno);
  EXPECT_EQ(-1, options.get_stdin());

  EXPECT_EQ(0, options.working_directory("/tmp"));
  EXPECT_STREQ("/tmp", options.working_directory());
  const std::string long_path(5000, 'd');
  EXPECT_EQ(-1, options.working_directory(long_path.c_str()));
  EXPECT_EQ(ENAMETOOLONG, errno);
  EXPECT_STREQ("/tmp", options.working_directory());
  EXPECT_EQ(0, options.process_name("/bin/true"));
  EXPECT_STREQ("/bin/true", options.process_name());
  EXPECT_EQ(-1, options.setgroup(0));
  EXPECT_EQ(0, options.getgroup());
}

// Through PATH, with an added variable, all three standard handles
// redirected and another working directory.
TEST(Process, ChildThroughPathWithEnvironmentHandlesAndDirectory) {
  const auto body = [] {
    qel_test::TempDir dir;
    QEL_CHILD_CHECK(!dir.path().empty());
    Pipe in, out, err;
    QEL_Process_Options options;
    options.command_line("sh -c 'echo \"$QEL_PROCESS_VAR\"; pwd; "
                         "echo oops >&2; cat; exit 3'");
    QEL_CHILD_CHECK(options.setenv("QEL_PROCESS_VAR", "%s", "from parent") ==
                    0);
    QEL_CHILD_CHECK(options.set_handles(in.read_end(), out.write_end(),
                                        err.write_end()) == 0);
    QEL_CHILD_CHECK(options.working_directory(dir.path().c_str()) == 0);

    QEL_Process process;
    const pid_t child = process.spawn(options);
    QEL_CHILD_CHECK(child > 0);
    QEL_CHILD_CHECK(process.getpid() == child);
    QEL_CHILD_CHECK(process.running());
    options.release_handles();
    in.close_read();
    out.close_write();
    err.close_write();
    QEL_CHILD_CHECK(::write(in.write_end(), "input", 5) == 5);
    in.close_write();

    const std::string output = out.drain();
    QEL_CHILD_CHECK(output == "from parent\n" + dir.path() + "\ninput");
    QEL_CHILD_CHECK(err.drain() == "oops\n");
    int status = -1;
    QEL_CHILD_CHECK(process.wait(QEL_Time_Value::max_time, &status) == child);
    QEL_CHILD_CHECK(exit_status(status) == 3);
    QEL_CHILD_CHECK(process.exit_code() == status);
    QEL_CHILD_CHECK(!process.running());
    // The options are ready for another spawn as they were.
    QEL_CHILD_CHECK(std::strcmp(options.command_line_buf(),
                                "sh -c 'echo \"$QEL_PROCESS_VAR\"; pwd; "
                                "echo oops >&2; cat; exit 3'") == 0);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// Without inheritance the child has only the variables added, and the
// program is named by its path.
TEST(Process, ChildWithOnlyTheAddedEnvironment) {
  const auto body = [] {
    ::setenv("QEL_PARENT_ONLY", "parent", 1);
    Pipe out;
    QEL_Process_Options options(false);
    options.command_line("sh -c 'echo \"${QEL_PARENT_ONLY-unset} $ADDED\"'");
    options.process_name("/bin/sh");
    options.setenv("ADDED=yes");
    options.set_handles(-1, out.write_end());
    QEL_Process process;
    QEL_CHILD_CHECK(process.spawn(options) > 0);
    options.release_handles();
    out.close_write();
    QEL_CHILD_CHECK(out.drain() == "unset yes\n");
    int status = -1;
    QEL_CHILD_CHECK(process.wait(QEL_Time_Value::max_time, &status) > 0);
    QEL_CHILD_CHECK(exit_status(status) == 0);

    // An added variable replaces the inherited one of the same name.
    QEL_Process_Options replacing;
    Pipe out2;
    replacing.command_line("sh -c 'echo $QEL_PARENT_ONLY'");
    replacing.setenv("QEL_PARENT_ONLY=replaced");
    replacing.set_handles(-1, out2.write_end());
    QEL_Process second;
    QEL_CHILD_CHECK(second.spawn(replacing) > 0);
    replacing.release_handles();
    out2.close_write();
    QEL_CHILD_CHECK(out2.drain() == "replaced\n");
    QEL_CHILD_CHECK(second.wait() > 0);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// Passed handles reach the child and are named at the end of its command
// line, even when they are close-on-exec here and inheritance is off.
TEST(Process, PassedHandlesReachTheChild) {
  const auto body = [] {
    Pipe first, second;
    QEL_Process_Options options;
    // After the script, "+H a +H b" become $0 to $3. The handles are named
    // by path: a shell's ">&n" may take one digit only.
    options.command_line(
        "sh -c 'echo \"$0 $1 $2 $3\" >/dev/fd/$3; echo first >/dev/fd/$1'");
    options.handle_inheritance(false);
    QEL_CHILD_CHECK(options.pass_handle(second.write_end()) == 0);
    QEL_CHILD_CHECK(options.pass_handle(first.write_end()) == 0);
    const std::string command = options.command_line_buf();
    // Ascending, each as " +H <handle>".
    const std::string expected = "+H " + std::to_string(first.write_end()) +
                                 " +H " + std::to_string(second.write_end()) +
                                 "\n";
    QEL_Process process;
    QEL_CHILD_CHECK(process.spawn(options) > 0);
    first.close_write();
    second.close_write();
    QEL_CHILD_CHECK(first.drain() == "first\n");
    QEL_CHILD_CHECK(second.drain() == expected);
    QEL_CHILD_CHECK(process.wait() > 0);
    QEL_CHILD_CHECK(exit_status(process.exit_code()) == 0);
    // The options keep their own text for the next spawn.
    QEL_CHILD_CHECK(command == options.command_line_buf());
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// A child that ends after 0.2 s ends a wait of up to 1 s; a child that
// does not end makes a bounded wait give 0; a zero time-out only polls.
TEST(Process, WaitWithAndWithoutATimeOut) {
  const auto body = [] {
    QEL_Process_Options options;
    options.command_line("sleep 0.2");
    QEL_Process quick;
    const double started = monotonic_seconds();
    const pid_t child = quick.spawn(options);
    QEL_CHILD_CHECK(child > 0);
    int status = -1;
    QEL_CHILD_CHECK(quick.wait(QEL_Time_Value(1), &status) == child);
    // Woken by the child's end, not by the time-out.
    QEL_CHILD_CHECK(monotonic_seconds() - started < 0.9);
    QEL_CHILD_CHECK(exit_status(status) == 0);

    // Blocked on its input until the pipe closes.
    Pipe in;
    QEL_Process_Options blocked;
    blocked.command_line("cat");
    blocked.set_handles(in.read_end());
    QEL_Process sleeper;
    const pid_t second = sleeper.spawn(blocked);
    QEL_CHILD_CHECK(second > 0);
    blocked.release_handles();
    in.close_read();
    QEL_CHILD_CHECK(sleeper.wait(QEL_Time_Value::zero) == 0);
    QEL_CHILD_CHECK(sleeper.wait(QEL_Time_Value(0, 100000), &status) == 0);
    QEL_CHILD_CHECK(sleeper.running());
    QEL_CHILD_CHECK(sleeper.terminate() == 0);
    QEL_CHILD_CHECK(sleeper.wait(QEL_Time_Value::max_time, &status) == second);
    QEL_CHILD_CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QEL_CHILD_CHECK(!sleeper.running());
    errno = 0;
    QEL_CHILD_CHECK(sleeper.wait(QEL_Time_Value::zero) == -1);
    QEL_CHILD_CHECK(errno == ECHILD);

    // Nothing started: nothing to wait for or to signal.
    QEL_Process idle;
    QEL_CHILD_CHECK(idle.wait(QEL_Time_Value(1)) == -1 && errno == ECHILD);
    QEL_CHILD_CHECK(idle.terminate() == -1 && errno == ESRCH);
    QEL_CHILD_CHECK(!idle.running());
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

int sigchld_seen = 0;
void count_sigchld(int) {
  ++sigchld_seen;
}

// A bounded wait puts the caller's SIGCHLD disposition back, and its own
// catches the child's end even when the caller ignores the signal's
// default action.
TEST(Process, BoundedWaitRestoresTheSigchldDisposition) {
  const auto body = [] {
    struct sigaction mine;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_handler = count_sigchld;
    mine.sa_flags = SA_RESTART;
    QEL_CHILD_CHECK(::sigaction(SIGCHLD, &mine, nullptr) == 0);

    QEL_Process_Options options;
    options.command_line("true");
    QEL_Process process;
    const pid_t child = process.spawn(options);
    QEL_CHILD_CHECK(child > 0);
    QEL_CHILD_CHECK(process.wait(QEL_Time_Value(30)) == child);

    struct sigaction now;
    QEL_CHILD_CHECK(::sigaction(SIGCHLD, nullptr, &now) == 0);
    QEL_CHILD_CHECK(now.sa_handler == count_sigchld);
    QEL_CHILD_CHECK((now.sa_flags & SA_RESTART) != 0);
    sigset_t mask;
    QEL_CHILD_CHECK(::sigprocmask(SIG_BLOCK, nullptr, &mask) == 0);
    QEL_CHILD_CHECK(!sigismember(&mask, SIGCHLD));
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// With zombie avoidance the child runs detached: spawn gives 1 and the
// process holds no id that waiting or terminating could act on.
TEST(Process, ZombieAvoidanceLeavesNothingToWaitFor) {
  const auto body = [] {
    Pipe out;
    QEL_Process_Options options;
    options.command_line("echo detached");
    options.avoid_zombies(true);
    options.set_handles(-1, out.write_end());
    QEL_Process process;
    QEL_CHILD_CHECK(process.spawn(options) == 1);
    options.release_handles();
    out.close_write();
    QEL_CHILD_CHECK(out.drain() == "detached\n");
    QEL_CHILD_CHECK(process.getpid() == -1);
    QEL_CHILD_CHECK(!process.running());
    QEL_CHILD_CHECK(process.wait(QEL_Time_Value::zero) == -1 &&
                    errno == ECHILD);
    QEL_CHILD_CHECK(process.terminate() == -1 && errno == ESRCH);
    // The middle process has been collected already.
    QEL_CHILD_CHECK(::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// The hooks run on each side; without exec the child comes back from
// spawn with 0; a prepare that fails stops the spawn.
class Hooked_Process : public QEL_Process {
public:
  explicit Hooked_Process(int report) : report_(report) {}
  int prepare(QEL_Process_Options &) override { return prepare_result; }
  void parent(pid_t child) override { parent_saw = child; }
  void child(pid_t parent) override {
    const std::string text = "child of " + std::to_string(parent);
    (void)::write(report_, text.data(), text.size());
  }
  int prepare_result = 0;
  pid_t parent_saw = 0;

private:
  int report_;
};

TEST(Process, HooksAndForkWithoutExec) {
  const auto body = [] {
    Pipe report;
    QEL_Process_Options options;
    options.creation_flags(QEL_Process_Options::NO_EXEC);
    Hooked_Process process(report.write_end());
    const pid_t child = process.spawn(options);
    if (child == 0)
      ::_exit(42); // the child, back from spawn
    QEL_CHILD_CHECK(child > 0);
    QEL_CHILD_CHECK(process.parent_saw == child);
    report.close_write();
    QEL_CHILD_CHECK(report.drain() == "child of " + std::to_string(::getpid()));
    int status = -1;
    QEL_CHILD_CHECK(process.wait(QEL_Time_Value::max_time, &status) == child);
    QEL_CHILD_CHECK(exit_status(status) == 42);

    Hooked_Process refused(-1);
    refused.prepare_result = -1;
    QEL_CHILD_CHECK(refused.spawn(options) == -1);
    QEL_CHILD_CHECK(refused.getpid() == -1);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// A child that cannot get where it should ends with the error as its exit
// status instead of running the program.
TEST(Process, ChildFailuresEndTheChildWithTheError) {
  const auto body = [] {
    const struct {
      const char *command;
      const char *directory;
      int status;
    } cases[] = {
        {"qel-no-such-program-anywhere", "", ENOENT},
        {"true", "/nonexistent/qel-dir", ENOENT},
        {"/etc/passwd", "", EACCES},
    };
    for (const auto &c : cases) {
      QEL_Process_Options options;
      options.command_line("%s", c.command);
      options.working_directory(c.directory);
      QEL_Process process;
      QEL_CHILD_CHECK(process.spawn(options) > 0);
      int status = -1;
      QEL_CHILD_CHECK(process.wait(QEL_Time_Value::max_time, &status) > 0);
      QEL_CHILD_CHECK(exit_status(status) == c.status);
    }
    // Nothing to run is refused before any fork.
    QEL_Process_Options empty;
    QEL_Process process;
    errno = 0;
    QEL_CHILD_CHECK(process.spawn(empty) == -1 && errno == EINVAL);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

TEST(Process, ProcessGroup) {
  const auto body = [] {
    Pipe in;
    QEL_Process_Options options;
    options.command_line("cat");
    options.set_handles(in.read_end());
    options.setgroup(0);
    QEL_Process process;
    const pid_t child = process.spawn(options);
    QEL_CHILD_CHECK(child > 0);
    options.release_handles();
    in.close_read();
    // The child may not have reached setpgid yet; its group changes
    // once.
    pid_t group = ::getpgid(child);
    while (group == ::getpgid(0))
      group = ::getpgid(child);
    QEL_CHILD_CHECK(group == child);
    in.close_write();
    QEL_CHILD_CHECK(process.wait() == child);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// Ids: supplementary groups go with a drop from root, and a drop that the
// system refuses ends the child instead of running the program.
TEST(Process, DroppingPrivileges) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to change ids";
  const auto body = [] {
    const uid_t user = 54321;
    const gid_t group = 54321;
    Pipe out;
    QEL_Process_Options options;
    options.command_line("sh -c 'id -u; id -g; id -G'");
    options.setruid(user);
    options.seteuid(user);
    options.setrgid(group);
    options.setegid(group);
    options.set_handles(-1, out.write_end());
    QEL_Process process;
    QEL_CHILD_CHECK(process.spawn(options) > 0);
    options.release_handles();
    out.close_write();
    QEL_CHILD_CHECK(out.drain() == "54321\n54321\n54321\n");
    QEL_CHILD_CHECK(process.wait() > 0);
    QEL_CHILD_CHECK(exit_status(process.exit_code()) == 0);

    // Now without the rights to go back to root.
    QEL_CHILD_CHECK(::setgroups(0, nullptr) == 0);
    QEL_CHILD_CHECK(::setgid(group) == 0 && ::setuid(user) == 0);
    qel_test::TempDir dir;
    const std::string marker = dir.path() + "/ran";
    QEL_Process_Options to_root;
    to_root.command_line("touch %s", marker.c_str());
    to_root.setruid(0);
    to_root.seteuid(0);
    QEL_Process refused;
    QEL_CHILD_CHECK(refused.spawn(to_root) > 0);
    QEL_CHILD_CHECK(refused.wait() > 0);
    QEL_CHILD_CHECK(exit_status(refused.exit_code()) == EPERM);
    QEL_CHILD_CHECK(!qel_test::exists(marker));
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

} // namespace
