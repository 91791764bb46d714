// Many client threads waiting through one leader/follower group on the
// thread-pool reactor, against a peer over loopback TCP that answers out
// of order after random delays: every wait must end with its own reply.

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel/Guard_T.h"
#include "qel/Reactor.h"
#include "qel/TP_Reactor.h"
#include "support/Loopback_Listener.h"
#include "zot/transport/LF_Invocation_Event.h"
#include "zot/transport/LF_Strategy_Complete.h"
#include "zot/transport/Leader_Follower.h"

namespace {

// Each client thread sends four-byte ids over one shared socket, and the peer sends them back in
// another order. Whichever thread is running the reactor reads the replies, and each id is the
// index of the event to complete and of its delivery counter. A wait can therefore be ended by a
// reply that another thread read. At the end every id must have been delivered exactly once and
// the group must hold no leader, client or follower.
const int CLIENTS = 8;
const int CALLS = 150;
const int TOTAL = CLIENTS * CALLS;

// Writes all of `n` bytes to a blocking socket.
bool write_all(int h, const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    const ssize_t w = ::send(h, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The peer: reads request ids and answers each once, in shuffled batches
// after random short delays, until it has answered `total`.
void scripted_peer(int h, int total) {
  std::mt19937 random(12345);
  std::vector<uint32_t> pending;
  int answered = 0;
  char buffer[4096];
  size_t have = 0;
  while (answered < total) {
    const ssize_t got = ::recv(h, buffer + have, sizeof buffer - have, 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return;
    have += static_cast<size_t>(got);
    size_t at = 0;
    for (; have - at >= 4; at += 4) {
      uint32_t id;
      std::memcpy(&id, buffer + at, 4);
      pending.push_back(id);
    }
    // A read may end inside an id: of 10 bytes, two ids are taken and the last 2 bytes move to the
    // front for the next read to complete. Fewer than 4 bytes ever stay, so there is always room
    // to receive.
    std::memmove(buffer, buffer + at, have - at);
    have -= at;
    std::shuffle(pending.begin(), pending.end(), random);
    // Answers some now, keeps the rest for later: out of order.
    const size_t now = pending.size() > 1 ? pending.size() / 2 + 1 : 1;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
    // With 5 pending, 5 / 2 + 1 = 3 go out now and 2 stay. The check for empty covers a read that
    // completed no id, where `now` is still 1.
    for (size_t i = 0; i < now && !pending.empty(); ++i) {
      const uint32_t id = pending.back();
      pending.pop_back();
      if (!write_all(h, &id, 4))
        return;
      ++answered;
    }
    // With nothing more to read, what is kept must go out too.
    pollfd more = {h, POLLIN, 0};
    // The poll does not wait. If ids were kept while every client slept on one of them, nobody
    // would write again and the next recv would block.
    if (::poll(&more, 1, 0) == 0) {
      for (const uint32_t id : pending) {
        if (!write_all(h, &id, 4))
          return;
        ++answered;
      }
      pending.clear();
    }
  }
}

// The client end's input: each reply completes the event of its id.
class Reply_Handler : public QEL_Event_Handler {
public:
  Reply_Handler(int h, ZOT_Leader_Follower &lf,
                std::unique_ptr<ZOT_LF_Invocation_Event[]> &events,
                std::unique_ptr<std::atomic<int>[]> &deliveries)
      : h_(h), lf_(lf), events_(events), deliveries_(deliveries) {}
  int get_handle() const override { return h_; }
  int handle_input(int) override {
    // Reads until the socket is drained. The socket itself stays blocking, as write_all needs, so
    // MSG_DONTWAIT applies to this read alone.
    for (;;) {
      const ssize_t got =
          ::recv(h_, buffer_ + have_, sizeof buffer_ - have_, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0 && errno == EAGAIN)
        return 0;
      if (got <= 0)
        return -1;
      have_ += static_cast<size_t>(got);
      size_t at = 0;
      for (; have_ - at >= 4; at += 4) {
        uint32_t id;
        std::memcpy(&id, buffer_ + at, 4);
        if (id < static_cast<uint32_t>(TOTAL)) {
          // Counted before the state change: the waiter may go on as soon as it sees success, and
          // it then expects to find a count of 1.
          ++deliveries_[id];
          events_[id].state_changed(ZOT_LF_Event::LFS_SUCCESS, lf_);
        }
      }
      std::memmove(buffer_, buffer_ + at, have_ - at);
      have_ -= at;
    }
  }

private:
  int h_;
  ZOT_Leader_Follower &lf_;
  std::unique_ptr<ZOT_LF_Invocation_Event[]> &events_;
  std::unique_ptr<std::atomic<int>[]> &deliveries_;
  // The buffer and its fill level have no lock, so handle_input must not run in two threads at
  // once.
  char buffer_[4096];
  size_t have_ = 0;
};

int connect_to(int port) {
  const int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<unsigned short>(port));
  if (::connect(h, reinterpret_cast<sockaddr *>(&address), sizeof address) !=
      0) {
    ::close(h);
    return -1;
  }
  // Without this, the four-byte requests could be held back to be sent together.
  const int on = 1;
  ::setsockopt(h, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return h;
}

// The parameter tells whether a dedicated event-loop thread competes with the clients for the
// reactor; without it, only waiting clients run it.
class Leader_Follower_Stress : public ::testing::TestWithParam<bool> {};

TEST_P(Leader_Follower_Stress, EveryWaitEndsWithItsOwnReply) {
  const bool with_event_loop_thread = GetParam();
  qel_test::Loopback_Listener listener;
  ASSERT_NE(0, listener.port());
  const int h = connect_to(listener.port());
  ASSERT_NE(-1, h);
  ASSERT_TRUE(listener.accept());
  std::thread peer(scripted_peer, listener.peer(), TOTAL);

  QEL_Reactor reactor(new QEL_TP_Reactor, true);
  ZOT_Leader_Follower::Parts parts;
  parts.get_reactor = [&reactor] { return &reactor; };
  ZOT_Leader_Follower lf(nullptr, nullptr, parts);
  std::unique_ptr<ZOT_LF_Invocation_Event[]> events(
      new ZOT_LF_Invocation_Event[TOTAL]);
  std::unique_ptr<std::atomic<int>[]> deliveries(new std::atomic<int>[TOTAL]);
  for (int i = 0; i < TOTAL; ++i)
    deliveries[i] = 0;
  Reply_Handler handler(h, lf, events, deliveries);
  ASSERT_EQ(0,
            reactor.register_handler(&handler, QEL_Event_Handler::READ_MASK));

  std::atomic<bool> clients_done{false};
  std::thread loop;
  ZOT_LF_Strategy_Complete strategy;
  if (with_event_loop_thread)
    loop = std::thread([&] {
      ASSERT_EQ(0, strategy.set_event_loop_thread(nullptr, lf));
      while (!clients_done.load()) {
        // The short limit lets the loop notice clients_done, since setting that flag does not wake
        // a sleeping pass.
        QEL_Time_Value tv(0, 2000);
        reactor.handle_events(&tv);
      }
      strategy.reset_event_loop_thread(1, lf);
    });

  std::mutex write_lock;
  std::atomic<int> bad_waits{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < CALLS; ++i) {
        // Ids are unique across clients: client 2, call 5 gets 2 * 150 + 5 = 305.
        const uint32_t id = static_cast<uint32_t>(c * CALLS + i);
        ZOT_LF_Invocation_Event &event = events[id];
        // Must come before the write, because another thread may read the reply at once. An idle
        // event ignores success, and activating it afterwards would restart it, so the wait would
        // run into its time-out.
        event.state_changed(ZOT_LF_Event::LFS_ACTIVE, lf);
        {
          // Keeps the bytes of two ids from mixing if a send takes only part of one.
          std::lock_guard<std::mutex> guard(write_lock);
          if (!write_all(h, &id, 4)) {
            ++bad_waits;
            return;
          }
        }
        // The time-out only detects a hang.
        QEL_Time_Value tv(60);
        const int result = lf.wait_for_event(&event, nullptr, &tv);
        // Both 0 and 1 are good results: a follower woken by its reply gets 0, a thread that led
        // gets 1.
        if (result == -1 || !event.successful() || deliveries[id].load() != 1)
          ++bad_waits;
      }
    });
  for (std::thread &t : clients)
    t.join();
  // Set only after the clients are joined, so the event-loop thread keeps serving the reactor
  // while any of them still waits.
  clients_done = true;
  if (loop.joinable())
    loop.join();
  peer.join();
  EXPECT_EQ(0, bad_waits.load());
  for (int i = 0; i < TOTAL; ++i)
    ASSERT_EQ(1, deliveries[i].load()) << "id " << i;
  {
    QEL_Guard<QEL_Thread_Mutex> guard(lf.lock());
    EXPECT_EQ(0, lf.leaders());
    EXPECT_EQ(0, lf.clients());
    EXPECT_TRUE(lf.follower_set_empty());
  }
  // The handler is destroyed before the reactor, being declared after it, so it must be taken out
  // here, while its handle is still open.
  reactor.remove_handler(&handler, QEL_Event_Handler::READ_MASK |
                                       QEL_Event_Handler::DONT_CALL);
  ::close(h);
}

INSTANTIATE_TEST_SUITE_P(Threads, Leader_Follower_Stress, ::testing::Bool(),
                         [](const auto &info) {
                           return std::string(info.param
                                                  ? "with_event_loop_thread"
                                                  : "clients_only");
                         });

} // namespace
