// An acceptor whose accept fails for want of descriptors or memory pauses
// accepting instead of being called again at once: its listener leaves the
// reactor's accept set until a timer of its own brings it back, on the
// select, thread-pool and epoll reactors, for the plain and the strategy
// acceptor. Other errors are passed over as before; closing ends a pause.

#include "qel/Acceptor.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Dev_Poll_Reactor.h"
#include "qel/INET_Addr.h"
#include "qel/Reactor.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Stream.h"
#include "qel/Select_Reactor.h"
#include "qel/Svc_Handler.h"
#include "qel/Synch_Traits.h"
#include "qel/TP_Reactor.h"
#include "qel/Timer_Queue_T.h"
#include "support/Child_Process.h"
#include "support/No_Free_Descriptors.h"
#include "support/Sanitizers.h"

namespace {

using Clock = std::chrono::steady_clock;
typedef QEL_Svc_Handler<QEL_SOCK_Stream, QEL_NULL_SYNCH> Svc_Base;

// Sends back what it reads; goes when the client does.
class Echo : public Svc_Base {
public:
  explicit Echo(QEL_Thread_Manager *thr_mgr = nullptr) : Svc_Base(thr_mgr) {}
  int handle_input(int) override {
    char buffer[64];
    const ssize_t n = this->peer().recv(buffer, sizeof buffer);
    if (n <= 0)
      return -1;
    return this->peer().send_n(buffer, static_cast<size_t>(n)) == n ? 0 : -1;
  }
};

typedef QEL_Acceptor<Echo, QEL_SOCK_Acceptor> Echo_Acceptor;
typedef QEL_Strategy_Acceptor<Echo, QEL_SOCK_Acceptor> Echo_Strategy_Acceptor;

struct Reactor_Kind {
  const char *name;
  std::function<QEL_Reactor_Impl *()> make;
};

const std::vector<Reactor_Kind> &reactor_kinds() {
  static const std::vector<Reactor_Kind> kinds = {
      {"select", [] { return new QEL_Select_Reactor; }},
      {"thread pool", [] { return new QEL_TP_Reactor; }},
      {"epoll", [] { return new QEL_Dev_Poll_Reactor; }},
  };
  return kinds;
}

// An acceptor that records its accept events, failed accepts and timer
// upcalls, pauses for `delay`, and whose accept fails with `fake_error`
// when that is set.
template <class ACCEPTOR> class Watched : public ACCEPTOR {
public:
  // On 127.0.0.1, the handlers (for a strategy acceptor, too) on `reactor`.
  int open_on(QEL_Reactor &reactor) {
    const QEL_INET_Addr any_port(uint16_t{0}, "127.0.0.1");
    if constexpr (std::is_same<ACCEPTOR, Echo_Strategy_Acceptor>::value) {
      creation_.reset(new QEL_Creation_Strategy<Echo>(nullptr, &reactor));
      return ACCEPTOR::open(any_port, &reactor, creation_.get(), nullptr,
                            nullptr, nullptr);
    } else {
      return ACCEPTOR::open(any_port, &reactor);
    }
  }

  int handle_input(int listener) override {
    ++inputs;
    return ACCEPTOR::handle_input(listener);
  }
  int handle_accept_error() override {
    failures.push_back({errno, Clock::now()});
    return ACCEPTOR::handle_accept_error();
  }
  // A subclass's own timers stay its own.
  int handle_timeout(const QEL_Time_Value &, const void *) override {
    ++timeouts;
    return 0;
  }

  struct Failure {
    int error;
    Clock::time_point at;
  };
  int inputs = 0;
  int timeouts = 0;
  std::vector<Failure> failures;
  QEL_Time_Value delay{0, 100000};
  int fake_error = 0;

protected:
  QEL_Time_Value accept_error_delay() const override { return delay; }
  int accept_svc_handler(Echo *sh) override {
    if (fake_error == 0)
      return ACCEPTOR::accept_svc_handler(sh);
    sh->close(qel_acceptor::CLOSE_DURING_NEW_CONNECTION);
    errno = fake_error;
    return -1;
  }

private:
  std::unique_ptr<QEL_Creation_Strategy<Echo>> creation_;
};

// Whether the reactor watches the listener for connections (the select
// reactors report that as reading).
bool accepting(QEL_Reactor &reactor, int listener) {
  const int mask = reactor.mask_ops(listener, 0, QEL_Reactor::GET_MASK);
  return mask != -1 && (mask & (QEL_Event_Handler::ACCEPT_MASK |
                                QEL_Event_Handler::READ_MASK)) != 0;
}

// Runs the event loop until `done` or a generous time-out; whether `done`.
bool run_until(QEL_Reactor &reactor, const std::function<bool()> &done) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (Clock::now() > deadline)
      return false;
    QEL_Time_Value slice(0, 50000);
    if (reactor.handle_events(&slice) == -1)
      return false;
  }
  return true;
}

