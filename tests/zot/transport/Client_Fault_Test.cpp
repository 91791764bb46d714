// The client under faults, over the wait strategies and flushing
// strategies the fault concerns, against raw servers that never answer
// (support/Silent_Server.h): the server dies or resets its connections
// while a thread's oneways wait for the socket; destroy() or shutdown()
// comes while threads are blocked sending or waiting for replies; a
// request the socket does not take within the call's time-out. And a
// server whose own calls wait by reading still has its replies written by
// its event loop. Each case runs in a child process and gives a hang a
// limit of its own, reporting what was still blocked; the times measured
// are printed ("[ figure   ]").

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Echo_Note.h"
#include "support/Echo_ORB_Server.h"
#include "support/Eventually.h"
#include "support/Latch.h"
#include "support/Loopback_Listener.h"
#include "support/Open_Connections.h"
#include "support/Silent_Server.h"
#include "zot/orb/ORB_Core.h"

namespace client_fault_test {

using Clock = std::chrono::steady_clock;
using qel_test::Silent_Server;

// What a blocked thread is given to end after the fault before the case
// reports it as hanging.
constexpr auto hang_limit = std::chrono::seconds(10);
constexpr size_t note_size = 64 * 1024;
constexpr size_t large_request = 1024 * 1024;

struct Strategies {
  const char *wait;     // -ORBWaitStrategy
  const char *flushing; // -ORBFlushingStrategy
};

void PrintTo(const Strategies &s, std::ostream *out) {
  *out << s.wait << " waiting, " << s.flushing << " flushing";
}

std::string name_of(const Strategies &s) {
  return std::string(s.wait) + "_" + s.flushing;
}

// A client ORB of the strategies, with small send buffers: its sends to a
// server that does not read block after a few dozen KiB.
CORBA::ORB_ptr client_orb(const Strategies &s) {
  return zot_test::make_orb(
      {"client", "-ORBid", "fault_client", "-ORBGestalt", "LOCAL",
       "-ORBCollocation", "no", "-ORBSndSock", "32768", "-ORBSvcConfDirective",
       std::string("static Client_Strategy_Factory \"-ORBWaitStrategy ") +
           s.wait + "\"",
       "-ORBSvcConfDirective",
       std::string("static Resource_Factory \"-ORBFlushingStrategy ") +
           s.flushing + "\""});
}

Demo::Echo_ptr reference(CORBA::ORB_ptr orb, unsigned short port) {
  const std::string url =
      "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(port) + "/echo";
  CORBA::Object_var obj = orb->string_to_object(url.c_str());
  return Demo::Echo::_unchecked_narrow(obj.in());
}

long ms_between(Clock::time_point from, Clock::time_point to) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// Ends the case's child at once: a thread still blocked cannot be joined.
[[noreturn]] void report_hang(const std::string &what) {
  std::fprintf(stderr, "HANG: %s\n", what.c_str());
  std::fflush(stderr);
  ::_exit(2);
}

void print_figure(const std::string &line) {
  std::printf("[ figure   ] %s\n", line.c_str());
  std::fflush(stdout);
}

// A thread that runs `body` until it raises, and notes what it raised
// and when; `ended` is counted down then.
class Caller {
public:
  Caller(qel_test::Latch &ended, std::function<void()> body)
      : thread_([this, &ended, body] {
          try {
            body();
            raised_ = "nothing";
          } catch (const CORBA::SystemException &e) {
            static const char *const completions[] = {"YES", "NO", "MAYBE"};
            const int completed = static_cast<int>(e.completed());
            raised_ = std::string(e._name()) + " COMPLETED_" +
                      completions[completed <= 2 ? completed : 2];
          } catch (const CORBA::Exception &e) {
            raised_ = e._name();
          }
          end_ = Clock::now();
          ended.count_down();
        }) {}
  ~Caller() { thread_.join(); }
  Caller(const Caller &) = delete;
  Caller &operator=(const Caller &) = delete;

