#ifndef QEL_TEST_SUPPORT_SOCKET_TRANSPORT_H
#define QEL_TEST_SUPPORT_SOCKET_TRANSPORT_H

// A transport over one end of a real socket, and recording doubles of the
// strategies the transport's output path calls, for tests of that path:
//
// - Socket_Transport writes with writev on a non-blocking socket (waiting
//   with poll when given a time-out, ETIME when it passes), counts its
//   gather writes and its closings, and drains its queue from the
//   reactor's output upcall;
// - Recording_Wait_Strategy says whether the waiting thread can process
//   upcalls (if not, synchronous messages use blocking writes);
// - Block_Flushing_Double drains in the sending thread with blocking
//   writes; Reactive_Flushing_Double asks the reactor for write events and
//   waits until the reactor's thread has sent the message (through the
//   leader/follower event) or emptied the queue.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "qel/Guard_T.h"
#include "qel/Lock.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/Reactor.h"
#include "support/Messaging_Parts.h"
#include "zot/transport/Flushing_Strategy.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/transport/LF_Follower.h"
#include "zot/transport/LF_Follower_Auto_Ptr.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Queued_Message.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Wait_Strategy.h"

namespace qel_test {

class Recording_Wait_Strategy : public ZOT_Wait_Strategy {
public:
  explicit Recording_Wait_Strategy(bool can_process_upcalls = true)
      : upcalls_(can_process_upcalls) {}
  bool can_process_upcalls() const override { return upcalls_; }
  int register_handler() override { return 0; }

private:
  bool upcalls_;
};

// Milliseconds for poll: -1 for no limit.
inline int poll_ms(const QEL_Time_Value *timeout) {
  if (timeout == nullptr)
    return -1;
  return static_cast<int>(timeout->msec());
}

class Socket_Transport;

// The connection's reactor handler: its output upcall drains the queue.
class Socket_Handler : public QEL_Event_Handler {
public:
  Socket_Handler(Socket_Transport &transport, int handle)
      : transport_(transport), handle_(handle) {}
  int get_handle() const override { return handle_; }
  int handle_output(int) override;
  // Called after every output upcall (the reactive double waits on it).
  std::function<void()> after_output;

private:
  Socket_Transport &transport_;
  int handle_;
};

class Socket_Transport : public ZOT_Transport {
public:
  // `handle` is made non-blocking; the caller keeps owning it. With
  // `core`, received requests go to its request dispatcher.
  Socket_Transport(int handle, const Parts &parts, ZOT_ORB_Core *core = nullptr)
      : ZOT_Transport(0, core, 512, with_messaging(parts, core)),
        handler_(*this, handle), handle_(handle) {
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK);
    // Recording must not allocate on the way of a send being counted.
    writes_.reserve(4096);
  }

  ssize_t send(iovec *iov, int iovcnt, size_t &bytes_transferred,
               const QEL_Time_Value *timeout) override {
    bytes_transferred = 0;
    if (fail_with != 0) {
      errno = fail_with;
      return -1;
    }
    for (;;) {
      msghdr msg = msghdr();
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<size_t>(iovcnt);
      const ssize_t n = ::sendmsg(handle_, &msg, MSG_NOSIGNAL);
      if (n >= 0) {
        record(iov, iovcnt, static_cast<size_t>(n));
        bytes_transferred = static_cast<size_t>(n);
        return n;
      }
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN)
        ++full_writes;
      if (errno != EAGAIN || timeout == nullptr)
        return -1;
      pollfd p{handle_, POLLOUT, 0};
      const int ready = ::poll(&p, 1, poll_ms(timeout));
      if (ready == 0) {
        errno = ETIME;
        return -1;
      }
      if (ready == -1 && errno != EINTR)
        return -1;
    }
  }
  ssize_t recv(char *buffer, size_t length, const QEL_Time_Value *) override {
    return ::recv(handle_, buffer, length, 0);
  }
  // As a protocol transport: completes the GIOP header, then sends.
  int send_message(ZOT_OutputCDR &stream, ZOT_Stub *stub,
                   ZOT_ServerRequest *request, ZOT_Message_Semantics semantics,
                   QEL_Time_Value *max_wait_time) override {
    if (messaging_object() == nullptr ||
        messaging_object()->format_message(stream, stub, request) == -1)
      return -1;
    return send_message_shared(stub, semantics, stream.begin(), max_wait_time,
                               &stream);
  }
  int close_connection() override {
    ++closed;
    return 0;
  }
  QEL_Event_Handler *event_handler_i() override { return &handler_; }
  Socket_Handler &handler() { return handler_; }
  int handle() const { return handle_; }

  // What each gather write handed to the socket.
  struct Write {
    int entries;
    size_t offered;
    size_t written;
  };
  std::vector<Write> writes() {
    std::lock_guard<std::mutex> guard(record_lock_);
    return writes_;
  }

  // Writes that found the socket full.
  std::atomic<int> full_writes{0};
  // Makes every write fail with this errno (0: write).
  std::atomic<int> fail_with{0};
  std::atomic<int> closed{0};