TEST(Accept_Pause, AShortageOfDescriptorsOrMemoryPausesOtherErrorsDoNot) {
  struct Case {
    int error;
    long delay_usec;
    int result;
    bool pauses;
  };
  const Case cases[] = {
      {EMFILE, 20000, 0, true},        {ENFILE, 20000, 0, true},
      {ENOBUFS, 20000, 0, true},       {ENOMEM, 20000, 0, true},
      {ECONNABORTED, 20000, 0, false}, {EPROTO, 20000, 0, false},
      {EMFILE, 0, -1, false}, // no delay: the acceptor is given up
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    SCOPED_TRACE(c.delay_usec);
    QEL_Reactor reactor;
    Watched<Echo_Acceptor> acceptor;
    ASSERT_EQ(0, acceptor.open_on(reactor));
    const int listener = acceptor.get_handle();
    acceptor.fake_error = c.error;
    acceptor.delay = QEL_Time_Value(0, c.delay_usec);
    errno = 0;
    EXPECT_EQ(c.result, acceptor.handle_input(listener));
    EXPECT_EQ(c.result == -1 ? c.error : 0, errno);
    EXPECT_EQ(c.pauses, !accepting(reactor, listener));
    EXPECT_EQ(c.pauses, !reactor.timer_queue()->is_empty());
    if (!c.pauses)
      continue;
    // A second failure meanwhile keeps the one pause.
    EXPECT_EQ(0, acceptor.handle_input(listener));
    EXPECT_TRUE(
        run_until(reactor, [&] { return accepting(reactor, listener); }));
    EXPECT_TRUE(reactor.timer_queue()->is_empty());
    EXPECT_EQ(0, acceptor.timeouts);
  }
}

// Closing a paused acceptor, or its destructor, ends the pause: nothing
// is left in the reactor to call it back. A reactor closed under a paused
// acceptor closes it, and the acceptor then goes without touching the
// timers.
template <class ACCEPTOR> void close_while_paused(const Reactor_Kind &kind) {
  enum End { CLOSE, DESTRUCTOR, REACTOR_CLOSE };
  for (const End end : {CLOSE, DESTRUCTOR, REACTOR_CLOSE}) {
    SCOPED_TRACE(kind.name);
    SCOPED_TRACE(end);
    QEL_Reactor reactor(kind.make(), true);
    {
      Watched<ACCEPTOR> acceptor;
      ASSERT_EQ(0, acceptor.open_on(reactor));
      acceptor.fake_error = EMFILE;
      acceptor.delay = QEL_Time_Value(3600);
      EXPECT_EQ(0, acceptor.handle_input(acceptor.get_handle()));
      ASSERT_FALSE(reactor.timer_queue()->is_empty());
      if (end == CLOSE) {
        EXPECT_EQ(0, acceptor.close());
      } else if (end == REACTOR_CLOSE) {
        EXPECT_EQ(0, reactor.close());
        EXPECT_EQ(nullptr, acceptor.reactor());
      }
    }
    if (end == REACTOR_CLOSE)
      continue;
    EXPECT_TRUE(reactor.timer_queue()->is_empty());
    QEL_Time_Value none(0);
    EXPECT_EQ(0, reactor.handle_events(&none));
  }
}