  // Read once `ended` was reached.
  const std::string &raised() const { return raised_; }
  Clock::time_point end() const { return end_; }

private:
  std::string raised_;
  Clock::time_point end_;
  std::thread thread_;
};

// Whether `count` of the process's connections to `port` take no data
// now (their send buffers are full). Counted, not matched: several
// threads may open more connections than they end up using.
bool sends_blocked(unsigned short port, size_t count) {
  return qel_test::eventually(
      [&] {
        size_t full = 0;
        for (const int fd : zot_test::connection_handles_to(port)) {
          pollfd p = {fd, POLLOUT, 0};
          if (::poll(&p, 1, 0) == 0)
            ++full;
        }
        return full >= count;
      },
      std::chrono::seconds(20));
}

// Whether `raised` is the exception of a call whose connection failed.
bool connection_failure(const std::string &raised) {
  return raised.rfind("COMM_FAILURE", 0) == 0 ||
         raised.rfind("TRANSIENT", 0) == 0;
}

const Strategies all_strategies[] = {
    {"MT", "leader_follower"},   {"MT", "reactive"},
    {"MT", "blocking"},          {"MT_NOUPCALL", "leader_follower"},
    {"MT_NOUPCALL", "reactive"}, {"MT_NOUPCALL", "blocking"},
    {"ST", "leader_follower"},   {"ST", "reactive"},
    {"ST", "blocking"},          {"RW", "leader_follower"},
    {"RW", "reactive"},          {"RW", "blocking"}};

// ---------------------------------------------------------------------
// The server dies under a flush

enum class Death { killed, reset };

struct Death_Case {
  Strategies strategies;
  Death death;
};

void PrintTo(const Death_Case &c, std::ostream *out) {
  PrintTo(c.strategies, out);
  *out << (c.death == Death::killed ? ", server killed" : ", connection reset");
}

// One thread sends 64 KiB oneways to a server that does not read until a
// call blocks; then the server dies or resets the connection. The call
// ends with COMM_FAILURE or TRANSIENT, and a server restarted on the same
// port gets the next call, over a new connection.
std::string oneways_when_server_dies(const Death_Case &c) {
  Silent_Server server(Silent_Server::Reading::never);
  if (!server.started())
    return "the server did not start";
  const unsigned short port = server.port();
  CORBA::ORB_var orb = client_orb(c.strategies);
  Demo::Echo_var echo = reference(orb.in(), port);
  qel_test::Latch ended(1);
  Clock::time_point fault;
  {
    Caller sender(ended, [&] {
      const std::string text(note_size, 'n');
      for (;;)
        zot_test::note(echo.in(), text.c_str());
    });
    if (!sends_blocked(port, 1))
      report_hang("the oneways never filled the connection");
    fault = Clock::now();
    if (c.death == Death::killed)
      server.kill();
    else if (!server.reset_connections())
      report_hang("the server did not reset its connection");
    if (!ended.wait(hang_limit))
      report_hang("the sender was still blocked " +
                  std::to_string(hang_limit.count()) + " s after the " +
                  (c.death == Death::killed ? "kill" : "reset"));
    print_figure(name_of(c.strategies) + ": " + sender.raised() + " " +
                 std::to_string(ms_between(fault, sender.end())) +
                 " ms after the " +
                 (c.death == Death::killed ? "kill" : "reset"));
    if (!connection_failure(sender.raised()))
      return "the sender got " + sender.raised();
  }
  // Restarted: the next call goes to it over a new connection.
  server.kill();
  qel_test::Loopback_Listener restarted(port);
  if (restarted.port() != port)
    return "the port could not be listened on again";
  try {
    echo->ping();
  } catch (const CORBA::Exception &e) {
    return std::string("the call to the restarted server raised ") + e._name();
  }
  if (!restarted.accept())
    return "the restarted server got no connection";
  const std::vector<unsigned char> magic = restarted.read(4);
  if (magic.size() != 4 || std::memcmp(magic.data(), "GIOP", 4) != 0)
    return "the restarted server got no request";
  echo = Demo::Echo::_nil();
  orb->destroy();
  return "";
}

class Server_Dies : public ::testing::TestWithParam<Death_Case> {};

TEST_P(Server_Dies, BlockedOnewayRaises) {
  EXPECT_EQ("", qel_test::failures_in_child(
                    [&] { return oneways_when_server_dies(GetParam()); }));
}

std::vector<Death_Case> death_cases() {
  std::vector<Death_Case> cases;
  for (const Strategies &s : all_strategies)
    for (const Death d : {Death::killed, Death::reset})
      cases.push_back({s, d});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Strategies, Server_Dies,
                         ::testing::ValuesIn(death_cases()),
                         [](const ::testing::TestParamInfo<Death_Case> &info) {
                           return name_of(info.param.strategies) +
                                  (info.param.death == Death::killed
                                       ? "_killed"
                                       : "_reset");
                         });

// ---------------------------------------------------------------------
// destroy() and shutdown() while threads are blocked

enum class Blocked { flushing_oneways, sending_request, awaiting_reply };
enum class Ending { destroy, shutdown };

struct Shutdown_Case {
  Strategies strategies;
  Blocked blocked;
  Ending ending;
};

const char *name_of(Blocked b) {
  switch (b) {
  case Blocked::flushing_oneways:
    return "FlushingOneways";
  case Blocked::sending_request:
    return "SendingRequest";
  case Blocked::awaiting_reply:
    return "AwaitingReply";
  }
  return "";
}

const char *name_of(Ending e) {
  return e == Ending::destroy ? "destroy" : "shutdown";
}

void PrintTo(const Shutdown_Case &c, std::ostream *out) {
  PrintTo(c.strategies, out);
  *out << ", " << name_of(c.blocked) << ", " << name_of(c.ending);
}

constexpr int blocked_callers = 3;

// What a caller may end with: its blocked call's connection closed under
// it (COMM_FAILURE, or TRANSIENT when it was about to use it), or it was
// between calls and the next one was refused (BAD_INV_ORDER).
bool ended_by_shutdown(const std::string &raised) {
  return raised == "COMM_FAILURE COMPLETED_MAYBE" ||
         raised == "TRANSIENT COMPLETED_NO" ||
         raised == "BAD_INV_ORDER COMPLETED_NO";
}

// What each caller does until it raises.
std::function<void()> blocked_call(Blocked blocked, Demo::Echo_ptr echo) {
  switch (blocked) {
  case Blocked::flushing_oneways:
    return [echo] {
      const std::string text(note_size, 'n');
      for (;;)
        zot_test::note(echo, text.c_str());
    };
  case Blocked::sending_request:
    return [echo] {
      const std::string text(large_request, 'r');
      for (;;)
        CORBA::String_var back = echo->echo_string(text.c_str());
    };
  case Blocked::awaiting_reply:
    break;
  }
  return [echo] {
    for (;;)
      CORBA::String_var back = echo->echo_string("x");
  };
}

// Three threads blocked in the client's calls (flushing oneways, sending
// requests of 1 MiB, to a server that does not read; waiting for replies
// that never come); then destroy() or shutdown(). It returns within a few
// seconds, and every thread ends with an exception.
std::string calls_when_orb_ends(const Shutdown_Case &c) {
  Silent_Server server(c.blocked == Blocked::awaiting_reply
                           ? Silent_Server::Reading::drops
                           : Silent_Server::Reading::never);
  if (!server.started())
    return "the server did not start";
  const unsigned short port = server.port();
  CORBA::ORB_var orb = client_orb(c.strategies);
  Demo::Echo_var echo = reference(orb.in(), port);
  const bool exclusive = std::strcmp(c.strategies.wait, "RW") == 0;
  qel_test::Latch ended(blocked_callers);
  std::string failed;
  {
    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < blocked_callers; ++i)
      callers.emplace_back(new Caller(ended, blocked_call(c.blocked, echo)));
    const bool blocked =
        c.blocked == Blocked::awaiting_reply
            ? server.messages_read(blocked_callers)
            : sends_blocked(port, exclusive ? blocked_callers : 1);
    if (!blocked)
      report_hang("the calls never blocked");
    const Clock::time_point start = Clock::now();
    qel_test::Latch returned(1);
    Clock::time_point end_of_call;
    std::thread ender([&] {
      if (c.ending == Ending::destroy)
        orb->destroy();
      else
        orb->shutdown(false);
      end_of_call = Clock::now();
      returned.count_down();
    });
    if (!returned.wait(hang_limit))
      report_hang(std::string(name_of(c.ending)) + "() had not returned " +
                  std::to_string(hang_limit.count()) + " s after the call, " +
                  std::to_string(ended.count()) + " callers still blocked");
    ender.join();
    if (!ended.wait(hang_limit))
      report_hang(std::to_string(ended.count()) + " of " +
                  std::to_string(blocked_callers) + " callers still blocked " +
                  std::to_string(hang_limit.count()) + " s after " +
                  name_of(c.ending) + "() returned");
    std::string figure = name_of(c.strategies) + " " + name_of(c.blocked) +
                         ": " + name_of(c.ending) + "() returned after " +
                         std::to_string(ms_between(start, end_of_call)) +
                         " ms; callers:";
    for (const std::unique_ptr<Caller> &caller : callers) {
      figure += " " + caller->raised() + " at " +
                std::to_string(ms_between(start, caller->end())) + " ms;";
      if (!ended_by_shutdown(caller->raised()))
        failed += "a caller got " + caller->raised() + "; ";
    }
    print_figure(figure);
  }
  echo = Demo::Echo::_nil();
  if (c.ending == Ending::shutdown)
    orb->destroy();
  return failed;
}

