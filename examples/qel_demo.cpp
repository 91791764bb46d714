// What the system can do so far: threads created through the framework meet
// at a barrier round after round, a timed condition wait runs out with ETIME,
// and a waitable event in a mapped file wakes a second process.
#include "qel/Barrier.h"
#include "qel/Condition_Thread_Mutex.h"
#include "qel/Guard_T.h"
#include "qel/OS_NS_Thread.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Value.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 3;

struct Meeting {
  QEL_Thread_Barrier barrier{kThreads};
  QEL_Thread_Mutex lock;
  int arrivals[kRounds] = {};
};

void *meet(void *arg) {
  auto *meeting = static_cast<Meeting *>(arg);
  for (int round = 0; round < kRounds; ++round) {
    {
      QEL_Guard<QEL_Thread_Mutex> guard(meeting->lock);
      ++meeting->arrivals[round];
    }
    meeting->barrier.wait();
  }
  return nullptr;
}

int barrier_demo() {
  Meeting meeting;
  QEL_hthread_t threads[kThreads];
  for (QEL_hthread_t &t : threads) {
    if (QEL_OS::thr_create(meet, &meeting, THR_JOINABLE, nullptr, &t) != 0) {
      std::perror("thr_create");
      return 1;
    }
  }
  for (QEL_hthread_t t : threads)
    QEL_OS::thr_join(t, nullptr);
  for (int round = 0; round < kRounds; ++round)
    std::printf("barrier: round %d, %d of %d threads met\n", round + 1,
                meeting.arrivals[round], kThreads);
  return 0;
}

int timed_wait_demo() {
  QEL_Thread_Mutex lock;
  QEL_Condition_Thread_Mutex nobody_signals(lock);
  QEL_Guard<QEL_Thread_Mutex> guard(lock);
  const QEL_Time_Value start = QEL_OS::gettimeofday();
  const QEL_Time_Value deadline = start + QEL_Time_Value(0, 200000);
  const int result = nobody_signals.wait(&deadline);
  const int error = errno;
  const QEL_Time_Value waited = QEL_OS::gettimeofday() - start;
  std::printf("timed wait: result %d, errno %s after %d ms\n", result,
              error == ETIME ? "ETIME" : "other", waited.msec());
  return result == -1 && error == ETIME ? 0 : 1;
}

int shared_event_demo() {
  char dir[] = "/tmp/qel-demo-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string name = std::string(dir) + "/event";
  QEL_event_t event;
  if (QEL_OS::event_init(&event, USYNC_PROCESS, nullptr, 0, 0, name.c_str()) !=
      0) {
    std::perror("event_init");
    return 1;
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    // The child opens the same name and so maps the parent's record.
    QEL_event_t mine;
    if (QEL_OS::event_init(&mine, USYNC_PROCESS, nullptr, 0, 0, name.c_str()) !=
        0)
      _exit(2);
    QEL_Time_Value limit(30);
    const int result = QEL_OS::event_timedwait(&mine, &limit, 0);
    std::printf("event: child %d woke with result %d\n",
                static_cast<int>(getpid()), result);
    std::fflush(stdout);
    QEL_OS::event_destroy(&mine);
    _exit(result == 0 ? 0 : 1);
  }
  std::printf("event: parent %d signals\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  QEL_OS::event_signal(&event);
  int status = 0;
  waitpid(child, &status, 0);
  QEL_OS::event_destroy(&event);
  rmdir(dir);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace

int main() {
  int failures = barrier_demo() + timed_wait_demo() + shared_event_demo();
  std::printf(failures ? "demo: FAILED\n" : "demo: all steps worked\n");
  return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
