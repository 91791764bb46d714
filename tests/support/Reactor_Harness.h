#ifndef QEL_TEST_SUPPORT_REACTOR_HARNESS_H
#define QEL_TEST_SUPPORT_REACTOR_HARNESS_H

// What the reactor tests share: socket pairs to make handles ready, event
// loops on real threads, loopback connections, an echoing handler, and a
// thread that keeps signalling another.

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Socket_Pair.h"

#include "qel/Event_Handler.h"
#include "qel/Reactor_Impl.h"
#include "qel/Sig_Handler.h"
#include "qel/Time_Value.h"

namespace qel_test {

// Counts its upcalls; each returns the next value of a script (then 0). An
// input upcall reads one byte unless told not to.
class Scripted_Handler : public QEL_Event_Handler {
public:
  Scripted_Handler(QEL_Reactor_Impl *reactor, int handle,
                   std::vector<int> script = {})
      : reactor_(reactor), handle_(handle), script_(std::move(script)) {}
  // Whatever a test left registered must not be called back once gone.
  ~Scripted_Handler() override {
    reactor_->cancel_timer(this);
    if (handle_ != -1)
      reactor_->remove_handler(handle_, QEL_Event_Handler::ALL_EVENTS_MASK |
                                            QEL_Event_Handler::DONT_CALL);
  }

  int get_handle() const override { return handle_; }
  int handle_input(int h) override {
    threads.push_back(std::this_thread::get_id());
    ++inputs;
    char c;
    if (consume)
      (void)::recv(h, &c, 1, MSG_DONTWAIT);
    if (on_input)
      on_input(h);
    return next();
  }
  int handle_output(int) override {
    ++outputs;
    return next();
  }
  int handle_timeout(const QEL_Time_Value &, const void *) override {
    ++timeouts;
    return 0;
  }
  int handle_exception(int) override {
    ++notifications;
    return 0;
  }
  int handle_close(int h, unsigned long mask) override {
    closed_handle = h;
    closed_mask = mask;
    ++closes;
    return 0;
  }
  int resume_handler() override { return resume_flag; }

  int inputs = 0, outputs = 0, timeouts = 0, notifications = 0, closes = 0;
  int closed_handle = -2;
  unsigned long closed_mask = 0;
  int resume_flag = 0;
  bool consume = true;
  // Runs in every input upcall, before its result is chosen.
  std::function<void(int)> on_input;
  std::vector<std::thread::id> threads;

private:
  int next() {
    if (step_ < script_.size())
      return script_[step_++];
    return 0;
  }
  QEL_Reactor_Impl *reactor_;
  int handle_;
  std::vector<int> script_;
  size_t step_ = 0;
};

// Runs a reactor's event loop on `n` threads until the reactor is
// deactivated; a thread that leaves for any other reason is counted.
template <class REACTOR> class Loop_Threads {
public:
  Loop_Threads(REACTOR &reactor, int n) : reactor_(reactor) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        int r = 0;
        while ((r = reactor_.handle_events()) >= 0)
          ++(r == 1 ? upcalls : empty);
        if (errno != ESHUTDOWN)
          ++bad_exits;
      });
  }
  ~Loop_Threads() { stop(); }
  Loop_Threads(const Loop_Threads &) = delete;
  Loop_Threads &operator=(const Loop_Threads &) = delete;

  void stop() {
    if (threads_.empty())
      return;
    reactor_.deactivate(1);
    for (std::thread &t : threads_)
      t.join();
    threads_.clear();
  }
  std::atomic<int> bad_exits{0};
  // What the loops' handle_events() returned: 1 (an upcall), 0 (none).
  std::atomic<int> upcalls{0}, empty{0};

private:
  REACTOR &reactor_;
  std::vector<std::thread> threads_;
};