class Blocked_At_Shutdown : public ::testing::TestWithParam<Shutdown_Case> {};

TEST_P(Blocked_At_Shutdown, ReturnsAndCallersRaise) {
  EXPECT_EQ("", qel_test::failures_in_child(
                    [&] { return calls_when_orb_ends(GetParam()); }));
}

std::vector<Shutdown_Case> shutdown_cases() {
  std::vector<Shutdown_Case> cases;
  for (const Strategies &s : all_strategies)
    for (const Blocked b : {Blocked::flushing_oneways, Blocked::sending_request,
                            Blocked::awaiting_reply})
      for (const Ending e : {Ending::destroy, Ending::shutdown})
        cases.push_back({s, b, e});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Strategies, Blocked_At_Shutdown, ::testing::ValuesIn(shutdown_cases()),
    [](const ::testing::TestParamInfo<Shutdown_Case> &info) {
      return name_of(info.param.strategies) + "_" +
             name_of(info.param.blocked) + "_" + name_of(info.param.ending);
    });

// ---------------------------------------------------------------------
// A send that outlasts the call's time-out

constexpr long timeout_ms = 300;

void timeout_hook(ZOT_ORB_Core *, ZOT_Stub *, bool &has_timeout,
                  QEL_Time_Value &timeout) {
  has_timeout = true;
  timeout = QEL_Time_Value(0, timeout_ms * 1000);
}

