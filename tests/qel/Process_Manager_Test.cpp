#include "qel/Process_Manager.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Dirent_Selector.h"
#include "qel/Reactor.h"
#include "qel/Sched_Params.h"
#include "support/Child_Process.h"
#include "support/Cloexec_Pipe.h"
#include "support/Log_Capture.h"

// Each case runs in a child of the test: children are reaped with
// waitpid(-1) and SIGCHLD is registered process-wide. The bounded waits of
// QEL_Process, which swap SIGCHLD's disposition, are tested apart.

namespace {

// A pipe whose read end the children hold: they run until its write end
// closes.
using Gate = qel_test::Cloexec_Pipe;

// Options for a child that ends when the gate opens.
void wait_at(QEL_Process_Options &options, Gate &gate) {
  options.command_line("cat");
  options.set_handles(gate.read_end());
}

// Records every exit and close it is told about, per process id.
class Exit_Recorder : public QEL_Event_Handler {
public:
  int handle_exit(QEL_Process *process) override {
    events[process->getpid()].push_back(
        "exit " + std::to_string(WEXITSTATUS(process->exit_code())));
    return exit_result;
  }
  int handle_close(int handle, unsigned long mask) override {
    events[handle].push_back("close " + std::to_string(mask));
    ++closes;
    return 0;
  }
  std::map<int, std::vector<std::string>> events;
  int closes = 0;
  int exit_result = 0;
};

// A manager on a reactor reaps from the event loop: each child's handler
// hears handle_exit, then handle_close, once.
TEST(Process_Manager, ReapsThroughTheReactor) {
  const auto body = [] {
    QEL_Reactor reactor;
    QEL_CHILD_CHECK(reactor.implementation() != nullptr);
    QEL_Process_Manager manager(4, &reactor);
    QEL_CHILD_CHECK(manager.reactor() == &reactor);
    Exit_Recorder recorder;
    std::vector<pid_t> children;
    for (int code = 0; code < 3; ++code) {
      QEL_Process_Options options;
      options.command_line("sh -c 'exit %d'", code);
      const pid_t child = manager.spawn(options, &recorder);
      QEL_CHILD_CHECK(child > 0);
      children.push_back(child);
    }
    QEL_CHILD_CHECK(manager.managed() == 3);
    for (int round = 0; round < 100 && recorder.closes < 3; ++round) {
      QEL_Time_Value limit(10);
      reactor.handle_events(limit);
    }
    QEL_CHILD_CHECK(recorder.closes == 3);
    QEL_CHILD_CHECK(manager.managed() == 0);
    for (int code = 0; code < 3; ++code) {
      const std::vector<std::string> expected = {"exit " + std::to_string(code),
                                                 "close 0"};
      QEL_CHILD_CHECK(recorder.events[children[code]] == expected);
    }
    QEL_CHILD_CHECK(recorder.events.size() == 3);

    // Closing gives up the SIGCHLD registration.
    QEL_CHILD_CHECK(manager.close() == 0);
    QEL_CHILD_CHECK(manager.reactor() == nullptr);
    QEL_Event_Handler *registered = &recorder;
    QEL_CHILD_CHECK(reactor.handler(SIGCHLD, &registered) == -1 ||
                    registered == nullptr);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// SIGCHLD arrives in signal context, where the reactor's notification queue
// (a lock, perhaps an allocation) must not be touched: the manager wakes
// the event loop through a pipe of its own, and the loop reaps.
TEST(Process_Manager, SignalContextLeavesTheReactorAlone) {
  const auto body = [] {
    QEL_Reactor reactor;
    QEL_CHILD_CHECK(reactor.implementation() != nullptr);
    QEL_Process_Manager manager(4, &reactor);
    Exit_Recorder recorder;
    QEL_Process_Options options;
    options.command_line("sh -c 'exit 7'");
    sigset_t chld, previous;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    // The real signal stays out of the way; the dispatch is done by hand.
    QEL_CHILD_CHECK(::pthread_sigmask(SIG_BLOCK, &chld, &previous) == 0);
    const pid_t child = manager.spawn(options, &recorder);
    QEL_CHILD_CHECK(child > 0);
    // Ended, but left for the manager to reap.
    siginfo_t ended{};
    QEL_CHILD_CHECK(::waitid(P_PID, child, &ended, WEXITED | WNOWAIT) == 0);
    QEL_CHILD_CHECK(manager.handle_signal(SIGCHLD) == 0);
    QEL_CHILD_CHECK(reactor.purge_pending_notifications(&manager) == 0);
    for (int round = 0; round < 100 && recorder.closes < 1; ++round) {
      QEL_Time_Value limit(10);
      reactor.handle_events(limit);
    }
    const std::vector<std::string> expected = {"exit 7", "close 0"};
    QEL_CHILD_CHECK(recorder.events[child] == expected);
    QEL_CHILD_CHECK(manager.close() == 0);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// wait(timeout) reaps what ends and reports how many are still running.
TEST(Process_Manager, WaitWithADeadline) {
  const auto body = [] {
    QEL_Process_Manager manager;
    Gate gate;
    QEL_Process_Options quick;
    quick.command_line("true");
    const pid_t first = manager.spawn(quick);
    QEL_CHILD_CHECK(first > 0);
    QEL_Process_Options slow;
    wait_at(slow, gate);
    QEL_CHILD_CHECK(manager.spawn(slow) > 0);
    QEL_CHILD_CHECK(manager.spawn(slow) > 0);
    gate.close_read();
    // The quick one has ended (not yet reaped) before the wait
    // starts.
    siginfo_t info;
    QEL_CHILD_CHECK(::waitid(P_PID, static_cast<id_t>(first), &info,
                             WEXITED | WNOWAIT) == 0);
    QEL_CHILD_CHECK(manager.wait(QEL_Time_Value(0, 50000)) == 2);
    QEL_CHILD_CHECK(manager.find_proc(first) == -1);
    gate.close_write();
    QEL_CHILD_CHECK(manager.wait() == 0);
    QEL_CHILD_CHECK(manager.managed() == 0);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// Waiting for one process, for any, polling, and for what is not managed.
TEST(Process_Manager, WaitForOneOrAny) {
  const auto body = [] {
    // The logger names this child, not the process it was forked from.
    QEL_Log_Msg::instance()->sync(nullptr);
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    QEL_Log_Msg::instance()->priority_mask(~0UL, QEL_Log_Msg::PER_PROCESS);

    QEL_Process_Manager manager;
    Exit_Recorder recorder;
    Gate gate;
    QEL_Process_Options slow;
    wait_at(slow, gate);
    const pid_t a = manager.spawn(slow, &recorder);
    const pid_t b = manager.spawn(slow, &recorder);
    QEL_CHILD_CHECK(a > 0 && b > 0);
    gate.close_read();

    QEL_CHILD_CHECK(manager.wait(0, QEL_Time_Value::zero) == 0);
    QEL_CHILD_CHECK(manager.wait(b, QEL_Time_Value(0, 20000)) == 0);
    QEL_CHILD_CHECK(manager.terminate(b) == 0);
    int status = -1;
    QEL_CHILD_CHECK(manager.wait(b, &status) == b);
    QEL_CHILD_CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QEL_CHILD_CHECK(recorder.events[b].size() == 2);
    QEL_CHILD_CHECK(manager.find_proc(b) == -1);
    QEL_CHILD_CHECK(manager.wait(b, QEL_Time_Value::zero) == -1 &&
                    errno == ECHILD);

    // A child the manager did not start is reaped all the same, and said.
    const pid_t stranger = ::fork();
    if (stranger == 0)
      ::_exit(0);
    QEL_CHILD_CHECK(manager.wait(0, QEL_Time_Value(30)) == stranger);
    const std::string said = capture.last();
    QEL_CHILD_CHECK(said.rfind("(" + std::to_string(::getpid()) + "|", 0) == 0);
    QEL_CHILD_CHECK(said.find(") oops, reaped unmanaged " +
                              std::to_string(stranger) + "\n") !=
                    std::string::npos);

    gate.close_write();
    QEL_CHILD_CHECK(manager.wait(0, &status) == a);
    QEL_CHILD_CHECK(recorder.events[a] ==
                    (std::vector<std::string>{"exit 0", "close 0"}));
    QEL_CHILD_CHECK(manager.managed() == 0);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// Exit handlers: one per process or a default one; a replaced handler is
// closed; a default handler that answers -1 is closed and forgotten.
TEST(Process_Manager, ExitHandlers) {
  const auto body = [] {
    QEL_Process_Manager manager;
    Exit_Recorder first, second, fallback;
    Gate gate;
    QEL_Process_Options slow;
    wait_at(slow, gate);
    const pid_t a = manager.spawn(slow, &first);
    const pid_t b = manager.spawn(slow);
    QEL_CHILD_CHECK(a > 0 && b > 0);
    gate.close_read();

    QEL_CHILD_CHECK(manager.register_handler(&second, a) == 0);
    QEL_CHILD_CHECK(first.events[-1] == std::vector<std::string>{"close 0"});
    QEL_CHILD_CHECK(manager.register_handler(&fallback) == 0);
    fallback.exit_result = -1;
    QEL_CHILD_CHECK(manager.register_handler(&first, 99999999) == -1 &&
                    errno == EINVAL);

    gate.close_write();
    QEL_CHILD_CHECK(manager.wait() == 0);
    QEL_CHILD_CHECK(second.events[a] ==
                    (std::vector<std::string>{"exit 0", "close 0"}));
    // b has no handler of its own: the default one hears its exit,
    // answers -1, and is closed and forgotten.
    QEL_CHILD_CHECK(fallback.events[b] == std::vector<std::string>{"exit 0"});
    QEL_CHILD_CHECK(fallback.events[-1] == std::vector<std::string>{"close 0"});
    QEL_CHILD_CHECK(fallback.closes == 1);
    QEL_CHILD_CHECK(manager.close() == 0);
    QEL_CHILD_CHECK(fallback.closes == 1);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// Processes the application owns: inserted, removed, terminated, and
// closed with the manager; unmanaged ids are refused.
TEST(Process_Manager, ApplicationProcessesAndTheTable) {
  const auto body = [] {
    QEL_Process_Manager manager(1);
    Exit_Recorder recorder;
    Gate gate;
    QEL_Process_Options slow;
    wait_at(slow, gate);
    QEL_Process mine;
    const pid_t a = manager.spawn(&mine, slow, &recorder);
    QEL_CHILD_CHECK(a > 0 && mine.getpid() == a);
    QEL_Process outside;
    const pid_t b = outside.spawn(slow);
    QEL_CHILD_CHECK(b > 0);
    gate.close_read();
    QEL_CHILD_CHECK(manager.insert_proc(&outside, &recorder) == 0);
    QEL_CHILD_CHECK(manager.insert_proc(&outside) == -1 && errno == EEXIST);
    QEL_Process never_started;
    QEL_CHILD_CHECK(manager.insert_proc(&never_started) == -1 &&
                    errno == EINVAL);
    // The table grew past its first size.
    QEL_CHILD_CHECK(manager.managed() == 2);
    QEL_CHILD_CHECK(manager.find_proc(a) == 0 && manager.find_proc(b) == 1);
    QEL_CHILD_CHECK(manager.resize(50) == 0);
    QEL_CHILD_CHECK(manager.find_proc(a) == 0 && manager.find_proc(b) == 1);

    QEL_CHILD_CHECK(manager.terminate(12345678) == -1 && errno == EINVAL);
    QEL_CHILD_CHECK(manager.terminate(12345678, SIGTERM) == -1);
    QEL_CHILD_CHECK(manager.remove(12345678) == -1);
    const QEL_Sched_Params params(QEL_SCHED_OTHER, 0, QEL_SCOPE_PROCESS);
    QEL_CHILD_CHECK(manager.set_scheduler(params, 12345678) == -1);
    QEL_CHILD_CHECK(manager.set_scheduler(params, a) == 0);
    QEL_CHILD_CHECK(manager.set_scheduler_all(params) == 0);

    // Removing lets a process go without waiting for it.
    QEL_CHILD_CHECK(manager.remove(b) == 0);
    QEL_CHILD_CHECK(recorder.events[b] == std::vector<std::string>{"close 0"});
    QEL_CHILD_CHECK(manager.terminate(a, SIGTERM) == 0);
    QEL_CHILD_CHECK(manager.wait(a) == a);
    QEL_CHILD_CHECK(WIFSIGNALED(mine.exit_code()));
    // The application's processes are still its own.
    QEL_CHILD_CHECK(mine.getpid() == a);
    gate.close_write();
    QEL_CHILD_CHECK(outside.wait() == b);

    // Closing lets every process go.
    QEL_Process_Options more;
    Gate second_gate;
    wait_at(more, second_gate);
    QEL_CHILD_CHECK(manager.spawn(more, &recorder) > 0);
    second_gate.close_read();
    QEL_CHILD_CHECK(manager.close() == 0);
    QEL_CHILD_CHECK(manager.managed() == 0);
    second_gate.close_write();
    QEL_CHILD_CHECK(::wait(nullptr) > 0);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

// A process started with zombie avoidance has no id the parent knows:
// the manager must not keep it (it would stand for process 1).
TEST(Process_Manager, ZombieAvoidanceIsNotManaged) {
  const auto body = [] {
    QEL_Process_Manager manager;
    Exit_Recorder recorder;
    QEL_Process_Options options;
    options.command_line("true");
    options.avoid_zombies(true);
    QEL_CHILD_CHECK(manager.spawn(options, &recorder) == 1);
    QEL_Process mine;
    QEL_CHILD_CHECK(manager.spawn(&mine, options) == 1);
    QEL_CHILD_CHECK(manager.managed() == 0);
    QEL_CHILD_CHECK(manager.find_proc(1) == -1);
    QEL_CHILD_CHECK(manager.terminate(1) == -1 && errno == EINVAL);
    QEL_CHILD_CHECK(manager.wait(1, QEL_Time_Value::zero) == -1);
    pid_t ids[2] = {0, 0};
    QEL_CHILD_CHECK(manager.spawn_n(2, options, ids) == 0);
    QEL_CHILD_CHECK(ids[0] == 1 && ids[1] == 1);
    QEL_CHILD_CHECK(manager.managed() == 0);
    QEL_CHILD_CHECK(recorder.events.empty());
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

int tasks_of_this_process() {
  QEL_Dirent_Selector tasks;
  return tasks.open("/proc/self/task", [](const dirent *entry) {
    return entry->d_name[0] != '.' ? 1 : 0;
  });
}

// The second of three spawns fails (the process limit is reached): the
// ids are the first child's, then -1, -1.
TEST(Process_Manager, SpawnNStopsAtTheFirstFailure) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to run under an otherwise unused user id";
  const auto body = [] {
    // An unused user id, so that its process count is ours alone.
    QEL_CHILD_CHECK(::setgroups(0, nullptr) == 0);
    QEL_CHILD_CHECK(::setgid(54322) == 0 && ::setuid(54322) == 0);
    // Room for one more task than this process has (a sanitizer may
    // run a thread of its own).
    const rlim_t room = static_cast<rlim_t>(tasks_of_this_process() + 1);
    const rlimit limit = {room, room};
    QEL_CHILD_CHECK(::setrlimit(RLIMIT_NPROC, &limit) == 0);

    QEL_Process_Manager manager;
    Gate gate;
    QEL_Process_Options slow;
    wait_at(slow, gate);
    pid_t ids[3] = {0, 0, 0};
    errno = 0;
    QEL_CHILD_CHECK(manager.spawn_n(3, slow, ids) == -1);
    QEL_CHILD_CHECK(errno == EAGAIN);
    QEL_CHILD_CHECK(ids[0] > 0 && ids[1] == -1 && ids[2] == -1);
    QEL_CHILD_CHECK(manager.managed() == 1);
    gate.close_read();
    gate.close_write();
    QEL_CHILD_CHECK(manager.wait() == 0);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

TEST(Process_Manager, ProcessWideInstance) {
  const auto body = [] {
    QEL_Process_Manager *made = QEL_Process_Manager::instance();
    QEL_CHILD_CHECK(made != nullptr);
    QEL_CHILD_CHECK(QEL_Process_Manager::instance() == made);
    QEL_Process_Manager mine;
    // The one the framework made is handed over to the caller.
    QEL_CHILD_CHECK(QEL_Process_Manager::instance(&mine) == made);
    QEL_CHILD_CHECK(QEL_Process_Manager::instance() == &mine);
    // A caller's manager is never deleted by the framework.
    QEL_Process_Manager::close_singleton();
    QEL_CHILD_CHECK(QEL_Process_Manager::instance() == &mine);
    QEL_CHILD_CHECK(QEL_Process_Manager::instance(nullptr) == &mine);
    delete made;
    // A new one is made on demand and deleted at exit.
    QEL_CHILD_CHECK(QEL_Process_Manager::instance() != nullptr);
    return 0;
  };
  EXPECT_EQ(0, qel_test::run_in_child(body));
}

} // namespace
