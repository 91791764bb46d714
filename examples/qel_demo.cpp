// What the system can do so far: threads created through the framework meet
// at a barrier round after round, a timed condition wait runs out with ETIME,
// a waitable event in a mapped file wakes a second process, and a reactor
// serves a small echo service over TCP on 127.0.0.1.
#include "qel/Barrier.h"
#include "qel/Event_Handler.h"
#include "qel/QEL.h"
#include "qel/Reactor.h"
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
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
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

namespace {

// ------------------------------------------------------------ echo service

// Echoes what one connection sends; deletes itself when the peer closes.
class Echo_Handler : public QEL_Event_Handler {
public:
  explicit Echo_Handler(int handle) : handle_(handle) {}
  int get_handle() const override { return handle_; }
  int handle_input(int) override {
    char buffer[512];
    const ssize_t n = QEL::recv(handle_, buffer, sizeof buffer);
    if (n <= 0)
      return -1;
    return QEL::send_n(handle_, buffer, static_cast<size_t>(n)) == n ? 0 : -1;
  }
  int handle_close(int, unsigned long) override {
    ::close(handle_);
    delete this;
    return 0;
  }

private:
  int handle_;
};

// Accepts connections and gives each one an echo handler.
class Echo_Acceptor : public QEL_Event_Handler {
public:
  explicit Echo_Acceptor(int listener) : listener_(listener) {}
  int get_handle() const override { return listener_; }
  int handle_input(int) override {
    const int handle = ::accept(listener_, nullptr, nullptr);
    if (handle == -1)
      return 0;
    auto *echo = new Echo_Handler(handle);
    if (reactor()->register_handler(echo, READ_MASK) == -1)
      echo->handle_close(handle, READ_MASK);
    return 0;
  }

private:
  int listener_;
};

void *run_loop(void *arg) {
  auto *reactor = static_cast<QEL_Reactor *>(arg);
  reactor->owner(QEL_OS::thr_self());
  reactor->run_reactor_event_loop();
  return nullptr;
}

// A listener on 127.0.0.1 with a port of the system's choice.
int open_listener(sockaddr_in &address) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener == -1 ||
      ::bind(listener, reinterpret_cast<sockaddr *>(&address),
             sizeof address) == -1 ||
      ::listen(listener, 8) == -1 ||
      ::getsockname(listener, reinterpret_cast<sockaddr *>(&address),
                    &length) == -1)
    return -1;
  return listener;
}

int echo_demo() {
  sockaddr_in address;
  const int listener = open_listener(address);
  if (listener == -1) {
    std::perror("echo: listen");
    return 1;
  }
  QEL_Reactor reactor;
  Echo_Acceptor acceptor(listener);
  if (reactor.register_handler(&acceptor, QEL_Event_Handler::ACCEPT_MASK) ==
      -1) {
    std::perror("echo: register");
    return 1;
  }
  QEL_hthread_t loop{};
  if (QEL_OS::thr_create(run_loop, &reactor, THR_JOINABLE, nullptr, &loop) !=
      0) {
    std::perror("echo: thread");
    return 1;
  }

  const char message[] = "hello, reactor";
  char reply[sizeof message] = {};
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  const bool echoed = client != -1 &&
                      ::connect(client, reinterpret_cast<sockaddr *>(&address),
                                sizeof address) == 0 &&
                      QEL::send_n(client, message, sizeof message) ==
                          static_cast<ssize_t>(sizeof message) &&
                      QEL::recv_n(client, reply, sizeof reply) ==
                          static_cast<ssize_t>(sizeof reply) &&
                      std::memcmp(message, reply, sizeof message) == 0;
  if (client != -1)
    ::close(client);

  reactor.deactivate(1);
  QEL_OS::thr_join(loop, nullptr);
  reactor.remove_handler(&acceptor, QEL_Event_Handler::ACCEPT_MASK |
                                        QEL_Event_Handler::DONT_CALL);
  ::close(listener);
  std::printf("echo: port %u echoed \"%s\": %s\n", ntohs(address.sin_port),
              reply, echoed ? "yes" : "NO");
  return echoed ? 0 : 1;
}

} // namespace

int main() {
  int failures =
      barrier_demo() + timed_wait_demo() + shared_event_demo() + echo_demo();
  std::printf(failures ? "demo: FAILED\n" : "demo: all steps worked\n");
  return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