// A request of 1 MiB to a server that does not read, with a time-out of
// 300 ms: TIMEOUT (COMPLETED_MAYBE: part of it went out) at about that
// time, and the connection, which carries half a message, is closed.
std::string request_outlasting_timeout(const Strategies &s) {
  Silent_Server server(Silent_Server::Reading::never);
  if (!server.started())
    return "the server did not start";
  const unsigned short port = server.port();
  CORBA::ORB_var orb = client_orb(s);
  orb->orb_core()->install_timeout_hook(timeout_hook);
  Demo::Echo_var echo = reference(orb.in(), port);
  qel_test::Latch ended(1);
  std::string failed;
  {
    const Clock::time_point start = Clock::now();
    Caller caller(ended, [&] {
      const std::string text(large_request, 'r');
      CORBA::String_var back = echo->echo_string(text.c_str());
    });
    if (!ended.wait(hang_limit))
      report_hang("the call was still blocked " +
                  std::to_string(hang_limit.count()) + " s after it began");
    const long took = ms_between(start, caller.end());
    const size_t left = zot_test::connections_to(port).size();
    print_figure(name_of(s) + ": " + caller.raised() + " after " +
                 std::to_string(took) +
                 " ms; connections left open: " + std::to_string(left));
    if (caller.raised() != "TIMEOUT COMPLETED_MAYBE")
      failed += "the call got " + caller.raised() + "; ";
    if (took < timeout_ms - 20 || took > timeout_ms + 1000)
      failed += "it ended after " + std::to_string(took) + " ms; ";
    if (left != 0)
      failed += "the connection with half a request stayed open; ";
  }
  echo = Demo::Echo::_nil();
  orb->destroy();
  return failed;
}

class Send_Timeout : public ::testing::TestWithParam<Strategies> {};

TEST_P(Send_Timeout, RaisesTimeoutAndClosesTheConnection) {
  EXPECT_EQ("", qel_test::failures_in_child(
                    [&] { return request_outlasting_timeout(GetParam()); }));
}

INSTANTIATE_TEST_SUITE_P(Strategies, Send_Timeout,
                         ::testing::ValuesIn(all_strategies),
                         [](const ::testing::TestParamInfo<Strategies> &info) {
                           return name_of(info.param);
                         });

// ---------------------------------------------------------------------
// What the reactor still watches

// A server whose client strategy factory waits by reading (RW) accepts
// non-blocking connections all the same, which its event loop watches: a
// reply its socket does not take at once is written by the loop (it is
// not left to a caller's blocking flush, which a reply does not have).
std::string large_reply_of_rw_server() {
  zot_test::Echo_ORB_Server server(
      1, {},
      {"-ORBSndSock", "32768", "-ORBSvcConfDirective",
       "static Client_Strategy_Factory \"-ORBWaitStrategy RW\""});
  if (!server.opened())
    return "the server did not open";
  Demo::Echo_var echo = server.echo();
  qel_test::Latch ended(1);
  std::string back;
  {
    Caller caller(ended, [&] {
      const std::string text(4 * large_request, 'r');
      CORBA::String_var s = echo->echo_string(text.c_str());
      back = s.in();
    });
    if (!ended.wait(hang_limit))
      report_hang("the reply had not come " +
                  std::to_string(hang_limit.count()) + " s after the call");
    if (caller.raised() != "nothing")
      return "the call raised " + caller.raised();
  }
  echo = Demo::Echo::_nil();
  server.destroy_and_join();
  return back.size() == 4 * large_request ? "" : "the reply was cut";
}

TEST(Accepted_Connections, LargeReplyOfAnRWServerGoesOut) {
  EXPECT_EQ("", qel_test::failures_in_child(large_reply_of_rw_server));
}

} // namespace client_fault_test