private:
  void record(iovec *iov, int iovcnt, size_t written) {
    size_t offered = 0;
    for (int i = 0; i < iovcnt; ++i)
      offered += iov[i].iov_len;
    std::lock_guard<std::mutex> guard(record_lock_);
    writes_.push_back(Write{iovcnt, offered, written});
  }

  Socket_Handler handler_;
  int handle_;
  std::mutex record_lock_;
  std::vector<Write> writes_;
};

inline int Socket_Handler::handle_output(int) {
  const ZOT::Transport::Drain_Result result =
      transport_.handle_output(ZOT::Transport::Drain_Constraints());
  if (after_output)
    after_output();
  return result == ZOT::Transport::Drain_Result::DRAIN_FAILED ? -1 : 0;
}

// Fills the send buffer of socket `h` until it would block; the bytes
// written.
inline size_t fill_send_buffer(int h) {
  const std::string chunk(4096, '#');
  size_t total = 0;
  for (;;) {
    const ssize_t n = ::send(h, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n <= 0)
      return total;
    total += static_cast<size_t>(n);
  }
}

// Whether the transport has written `message` completely (looked at
// under the transport's handler lock, as everything in its queue).
inline bool message_sent(ZOT_Transport &t, ZOT_Queued_Message *message) {
  QEL_Guard<QEL_Lock> guard(t.handler_lock());
  return message->all_data_sent();
}

class Counting_Flushing : public ZOT_Flushing_Strategy {
public:
  std::atomic<int> calls{0};
};

class Block_Flushing_Double : public Counting_Flushing {
public:
  int schedule_output(ZOT_Transport *) override {
    ++calls;
    return FLUSH_NOW;
  }
  int cancel_output(ZOT_Transport *) override { return 0; }
  int flush_message(ZOT_Transport *t, ZOT_Queued_Message *message,
                    QEL_Time_Value *max_wait_time) override {
    ++calls;
    while (!message_sent(*t, message))
      if (step(t, max_wait_time) == -1)
        return -1;
    return 0;
  }
  int flush_transport(ZOT_Transport *t,
                      QEL_Time_Value *max_wait_time) override {
    ++calls;
    while (!t->queue_is_empty())
      if (step(t, max_wait_time) == -1)
        return -1;
    return 0;
  }

private:
  static int step(ZOT_Transport *t, QEL_Time_Value *max_wait_time) {
    const ZOT::Transport::Drain_Result result = t->handle_output(
        ZOT::Transport::Drain_Constraints(max_wait_time, true));
    if (result == ZOT::Transport::Drain_Result::DRAIN_FAILED)
      return -1;
    if (result != ZOT::Transport::Drain_Result::DRAIN_BLOCKED)
      return 0;
    pollfd p{static_cast<Socket_Transport *>(t)->handle(), POLLOUT, 0};
    const int ready = ::poll(&p, 1, poll_ms(max_wait_time));
    if (ready == 0) {
      errno = ETIME;
      return -1;
    }
    return 0;
  }
};

class Reactive_Flushing_Double : public Counting_Flushing {
public:
  explicit Reactive_Flushing_Double(ZOT_Leader_Follower &lf) : lf_(lf) {}

  // Hooks the transport's output upcall, so that flush_transport learns
  // of each drain.
  void watch(Socket_Transport &t) {
    t.handler().after_output = [this] {
      {
        std::lock_guard<std::mutex> guard(lock_);
        ++generation_;
      }
      changed_.notify_all();
    };
  }

  int schedule_output(ZOT_Transport *t) override {
    ++calls;
    return t->schedule_output_i();
  }
  int cancel_output(ZOT_Transport *t) override { return t->cancel_output_i(); }
  int flush_message(ZOT_Transport *, ZOT_Queued_Message *message,
                    QEL_Time_Value *max_wait_time) override {
    ++calls;
    QEL_Time_Value deadline;
    if (max_wait_time != nullptr)
      deadline = QEL_OS::gettimeofday() + *max_wait_time;
    QEL_Guard<QEL_Thread_Mutex> guard(lf_.lock());
    ZOT_LF_Follower_Auto_Ptr follower(lf_);
    ZOT_LF_Event_Binder binder(message, follower.get());
    while (!message->successful() && !message->error_detected()) {
      ZOT_LF_Follower_Auto_Adder adder(lf_, follower.get());
      if (follower->wait(max_wait_time != nullptr ? &deadline : nullptr) ==
              -1 &&
          errno == ETIME) {
        message->set_state(ZOT_LF_Event::LFS_TIMEOUT);
        return -1;
      }
    }
    return message->successful() ? 0 : -1;
  }
  int flush_transport(ZOT_Transport *t,
                      QEL_Time_Value *max_wait_time) override {
    ++calls;
    std::unique_lock<std::mutex> guard(lock_);
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(max_wait_time != nullptr
                                                     ? max_wait_time->msec()
                                                     : 60 * 60 * 1000);
    for (;;) {
      const unsigned seen = generation_;
      guard.unlock();
      if (t->queue_is_empty())
        return 0;
      guard.lock();
      if (!changed_.wait_until(guard, limit,
                               [&] { return generation_ != seen; })) {
        errno = ETIME;
        return -1;
      }
    }
  }

private:
  ZOT_Leader_Follower &lf_;
  std::mutex lock_;
  std::condition_variable changed_;
  unsigned generation_ = 0;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_SOCKET_TRANSPORT_H