TEST(Accept_Pause, ClosingWhilePausedEndsThePause) {
  for (const Reactor_Kind &kind : reactor_kinds()) {
    close_while_paused<Echo_Acceptor>(kind);
    close_while_paused<Echo_Strategy_Acceptor>(kind);
  }
}

// The connection a client makes while the process has no descriptor left:
// every accept fails with EMFILE. The acceptor tries again only once the
// delay is over, no accept event reaching it meanwhile; once a descriptor
// is free the queued client is accepted and served.
template <class ACCEPTOR> void starve_then_serve(const Reactor_Kind &kind) {
  SCOPED_TRACE(kind.name);
  QEL_Reactor reactor(kind.make(), true);
  Watched<ACCEPTOR> acceptor;
  ASSERT_EQ(0, acceptor.open_on(reactor));
  QEL_INET_Addr server;
  ASSERT_EQ(0, acceptor.acceptor().get_local_addr(server));
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_NE(-1, client);
  {
    qel_test::No_Free_Descriptors none;
    ASSERT_TRUE(none.held());
    // The kernel completes the connection into the listener's queue.
    ASSERT_EQ(0, ::connect(client, static_cast<sockaddr *>(server.get_addr()),
                           static_cast<socklen_t>(server.get_size())));
    ASSERT_TRUE(
        run_until(reactor, [&] { return acceptor.failures.size() >= 2; }));
    ASSERT_EQ(2u, acceptor.failures.size());
    EXPECT_EQ(EMFILE, acceptor.failures[0].error);
    EXPECT_EQ(EMFILE, acceptor.failures[1].error);
    EXPECT_GE(acceptor.failures[1].at - acceptor.failures[0].at,
              std::chrono::milliseconds(90));
    EXPECT_EQ(2, acceptor.inputs);
  }
  ASSERT_EQ(4, ::send(client, "ping", 4, 0));
  pollfd reply{client, POLLIN, 0};
  ASSERT_TRUE(run_until(reactor, [&] { return ::poll(&reply, 1, 0) == 1; }));
  char echoed[4] = {};
  EXPECT_EQ(4, ::recv(client, echoed, sizeof echoed, 0));
  EXPECT_EQ(0, std::memcmp("ping", echoed, 4));
  EXPECT_EQ(2u, acceptor.failures.size());
  EXPECT_EQ(0, acceptor.timeouts);
  ::close(client);
}

TEST(Accept_Pause, OutOfDescriptorsTheAcceptorWaitsThenServes) {
  // UndefinedBehaviorSanitizer, built with AddressSanitizer here, checks a
  // virtual call's object through a pipe: with no descriptor left it
  // reports every such call.
  if (QEL_TEST_ASAN)
    GTEST_SKIP() << "the sanitizer's checks need descriptors of their own";
  // The cases spend their time waiting for timers: they run side by side,
  // each in a child of its own.
  struct Child {
    std::string name;
    pid_t pid;
  };
  std::vector<Child> children;
  for (const Reactor_Kind &kind : reactor_kinds())
    for (const bool strategic : {false, true}) {
      const pid_t pid = qel_test::spawn([&] {
        if (strategic)
          starve_then_serve<Echo_Strategy_Acceptor>(kind);
        else
          starve_then_serve<Echo_Acceptor>(kind);
        return ::testing::Test::HasFailure() ? 1 : 0;
      });
      ASSERT_NE(-1, pid);
      children.push_back(
          {std::string(kind.name) +
               (strategic ? ", strategy acceptor" : ", plain acceptor"),
           pid});
    }
  for (const Child &child : children)
    EXPECT_EQ(0, qel_test::wait_child(child.pid)) << child.name;
}

} // namespace
