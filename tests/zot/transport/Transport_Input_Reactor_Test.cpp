// The input path under the thread-pool reactor: when one read brings two
// messages, the first is dispatched with the handle left suspended and the
// second queued for the upcall the reactor is asked for, which resumes the
// handle before it dispatches; input goes on in another thread while a
// servant runs. Without a reactor to ask, the current upcall serves the
// queue itself. A connection whose upcalls begin with the reactor's lead
// passes it on before any message is served, its handle watched again
// unless messages wait in its queue, and needs no wake-up of a leader
// for that.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <unistd.h>

#include "qel/Reactor.h"
#include "qel/TP_Reactor.h"
#include "support/Input_Transport.h"
#include "support/Reactor_Harness.h"
#include "support/Socket_Pair.h"
#include "support/Watched_TP_Reactor.h"
#include "zot/transport/Resume_Handle.h"
#include "zot/transport/Wait_Strategy.h"

namespace {

using qel_test::Bytes;
using qel_test::Dispatched;
using qel_test::Giop_Writer;
using qel_test::Input_Transport;

ZOT_Transport::Parts registered_parts(QEL_Reactor *reactor) {
  ZOT_Transport::Parts parts;
  parts.reactor = reactor;
  parts.make_wait_strategy = [](ZOT_Transport *) {
    ZOT_Wait_Strategy *ws = new ZOT_Wait_Strategy;
    ws->is_registered(true);
    return ws;
  };
  return parts;
}

Bytes two_requests() {
  Bytes two = Giop_Writer{}.with_id(qel_test::giop_request, 1);
  qel_test::append(two, Giop_Writer{}.with_id(qel_test::giop_request, 2));
  return two;
}

// A connection handler's input upcall: the handle is resumed by the
// input path or, when it was left to it, at the end.
class Input_Handler : public QEL_Event_Handler {
public:
  Input_Handler(QEL_Reactor &reactor, Input_Transport &transport, int handle)
      : reactor_(reactor), transport_(transport), handle_(handle) {}
  int get_handle() const override { return handle_; }
  int resume_handler() override { return 1; } // we resume it ourselves
  int handle_input(int) override {
    ZOT_Resume_Handle rh(&reactor_, handle_);
    int r = transport_.handle_input(rh);
    rh.handle_input_return_value_hook(r);
    if (rh.flag() == ZOT_Resume_Handle::RESUME_ON_EXIT)
      rh.resume_handle();
    ++upcalls;
    return r;
  }
  std::atomic<int> upcalls{0};

private:
  QEL_Reactor &reactor_;
  Input_Transport &transport_;
  int handle_;
};

class Reactor_Input : public ::testing::Test {
protected:
  Reactor_Input()
      : reactor_(&tp_), transport_(
                            [this](char *b, size_t n) {
                              return qel_test::socket_read(sp_[0], b, n);
                            },
                            registered_parts(&reactor_)),
        handler_(reactor_, transport_, sp_[0]) {
    transport_.handler = &handler_;
  }
  void SetUp() override {
    ASSERT_TRUE(tp_.initialized());
    ASSERT_EQ(
        0, reactor_.register_handler(&handler_, QEL_Event_Handler::READ_MASK));
  }
  void TearDown() override {
    reactor_.remove_handler(sp_[0], QEL_Event_Handler::ALL_EVENTS_MASK |
                                        QEL_Event_Handler::DONT_CALL);
  }
  void send(const Bytes &b) {
    ASSERT_EQ(static_cast<ssize_t>(b.size()),
              ::write(sp_[1], b.data(), b.size()));
  }