// A listening loopback socket on a port the system picks; -1 on failure.
inline int listen_loopback(sockaddr_in &addr, int backlog = 256) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == -1)
    return -1;
  addr = sockaddr_in();
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Client and server ends of `n` loopback connections.
struct Loopback_Connections {
  explicit Loopback_Connections(int n) {
    sockaddr_in addr;
    const int listener = listen_loopback(addr);
    if (listener == -1)
      return;
    for (int i = 0; i < n; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM, 0);
      if (c == -1)
        break;
      clients.push_back(c);
      if (::connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        break;
      const int s = ::accept(listener, nullptr, nullptr);
      if (s == -1)
        break;
      servers.push_back(s);
    }
    ::close(listener);
  }
  ~Loopback_Connections() {
    for (int h : clients)
      ::close(h);
    for (int h : servers)
      ::close(h);
  }
  Loopback_Connections(const Loopback_Connections &) = delete;
  Loopback_Connections &operator=(const Loopback_Connections &) = delete;

  bool complete(size_t n) const {
    return clients.size() == n && servers.size() == n;
  }
  std::vector<int> clients, servers;
};

// Reads exactly n bytes, waiting at most 30 s for each piece.
inline bool read_all(int h, char *buf, size_t n) {
  for (size_t got = 0; got < n;) {
    pollfd p{h, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1)
      return false;
    const ssize_t r = ::recv(h, buf + got, n - got, 0);
    if (r <= 0)
      return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Echoes what it reads; counts upcalls that overlap on its handle.
class Echo_Handler : public QEL_Event_Handler {
public:
  Echo_Handler(int handle, std::atomic<int> *overlaps,
               std::atomic<long> *echoed)
      : handle_(handle), overlaps_(overlaps), echoed_(echoed) {}
  int get_handle() const override { return handle_; }
  int handle_input(int h) override {
    if (inside_.exchange(true))
      overlaps_->fetch_add(1);
    char buf[512];
    const ssize_t n = ::recv(h, buf, sizeof buf, MSG_DONTWAIT);
    int result = 0;
    if (n > 0) {
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t s = ::send(h, buf + sent, n - sent, MSG_NOSIGNAL);
        if (s <= 0) {
          result = -1;
          break;
        }
        sent += s;
      }
      echoed_->fetch_add(n);
    } else if (n == 0 || errno != EAGAIN) {
      result = -1;
    }
    inside_.store(false);
    return result;
  }

private:
  int handle_;
  std::atomic<int> *overlaps_;
  std::atomic<long> *echoed_;
  std::atomic<bool> inside_{false};
};

// Echo stress: `connections` loopback connections, each served by an
// Echo_Handler registered with `reactor`, whose loop runs on `threads`
// threads; every client sends `rounds` messages of `message` bytes, each
// different, and reads them back. Every byte must come back exactly once,
// intact, and no upcall may overlap another on the same handle.
template <class REACTOR>
void echo_stress(REACTOR &reactor, int connections, int threads, int rounds,
                 int message) {
  // Declared first: the reactor's close calls them back.
  std::vector<std::unique_ptr<Echo_Handler>> handlers;
  std::atomic<int> overlaps{0};
  std::atomic<long> echoed{0};
  ASSERT_TRUE(reactor.initialized());
  Loopback_Connections net(connections);
  ASSERT_TRUE(net.complete(static_cast<size_t>(connections)));
  for (int s : net.servers) {
    handlers.emplace_back(new Echo_Handler(s, &overlaps, &echoed));
    ASSERT_EQ(0, reactor.register_handler(handlers.back().get(),
                                          QEL_Event_Handler::READ_MASK));
  }

  Loop_Threads<REACTOR> loops(reactor, threads);
  bool intact = true;
  std::vector<char> out(message), in(message);
  for (int round = 0; round < rounds && intact; ++round) {
    for (int i = 0; i < connections; ++i) {
      for (int k = 0; k < message; ++k)
        out[k] = static_cast<char>(i + k + round);
      ASSERT_EQ(message, ::send(net.clients[i], out.data(), message, 0));
    }
    for (int i = 0; i < connections && intact; ++i) {
      intact = read_all(net.clients[i], in.data(), message);
      for (int k = 0; k < message && intact; ++k)
        intact = in[k] == static_cast<char>(i + k + round);
    }
  }
  loops.stop();
  EXPECT_TRUE(intact);
  EXPECT_EQ(0, loops.bad_exits.load());
  EXPECT_EQ(0, overlaps.load());
  EXPECT_EQ(static_cast<long>(connections) * rounds * message, echoed.load());
  // Nothing more than was sent came back.
  char extra;
  for (int c : net.clients)
    EXPECT_EQ(-1, ::recv(c, &extra, 1, MSG_DONTWAIT));
  reactor.close();
}

// Counts the signals a reactor hands it.
class Signal_Counter : public QEL_Event_Handler {
public:
  int handle_signal(int, siginfo_t *, ucontext_t *) override {
    ++signals;
    return 0;
  }
  std::atomic<int> signals{0};
};

// Sends SIGUSR1 to `target` until told to stop; some arrive while it waits.
// The pause only paces the sender.
class Signal_Sender {
public:
  explicit Signal_Sender(pthread_t target)
      : thread_([this, target] {
          std::unique_lock<std::mutex> lock(lock_);
          do
            ::pthread_kill(target, SIGUSR1);
          // A signal that comes before the wait starts is caught but does
          // not end it, hence the repeats; their pace leaves the target
          // time to see the one that did before the next arrives.
          while (!stopped_.wait_for(lock, std::chrono::milliseconds(50),
                                    [this] { return stop_; }));
        }) {}
  ~Signal_Sender() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }
  Signal_Sender(const Signal_Sender &) = delete;
  Signal_Sender &operator=(const Signal_Sender &) = delete;

private:
  std::mutex lock_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

// In a forked child: a REACTOR made from `args` waits `wait` in
// handle_events() while SIGUSR1 keeps arriving for the Signal_Counter
// registered with it. The child's status: 0 when handle_events() returned
// `expected` and the signal reached the counter (and, for a signal counted
// as the event, the pending flag was cleared); 1 when the registration
// failed, 10 + the result when that differed, 3 when no signal arrived, 4
// when the flag stayed set.
template <class REACTOR, class... ARGS>
int signalled_wait(QEL_Time_Value wait, int expected, ARGS... args) {
  return wait_child(spawn([=] {
    Signal_Counter counter; // closed when the reactor goes
    REACTOR reactor(args...);
    if (reactor.register_handler(SIGUSR1, &counter) == -1)
      return 1;
    QEL_Time_Value left = wait;
    int result;
    int pending_after_wait;
    {
      Signal_Sender sender(::pthread_self());
      result = reactor.handle_events(&left);
      // Read at once: the sender keeps signalling until it is stopped, and
      // a signal caught after the wait sets the flag again, rightly.
      pending_after_wait = QEL_Sig_Handler::sig_pending();
    }
    if (result != expected)
      return 10 + result;
    if (expected == 1 && pending_after_wait != 0)
      return 4;
    return counter.signals > 0 ? 0 : 3;
  }));
}

// Counts as ENABLED: signals when its input upcall starts, then waits for
// the test's go-ahead, reads a byte and returns 0. Notes its destruction.
class Gated_Handler : public QEL_Event_Handler {
public:
  Gated_Handler(int handle, std::atomic<bool> *destroyed)
      : handle_(handle), destroyed_(destroyed) {
    reference_counting_policy().value(Reference_Counting_Policy::ENABLED);
  }
  ~Gated_Handler() override { destroyed_->store(true); }
  int get_handle() const override { return handle_; }
  int handle_input(int h) override {
    entered.set_value();
    proceed.get_future().wait();
    char c;
    (void)::recv(h, &c, 1, MSG_DONTWAIT);
    return 0;
  }
  std::promise<void> entered, proceed;

private:
  int handle_;
  std::atomic<bool> *destroyed_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_REACTOR_HARNESS_H