  qel_test::Socket_Pair sp_;
  qel_test::Watched_TP_Reactor tp_;
  QEL_Reactor reactor_;
  Input_Transport transport_;
  Input_Handler handler_;
};

TEST_F(Reactor_Input, TheSecondMessageGoesToTheNotifiedUpcall) {
  struct Seen {
    size_t queued;
    int suspended;
  };
  std::vector<Seen> seen;
  transport_.messaging().on_dispatch = [&](const Dispatched &) {
    seen.push_back(Seen{transport_.incoming_message_queue().queue_length(),
                        tp_.is_suspended_i(sp_[0])});
  };
  send(two_requests());
  QEL_Time_Value tv(30);
  ASSERT_EQ(1, reactor_.handle_events(tv));
  ASSERT_EQ(1u, seen.size());
  // The first message: the second waits in the queue, the handle stays
  // suspended for the notified upcall, also after this one.
  EXPECT_EQ(1u, seen[0].queued);
  EXPECT_EQ(1, seen[0].suspended);
  EXPECT_EQ(1, tp_.is_suspended_i(sp_[0]));
  tv = QEL_Time_Value(30);
  ASSERT_EQ(1, reactor_.handle_events(tv));
  ASSERT_EQ(2u, seen.size());
  // The notified upcall emptied the queue and resumed the handle before
  // the second was dispatched.
  EXPECT_EQ(0u, seen[1].queued);
  EXPECT_EQ(0, seen[1].suspended);
  EXPECT_EQ(0, tp_.is_suspended_i(sp_[0]));
  const std::vector<Dispatched> d = transport_.messaging().dispatched();
  EXPECT_EQ(1u, d[0].id);
  EXPECT_EQ(2u, d[1].id);
}

TEST_F(Reactor_Input, InputGoesOnInAnotherThreadWhileAServantRuns) {
  std::promise<std::thread::id> second;
  std::future<std::thread::id> second_seen = second.get_future();
  std::atomic<bool> waited{false};
  std::thread::id first_thread;
  transport_.messaging().on_dispatch = [&](const Dispatched &d) {
    if (d.id == 1) {
      first_thread = std::this_thread::get_id();
      // The servant of the first runs until the second has been
      // dispatched elsewhere.
      waited = second_seen.wait_for(std::chrono::seconds(30)) ==
               std::future_status::ready;
    } else if (d.id == 2) {
      second.set_value(std::this_thread::get_id());
    }
  };
  {
    qel_test::Loop_Threads<QEL_Reactor> loops(reactor_, 2);
    // A message longer than a read first: the next reads go into the node
    // it leaves behind.
    send(Giop_Writer{}.with_id(qel_test::giop_request, 100, 3000));
    while (transport_.messaging().dispatched().size() < 1)
      std::this_thread::yield();
    send(two_requests());
    // A third message after both: the handle was resumed for it.
    while (transport_.messaging().dispatched().size() < 3)
      std::this_thread::yield();
    send(Giop_Writer{}.with_id(qel_test::giop_request, 3, 3000));
    while (transport_.messaging().dispatched().size() < 4)
      std::this_thread::yield();
  }
  EXPECT_TRUE(waited);
  EXPECT_NE(first_thread, second_seen.get());
}

TEST_F(Reactor_Input, ALeadingUpcallPassesTheLeadOnBeforeItServes) {
  ASSERT_EQ(0, tp_.lead_into_input_upcalls(&handler_));
  struct Seen {
    CORBA::ULong id;
    bool leading;
    int suspended;
  };
  std::vector<Seen> seen;
  transport_.messaging().on_dispatch = [&](const Dispatched &d) {
    seen.push_back(
        Seen{d.id, tp_.token_held_here(), tp_.is_suspended_i(sp_[0])});
  };
  struct Case {
    const char *name;
    Bytes input;
    std::vector<CORBA::ULong> ids;
    // Whether the handle is still suspended when each is served (the
    // queue's next message waits for the notified upcall).
    std::vector<int> suspended;
    int notifications;
  };
  const Case cases[] = {
      {"a request in one read",
       Giop_Writer{}.with_id(qel_test::giop_request, 1),
       {1},
       {0},
       0},
      {"a request longer than a read",
       Giop_Writer{}.with_id(qel_test::giop_request, 2, 3000),
       {2},
       {0},
       0},
      {"two requests in one read", two_requests(), {1, 2}, {1, 0}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    tp_.notifications = 0;
    send(c.input);
    for (int passes = 0; seen.size() < c.ids.size() && passes < 10; ++passes) {
      QEL_Time_Value tv(30);
      ASSERT_LE(0, reactor_.handle_events(tv));
    }
    ASSERT_EQ(c.ids.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(c.ids[i], seen[i].id);
      EXPECT_FALSE(seen[i].leading);
      EXPECT_EQ(c.suspended[i], seen[i].suspended);
    }
    EXPECT_FALSE(tp_.token_held());
    EXPECT_EQ(0, tp_.is_suspended_i(sp_[0]));
    EXPECT_EQ(c.notifications, tp_.notifications.load());
  }
}

TEST_F(Reactor_Input, WhileAServantBlocksTheNextRequestIsReadWithoutAWakeUp) {
  // Two loop threads: the servant of the first request runs until the
  // second, sent only once the first is being served, has been served on
  // the other thread, whose wait had the handle in it already.
  ASSERT_EQ(0, tp_.lead_into_input_upcalls(&handler_));
  std::promise<void> second;
  std::future<void> second_seen = second.get_future();
  std::atomic<bool> waited{false}, first_done{false};
  transport_.messaging().on_dispatch = [&](const Dispatched &d) {
    if (d.id == 1) {
      waited = second_seen.wait_for(std::chrono::seconds(30)) ==
               std::future_status::ready;
      first_done = true;
    } else if (d.id == 2) {
      second.set_value();
    }
  };
  {
    qel_test::Loop_Threads<QEL_Reactor> loops(reactor_, 2);
    send(Giop_Writer{}.with_id(qel_test::giop_request, 1));
    while (transport_.messaging().dispatched().size() < 1)
      std::this_thread::yield();
    send(Giop_Writer{}.with_id(qel_test::giop_request, 2));
    while (!first_done)
      std::this_thread::yield();
    EXPECT_EQ(0, tp_.notifications.load());
  }
  EXPECT_TRUE(waited);
}

TEST(Transport_Input_Refused, WithoutANotificationTheUpcallServesTheQueue) {
  qel_test::Socket_Pair sp;
  Input_Transport t(
      [&](char *b, size_t n) { return qel_test::socket_read(sp[0], b, n); },
      registered_parts(nullptr)); // a reactor that cannot be asked
  Bytes three = two_requests();
  qel_test::append(three, Giop_Writer{}.with_id(qel_test::giop_reply, 3));
  ASSERT_EQ(static_cast<ssize_t>(three.size()),
            ::write(sp[1], three.data(), three.size()));
  ZOT_Resume_Handle rh;
  ASSERT_EQ(0, t.handle_input(rh));
  const std::vector<Dispatched> d = t.messaging().dispatched();
  ASSERT_EQ(3u, d.size());
  for (CORBA::ULong i = 0; i < 3; ++i)
    EXPECT_EQ(i + 1, d[i].id);
  EXPECT_EQ(0u, t.incoming_message_queue().queue_length());
  // The last one resumed the handle.
  EXPECT_EQ(ZOT_Resume_Handle::RESUME_DONE, rh.flag());
}

TEST(Resume_Handle, ReturnValuesSeenByTheReactor) {
  QEL_TP_Reactor tp;
  QEL_Reactor reactor(&tp);
  struct Case {
    int flag;
    int given;
    int returned;
    int flag_after;
  };
  const Case cases[] = {
      {ZOT_Resume_Handle::RESUME_DONE, 1, 0, ZOT_Resume_Handle::RESUME_DONE},
      {ZOT_Resume_Handle::RESUME_ON_EXIT, 1, 1,
       ZOT_Resume_Handle::RESUME_ON_EXIT},
      {ZOT_Resume_Handle::RESUME_ON_EXIT, -1, -1,
       ZOT_Resume_Handle::KEEP_SUSPENDED},
      {ZOT_Resume_Handle::RESUME_DONE, 0, 0, ZOT_Resume_Handle::RESUME_DONE},
  };
  for (const Case &c : cases) {
    ZOT_Resume_Handle rh(&reactor, 5);
    rh.set_flag(c.flag);
    int r = c.given;
    rh.handle_input_return_value_hook(r);
    EXPECT_EQ(c.returned, r);
    EXPECT_EQ(c.flag_after, rh.flag());
  }
  // Without a reactor nothing is overridden, and resuming only records it.
  ZOT_Resume_Handle none;
  none.resume_handle();
  EXPECT_EQ(ZOT_Resume_Handle::RESUME_DONE, none.flag());
  int r = 1;
  none.handle_input_return_value_hook(r);
  EXPECT_EQ(1, r);
}

} // namespace
