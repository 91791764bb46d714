// The client's road against a scripted GIOP server on 127.0.0.1: what each
// reply status, system exception and completion status becomes for the
// caller, how many requests each call makes and to which profile, forward
// chains and loops, addressing modes asked for, retries within the limits
// of the ORB's options, and the connection lost under a call. The calls
// go through the Echo stub code; each scripted server answers from a
// std::thread of its own.

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <future>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "Echo_Arguments.h"
#include "Echo_Stub.h"
#include "support/Child_Process.h"
#include "support/Forward_Callbacks.h"
#include "support/GIOP_Script_Server.h"
#include "support/Loopback_Listener.h"
#include "support/Loopback_Ports.h"
#include "support/Own_ORB.h"
#include "support/Service_Scope.h"
#include "support/Stderr_Capture.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/types/SystemException.h"

namespace {

using qel_test::giop::Message;
using zot_test::GIOP_Script_Server;
using zot_test::Reply_Body;
using zot_test::Script_Reply;

const char *const transient = "IDL:omg.org/CORBA/TRANSIENT:1.0";
const char *const not_exist = "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0";
const char *const bad_param = "IDL:omg.org/CORBA/BAD_PARAM:1.0";

Script_Reply long_reply(uint32_t value) {
  Script_Reply r;
  r.body = Reply_Body().ulong(value).octets();
  return r;
}

Script_Reply string_reply(const std::string &value) {
  Script_Reply r;
  r.body = Reply_Body().string(value).octets();
  return r;
}

Script_Reply system_exception(const char *id, uint32_t minor,
                              uint32_t completed) {
  Script_Reply r;
  r.status = 2;
  r.body = zot_test::system_exception_body(id, minor, completed);
  return r;
}

Script_Reply forward_to(const GIOP_Script_Server &server, uint32_t status = 3,
                        uint8_t minor = 2) {
  Script_Reply r;
  r.status = status;
  r.body = Reply_Body()
               .iiop_reference("IDL:Demo/Echo:1.0", "127.0.0.1",
                               {server.port()}, "key", minor)
               .octets();
  return r;
}

// An ORB of its own per test, with the test's options.
class Client_Road : public ::testing::Test {
protected:
  CORBA::ORB_ptr orb(std::vector<std::string> options = {}) {
    orb_ = zot_test::own_orb("road", options);
    return orb_;
  }
  ~Client_Road() override {
    if (orb_ != nullptr) {
      orb_->destroy();
      CORBA::release(orb_);
    }
  }

  Demo::Echo_var echo(const std::string &reference) {
    if (orb_ == nullptr)
      orb();
    CORBA::Object_var obj = orb_->string_to_object(reference.c_str());
    return Demo::Echo::_unchecked_narrow(obj.in());
  }

  // A server that spoils the replies to the first two calls of a reference
  // (add, then echo_string) with `spoil`: each call fails as its calls
  // fail when the peer closes the connection, and the reference's next
  // calls connect again and get their results.
  void
  expect_malformed_replies(const char *version,
                           const std::function<void(Script_Reply &)> &spoil);

  static std::string two_profiles(const GIOP_Script_Server &a,
                                  const GIOP_Script_Server &b) {
    return zot_test::iiop_ior({a.port(), b.port()}, "key");
  }

  CORBA::ORB_ptr orb_ = nullptr;
};

// A system exception raised in the caller: its kind, minor code and
// completion status.
struct Raised {
  std::string id; // empty: none raised
  CORBA::ULong minor = 0;
  CORBA::CompletionStatus completed = CORBA::COMPLETED_NO;
};

template <class F> Raised raised_by(F f) {
  Raised r;
  try {
    f();
  } catch (const CORBA::SystemException &ex) {
    r.id = ex._rep_id();
    r.minor = ex.minor();
    r.completed = ex.completed();
  }
  return r;
}

struct Reply_Case {
  const char *what;
  Script_Reply first;  // the first profile's answer
  int second_requests; // requests the second profile gets
  const char *raised;  // repository id, or null for success
  CORBA::ULong minor;
  CORBA::CompletionStatus completed;
};

TEST_F(Client_Road, EachReplyBecomesWhatTheTableSays) {
  const Reply_Case cases[] = {
      {"TRANSIENT, not completed: the next profile",
       system_exception(transient, 7, 1), 1, nullptr, 0, CORBA::COMPLETED_NO},
      {"TRANSIENT, maybe completed: raised", system_exception(transient, 7, 2),
       0, transient, 7, CORBA::COMPLETED_MAYBE},
      {"TRANSIENT, completed: raised as it came",
       system_exception(transient, 9, 0), 0, transient, 9,
       CORBA::COMPLETED_YES},
      {"OBJECT_NOT_EXIST without options: raised at once",
       system_exception(not_exist, 3, 1), 0, not_exist, 3, CORBA::COMPLETED_NO},
      {"BAD_PARAM: raised with the server's minor, no retry",
       system_exception(bad_param, 0x4F4D0017, 1), 0, bad_param, 0x4F4D0017,
       CORBA::COMPLETED_NO},
      {"an id nobody knows: UNKNOWN with the server's minor",
       system_exception("IDL:acme.com/Strange:1.0", 42, 2), 0,
       "IDL:omg.org/CORBA/UNKNOWN:1.0", 42, CORBA::COMPLETED_MAYBE},
  };
  for (const Reply_Case &c : cases) {
    SCOPED_TRACE(c.what);
    GIOP_Script_Server a([&](const Message &) { return c.first; });
    GIOP_Script_Server b([](const Message &) { return long_reply(5); });
    ASSERT_NE(a.port(), 0);
    ASSERT_NE(b.port(), 0);
    Demo::Echo_var e = echo(two_profiles(a, b));
    CORBA::Long result = 0;
    const Raised r = raised_by([&] { result = e->add(2, 3); });
    EXPECT_EQ(a.requests(), 1);
    EXPECT_EQ(b.requests(), c.second_requests);
    if (c.raised == nullptr) {
      EXPECT_EQ(r.id, "");
      EXPECT_EQ(result, 5);
    } else {
      EXPECT_EQ(r.id, c.raised);
      EXPECT_EQ(r.minor, c.minor);
      EXPECT_EQ(r.completed, c.completed);
    }
  }
}

TEST_F(Client_Road, RepliesThatAreNotAResult) {
  GIOP_Script_Server other([](const Message &) { return long_reply(1); });
  struct Case {
    const char *what;
    Script_Reply reply;
    const char *raised;
    CORBA::ULong minor;
    CORBA::CompletionStatus completed;
  } cases[] = {
      {"a permanent forward without a fault-tolerance callback",
       forward_to(other, 4), "IDL:omg.org/CORBA/INTERNAL:1.0", 0,
       CORBA::COMPLETED_NO},
      {"a user exception the operation does not declare",
       [] {
         Script_Reply r;
         r.status = 1;
         r.body = Reply_Body().string("IDL:acme.com/Oops:1.0").octets();
         return r;
       }(),
       "IDL:omg.org/CORBA/UNKNOWN:1.0", 0, CORBA::COMPLETED_YES},
      {"a forward to a nil reference",
       [] {
         Script_Reply r;
         r.status = 3;
         r.body = Reply_Body().string("").ulong(0).octets();
         return r;
       }(),
       "IDL:omg.org/CORBA/TRANSIENT:1.0", 0x5A4F0080, CORBA::COMPLETED_NO},
      {"a system exception whose completion cannot be read",
       [] {
         Script_Reply r;
         r.status = 2;
         r.body = Reply_Body().string(transient).ulong(1).octets();
         return r;
       }(),
       "IDL:omg.org/CORBA/MARSHAL:1.0", 0, CORBA::COMPLETED_MAYBE},
      {"a result that cannot be read: the operation ran",
       [] {
         Script_Reply r;
         r.body = Reply_Body().ushort(1).octets();
         return r;
       }(),
       "IDL:omg.org/CORBA/MARSHAL:1.0", 0, CORBA::COMPLETED_YES},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GIOP_Script_Server a([&](const Message &) { return c.reply; });
    Demo::Echo_var e = echo(a.corbaloc("1.2", "key"));
    const Raised r = raised_by([&] { e->add(1, 1); });
    EXPECT_EQ(r.id, c.raised);
    EXPECT_EQ(r.minor, c.minor);
    EXPECT_EQ(r.completed, c.completed);
  }
}

// A oneway operation "notice" with one string, as an IDL compiler would
// write its stub.
void notice(CORBA::Object_ptr target, const char *text) {
  ZOT::Void_Return_Argument ret;
  Demo_Args::In_String in(text);
  ZOT::Argument *args[] = {&ret, &in};
  ZOT::Invocation_Adapter adapter(target, args, 2, "notice", 6, 0,
                                  ZOT::ZOT_ONEWAY_INVOCATION);
  adapter.invoke(nullptr, 0);
}

// A reply status GIOP does not define says nothing of what follows it:
// the reply is malformed, the connection that brought it is closed and
// the call fails as its calls fail when the peer closes it. The
// reference's next call connects again.
TEST_F(Client_Road, AReplyStatusGIOPDoesNotDefineIsAMalformedReply) {
  const struct {
    const char *version;
    uint32_t status;
  } cases[] = {{"1.0", 6},  {"1.0", 99},        {"1.0", 0x80000000},
               {"1.1", 7},  {"1.2", 6},         {"1.2", 7},
               {"1.2", 99}, {"1.2", 0x80000000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.version) + " status " +
                 std::to_string(c.status));
    expect_malformed_replies(c.version,
                             [&](Script_Reply &r) { r.status = c.status; });
  }
}

// A reply must be of the kind its request waits for: a LocateReply that
// carries the id of a Request, whatever its status and whatever follows
// it, is malformed as an undefined reply status is; so with the caller
// reading its reply itself, and on a connection calls share.
TEST_F(Client_Road, ALocateReplyToARequestIsAMalformedReply) {
  for (const char *strategy :
       {"", "-ORBWaitStrategy RW", "-ORBTransportMuxStrategy MUXED"}) {
    SCOPED_TRACE(strategy);
    if (orb_ != nullptr) {
      orb_->destroy();
      CORBA::release(orb_);
    }
    orb({"-ORBGestalt", "LOCAL", "-ORBSvcConfDirective",
         std::string("static Client_Strategy_Factory \"") + strategy + "\""});
    for (const char *version : {"1.0", "1.1", "1.2"})
      for (uint32_t status : {0u, 1u, 4u})
        for (const bool body : {false, true}) {
          SCOPED_TRACE(std::string(version) + " locate status " +
                       std::to_string(status) + (body ? " with" : " without") +
                       " the result's body");
          expect_malformed_replies(version, [&](Script_Reply &r) {
            r.other_kind = true;
            r.status = status;
            if (!body)
              r.body.clear();
          });
        }
  }
}

void Client_Road::expect_malformed_replies(
    const char *version, const std::function<void(Script_Reply &)> &spoil) {
  std::atomic<int> calls{0};
  GIOP_Script_Server a([&](const Message &m) {
    Script_Reply r =
        m.operation == "echo_string" ? string_reply("back") : long_reply(5);
    if (++calls <= 2)
      spoil(r);
    return r;
  });
  Demo::Echo_var e = echo(a.corbaloc(version, "key"));
  for (const bool add : {true, false}) {
    SCOPED_TRACE(add ? "add" : "echo_string");
    const Raised r = raised_by([&] {
      if (add)
        e->add(2, 3);
      else
        CORBA::String_var s = e->echo_string("x");
    });
    EXPECT_EQ(r.id, "IDL:omg.org/CORBA/COMM_FAILURE:1.0");
    EXPECT_EQ(r.minor & 0xFFFFFF80u, 0x5A4F0300u);
    EXPECT_EQ(r.completed, CORBA::COMPLETED_MAYBE);
  }
  EXPECT_EQ(e->add(2, 3), 5);
  CORBA::String_var back = e->echo_string("x");
  EXPECT_STREQ(back.in(), "back");
  EXPECT_EQ(a.connections(), 3);
}

// Replies nobody waits for (to a oneway, or to a request id never sent,
// of either kind) may be late ones whose calls gave up: they are dropped,
// and the connection serves on.
TEST_F(Client_Road, RepliesNobodyWaitsForAreDropped) {
  for (const char *version : {"1.0", "1.2"})
    for (const bool other_kind : {false, true}) {
      SCOPED_TRACE(std::string(version) +
                   (other_kind ? " locate replies" : " replies"));
      GIOP_Script_Server a([&](const Message &m) {
        Script_Reply stray = long_reply(7);
        stray.other_kind = other_kind;
        Script_Reply r = long_reply(5);
        if (m.operation == "add") {
          stray.request_id = m.request_id + 1000;
          r.before = {stray};
        } else {
          r = stray; // the oneway's id
        }
        return r;
      });
      Demo::Echo_var e = echo(a.corbaloc(version, "key"));
      notice(e.in(), "answered");
      EXPECT_EQ(e->add(2, 3), 5);
      notice(e.in(), "answered again");
      EXPECT_EQ(e->add(2, 3), 5);
      EXPECT_EQ(a.requests(), 4);
      EXPECT_EQ(a.connections(), 1);
    }
}

TEST_F(Client_Road, AForwardChainIsFollowedToTheReply) {
  GIOP_Script_Server c([](const Message &) { return long_reply(77); });
  GIOP_Script_Server b([&](const Message &) { return forward_to(c); });
  GIOP_Script_Server a([&](const Message &) { return forward_to(b); });
  Demo::Echo_var e = echo(a.corbaloc("1.2", "first"));
  EXPECT_EQ(e->add(1, 1), 77);
  EXPECT_EQ(a.requests(), 1);
  EXPECT_EQ(b.requests(), 1);
  EXPECT_EQ(c.requests(), 1);
  // Later calls on the same reference start at the forwarded profile.
  EXPECT_EQ(e->add(1, 1), 77);
  EXPECT_EQ(a.requests(), 1);
  EXPECT_EQ(c.requests(), 2);
}

// A completion status that is none of the three makes the exception
// unknowable: UNKNOWN, whatever its id, and no retry on its strength. The
// connection stays good for the next call.
TEST_F(Client_Road, ACompletionStatusBeyondTheThreeIsUnknown) {
  for (const char *version : {"1.0", "1.2"})
    for (uint32_t completed : {3u, 7u, 0x80000000u})
      for (const char *id : {transient, bad_param}) {
        SCOPED_TRACE(std::string(version) + " " + id + " completed " +
                     std::to_string(completed));
        std::atomic<int> calls{0};
        GIOP_Script_Server a([&](const Message &) {
          return ++calls == 1 ? system_exception(id, 7, completed)
                              : long_reply(5);
        });
        GIOP_Script_Server b([](const Message &) { return long_reply(6); });
        Demo::Echo_var e = echo(version[2] == '2' ? two_profiles(a, b)
                                                  : a.corbaloc(version, "key"));
        const Raised r = raised_by([&] { e->add(2, 3); });
        EXPECT_EQ(r.id, "IDL:omg.org/CORBA/UNKNOWN:1.0");
        EXPECT_EQ(r.minor, 0x4F4D0002u);
        EXPECT_EQ(r.completed, CORBA::COMPLETED_MAYBE);
        EXPECT_EQ(b.requests(), 0);
        EXPECT_EQ(e->add(2, 3), 5);
        EXPECT_EQ(a.connections(), 1);
      }
}

Script_Reply needs_addressing_mode(uint16_t mode) {
  Script_Reply r;
  r.status = 5;
  r.body = Reply_Body().ushort(mode).octets();
  return r;
}

// A server that asks for the addressing mode the request already used, or
// for one that is none of the three, will take the request in no form: the
// call fails at once. Another mode is tried, but a call changes its mode
// at most twice (there are three), so a server that keeps asking for
// another cannot keep it going. A server that keeps asking gives in after
// 50 requests (the result 9), so that a client without the bound fails
// instead of hanging. A request of GIOP 1.0 or 1.1 can name its target by
// key alone: any other mode asked of it fails the call the same way.
TEST_F(Client_Road, AnAddressingModeIsRetriedOnlyWhenItChangesAndBoundedly) {
  struct Case {
    const char *version;
    const char *what;
    std::vector<uint16_t> modes; // asked for in turn, then the result 9
    int requests;
    bool raises; // COMM_FAILURE; otherwise the result
  };
  std::vector<uint16_t> same(50, 0), alternating(50, 1), invalid(50, 7);
  for (size_t i = 1; i < alternating.size(); i += 2)
    alternating[i] = 0;
  const Case cases[] = {
      {"1.2", "the mode in use", same, 1, true},
      {"1.2", "one that is none of the three", invalid, 1, true},
      {"1.2", "another mode each time", alternating, 3, true},
      {"1.2", "the profile's, once", {1}, 2, false},
      {"1.2", "the profile's, then the reference's", {1, 2}, 3, false},
      {"1.0", "the key", same, 1, true},
      {"1.0", "the profile's", {1}, 1, true},
      {"1.1", "the reference's", {2}, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.what);
    std::atomic<size_t> turn{0};
    GIOP_Script_Server a([&](const Message &) {
      const size_t i = turn++;
      return i < c.modes.size() ? needs_addressing_mode(c.modes[i])
                                : long_reply(9);
    });
    Demo::Echo_var e = echo(a.corbaloc(c.version, "key"));
    CORBA::Long result = 0;
    const Raised r = raised_by([&] { result = e->add(2, 3); });
    EXPECT_EQ(a.requests(), c.requests);
    if (c.raises) {
      EXPECT_EQ(r.id, "IDL:omg.org/CORBA/COMM_FAILURE:1.0");
      EXPECT_EQ(r.minor, 0x5A4F0347u); // EPROTO while reading the reply
      EXPECT_EQ(r.completed, CORBA::COMPLETED_NO);
      turn = c.modes.size();
      EXPECT_EQ(e->add(2, 3), 9); // the connection serves on
    } else {
      EXPECT_EQ(r.id, "");
      EXPECT_EQ(result, 9);
      EXPECT_EQ(a.received().back().disposition, c.modes.back());
    }
    EXPECT_EQ(a.connections(), 1);
  }
}

// The forward lists the reference's stub holds.
int forward_lists(CORBA::Object_ptr obj) {
  ZOT_Stub *const stub = obj->_stubobj();
  int lists = 0;
  for (const ZOT_MProfile *l = stub->forward_profiles();
       l != nullptr && l != &stub->base_profiles(); l = l->forward_from())
    ++lists;
  return lists;
}

// A forward loop, a server forwarding to itself or two forwarding to each
// other, ends after 32 forwards with TRANSIENT, and the reference is back
// at its own profiles (or at the permanent forward's), holding no other
// forward list: the next call starts again, and costs as much. A chain of
// 32 forwards is followed. A server that keeps forwarding gives in after
// 200 requests (the result 9), so that a client without the bound fails
// instead of hanging.
TEST_F(Client_Road, AForwardLoopEndsInTransientAndLeavesNoForwardBehind) {
  orb();
  qel_test::Service_Scope scope;
  ASSERT_TRUE(qel_test::install_forward_callbacks(scope, *orb_->orb_core()));
  qel_test::forward_decision().permanent = true;
  for (const char *version : {"1.0", "1.2"}) {
    const uint8_t minor = static_cast<uint8_t>(version[2] - '0');
    std::atomic<int> requests{0};
    std::atomic<int> forwards{0}; // before the result
    std::atomic<uint32_t> status{3};
    std::atomic<GIOP_Script_Server *> a_to{nullptr}, b_to{nullptr};
    auto forwarding = [&](std::atomic<GIOP_Script_Server *> &to) {
      return [&](const Message &) {
        return ++requests > forwards ? long_reply(9)
                                     : forward_to(*to.load(), status, minor);
      };
    };
    GIOP_Script_Server a(forwarding(a_to)), b(forwarding(b_to));
    struct Case {
      const char *what;
      GIOP_Script_Server *a_to, *b_to;
      uint32_t status;
      int forwards;
      bool raises;
      int lists_left; // after the TRANSIENT
    } cases[] = {
        {"to itself", &a, &b, 3, 200, true, 0},
        {"to itself, for good", &a, &b, 4, 200, true, 1},
        {"to the other, which forwards back", &b, &a, 3, 200, true, 0},
        {"32 times, then the result", &a, &b, 3, 32, false, 0},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(version) + " " + c.what);
      a_to = c.a_to;
      b_to = c.b_to;
      status = c.status;
      forwards = c.forwards;
      Demo::Echo_var e = echo(a.corbaloc(version, "key"));
      for (int call = 0; call < 2; ++call) {
        requests = 0;
        CORBA::Long result = 0;
        const Raised r = raised_by([&] { result = e->add(2, 3); });
        EXPECT_EQ(requests, 33);
        if (c.raises) {
          EXPECT_EQ(r.id, transient);
          EXPECT_EQ(r.minor, 0x5A4F00A8u); // a forward failed: ELOOP
          EXPECT_EQ(r.completed, CORBA::COMPLETED_NO);
          EXPECT_EQ(forward_lists(e.in()), c.lists_left);
        } else {
          EXPECT_EQ(r.id, "");
          EXPECT_EQ(result, 9);
        }
      }
    }
  }
}

// A server that forwards the first request of every call to itself and
// answers the second: each call follows one forward from where the last
// one ended, but the reference keeps at most 32 forward lists, however
// many calls come.
TEST_F(Client_Road, ForwardsOverManyCallsDoNotPileUp) {
  std::atomic<int> requests{0};
  GIOP_Script_Server *self = nullptr;
  GIOP_Script_Server a([&](const Message &) {
    return ++requests % 2 == 1 ? forward_to(*self) : long_reply(9);
  });
  self = &a;
  Demo::Echo_var e = echo(a.corbaloc("1.2", "key"));
  for (int call = 0; call < 100; ++call)
    ASSERT_EQ(e->add(2, 3), 9);
  EXPECT_EQ(requests, 200);
  EXPECT_EQ(forward_lists(e.in()), 32);
}

// The only caller of an ORB without acceptors reads its replies itself:
// its reactor watches nothing but the connection.
TEST_F(Client_Road, TheOnlyCallerReadsItsRepliesItself) {
  GIOP_Script_Server a([](const Message &) { return long_reply(5); });
  Demo::Echo_var e = echo(a.corbaloc("1.2", "key"));
  ZOT_Leader_Follower *const lf = orb_->orb_core()->leader_follower();
  ASSERT_NE(nullptr, lf);
  const unsigned long before = lf->lone_reads();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(e->add(2, 3), 5);
  // The first call may find its new connection not yet watched alone.
  EXPECT_LE(before + 2, lf->lone_reads());
}

// Each failed connect is logged at debug level 2; the child's standard
// error counts the attempts.
TEST_F(Client_Road, TheTransientLimitAllowsThatManyRetriesAndNoMore) {
  const QEL_INET_Addr closed = qel_test::held_refused_port();
  const std::string reference = "corbaloc:iiop:1.2@127.0.0.1:" +
                                std::to_string(closed.get_port_number()) +
                                "/key";
  int status = -1;
  const std::string log = qel_test::stderr_of(
      [&] {
        orb({"-ORBForwardOnTransientLimit", "3", "-ORBForwardDelay", "1",
             "-ORBDebugLevel", "2"});
        Demo::Echo_var e = echo(reference);
        const Raised r = raised_by([&] { e->add(1, 1); });
        return r.id == transient && r.minor == 0x4F4D0002u ? 0 : 1;
      },
      &status);
  EXPECT_EQ(status, 0);
  size_t attempts = 0;
  for (size_t at = log.find("make_connection, connection to");
       at != std::string::npos;
       at = log.find("make_connection, connection to", at + 1))
    ++attempts;
  EXPECT_EQ(attempts, 4u) << log;
}

// The time-outs the hooks give, in milliseconds; negative: none. The
// connection-timeout hook is process-wide, so these tests run in a child.
std::atomic<long> connection_ms{-1};
std::atomic<long> call_ms{-1};

void from_ms(std::atomic<long> &ms, bool &has, QEL_Time_Value &timeout) {
  has = ms.load() >= 0;
  if (has)
    timeout = QEL_Time_Value(ms.load() / 1000, (ms.load() % 1000) * 1000);
}
void connection_hook(ZOT_ORB_Core *, ZOT_Stub *, bool &has,
                     QEL_Time_Value &timeout) {
  from_ms(connection_ms, has, timeout);
}
void call_hook(ZOT_ORB_Core *, ZOT_Stub *, bool &has, QEL_Time_Value &timeout) {
  from_ms(call_ms, has, timeout);
}

// The first profile's listener never completes a connect; the second
// answers. Which time-out governs decides between moving on and raising.
TEST_F(Client_Road,
       AnExpiredConnectionTimeOutMovesOnAnExpiredCallTimeOutRaises) {
  const qel_test::Full_Listener full;
  ASSERT_NE(full.queued, -1);
  GIOP_Script_Server b([](const Message &) { return long_reply(5); });
  ASSERT_NE(b.port(), 0);
  const std::string reference =
      zot_test::iiop_ior({full.address.get_port_number(), b.port()}, "key");
  struct Case {
    const char *what;
    long connection, call; // ms, -1: none
    bool raises;           // TIMEOUT; otherwise the second profile answers
  };
  const Case cases[] = {
      {"a connection time-out alone", 100, -1, false},
      {"a connection time-out shorter than the call's", 100, 20000, false},
      {"a call time-out shorter than the connection's", 20000, 100, true},
      {"equal time-outs: the call's governs", 150, 150, true},
      {"a call time-out alone", -1, 100, true},
  };
  int expected_requests = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    const std::string log = qel_test::stderr_of(
        [&] {
          ZOT_ORB_Core::connection_timeout_hook(connection_hook);
          connection_ms = c.connection;
          call_ms = c.call;
          orb()->orb_core()->install_timeout_hook(call_hook);
          Demo::Echo_var e = echo(reference);
          CORBA::Long result = 0;
          const Raised r = raised_by([&] { result = e->add(2, 3); });
          std::fprintf(stderr, "raised '%s' minor %x completed %d result %d\n",
                       r.id.c_str(), static_cast<unsigned>(r.minor),
                       static_cast<int>(r.completed), static_cast<int>(result));
          if (c.raises)
            return r.id == "IDL:omg.org/CORBA/TIMEOUT:1.0" &&
                           r.minor == 0x5A4F04BEu &&
                           r.completed == CORBA::COMPLETED_NO
                       ? 0
                       : 1;
          return r.id.empty() && result == 5 ? 0 : 1;
        },
        &status);
    EXPECT_EQ(status, 0) << log;
    if (!c.raises)
      ++expected_requests;
    EXPECT_EQ(b.requests(), expected_requests);
  }
}

std::vector<std::string> client_options(const char *muxed_max,
                                        const char *mux_strategy) {
  // A configuration of the ORB's own: factories an earlier ORB of the
  // process loaded would keep their options.
  return {"-ORBGestalt",
          "LOCAL",
          "-ORBSvcConfDirective",
          std::string("static Resource_Factory \"-ORBMuxedConnectionMax ") +
              muxed_max + "\"",
          "-ORBSvcConfDirective",
          std::string("static Client_Strategy_Factory "
                      "\"-ORBTransportMuxStrategy ") +
              mux_strategy + "\""};
}

// Eight threads call at once through one endpoint, whose connection an
// earlier call opened (callers that all find the cache empty each connect);
// the first held reply is held until all of them have started, so that the
// others find the connection busy. The child's exit status is the number of
// connections the server accepted, or 100 when a call failed.
TEST_F(Client_Road, TheMuxedConnectionMaxBoundsTheConnectionsToOneEndpoint) {
  struct Case {
    const char *muxed_max, *strategy;
    int at_most;
  } cases[] = {{"1", "EXCLUSIVE", 1}, {"1", "MUXED", 1}, {"2", "EXCLUSIVE", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.strategy) + " at most " + c.muxed_max);
    int status = -1;
    const std::string log = qel_test::stderr_of(
        [&] {
          std::mutex lock;
          std::condition_variable all_started;
          int started = 0;
          std::atomic<int> requests{0};
          GIOP_Script_Server a([&](const Message &) {
            if (++requests == 2) {
              std::unique_lock<std::mutex> guard(lock);
              all_started.wait_for(guard, std::chrono::seconds(30),
                                   [&] { return started == 8; });
            }
            return long_reply(5);
          });
          orb(client_options(c.muxed_max, c.strategy));
          Demo::Echo_var e = echo(a.corbaloc("1.2", "key"));
          std::atomic<int> failed{e->add(2, 3) == 5 ? 0 : 1};
          std::vector<std::thread> callers;
          for (int i = 0; i < 8; ++i)
            callers.emplace_back([&] {
              {
                std::lock_guard<std::mutex> guard(lock);
                ++started;
              }
              all_started.notify_all();
              const Raised r = raised_by([&] {
                if (e->add(2, 3) != 5)
                  ++failed;
              });
              if (!r.id.empty()) {
                std::fprintf(stderr, "raised %s minor %x\n", r.id.c_str(),
                             static_cast<unsigned>(r.minor));
                ++failed;
              }
            });
          for (std::thread &t : callers)
            t.join();
          return failed == 0 ? a.connections() : 100;
        },
        &status);
    EXPECT_GE(status, 1) << log;
    EXPECT_LE(status, c.at_most) << log;
  }
}

// Without a limit a caller that finds the only connection busy opens
// another: the first call's reply never comes until the server goes.
TEST_F(Client_Road, WithoutALimitABusyConnectionLeadsToANewOne) {
  int status = -1;
  const std::string log = qel_test::stderr_of(
      [&] {
        std::promise<void> first_arrived;
        std::atomic<int> requests{0};
        std::unique_ptr<GIOP_Script_Server> a(
            new GIOP_Script_Server([&](const Message &) {
              Script_Reply r = long_reply(5);
              if (++requests == 1) {
                r.action = Script_Reply::SILENT;
                first_arrived.set_value();
              }
              return r;
            }));
        orb(client_options("0", "EXCLUSIVE"));
        Demo::Echo_var e = echo(a->corbaloc("1.2", "key"));
        Raised held;
        std::thread first([&] { held = raised_by([&] { e->add(1, 1); }); });
        first_arrived.get_future().wait();
        const Raised second = raised_by([&] {
          if (e->add(2, 3) != 5)
            throw CORBA::BAD_PARAM();
        });
        const int connections = a->connections();
        a.reset(); // closes the held call's connection
        first.join();
        std::fprintf(stderr, "second '%s', held '%s', %d connections\n",
                     second.id.c_str(), held.id.c_str(), connections);
        return second.id.empty() &&
                       held.id == "IDL:omg.org/CORBA/COMM_FAILURE:1.0"
                   ? connections
                   : 100;
      },
      &status);
  EXPECT_EQ(status, 2) << log;
}

// The delay is slept each time a retry finds the stub at its first
// profile: a refused single-profile reference is back there on every retry;
// a TRANSIENT not completed from the first of two profiles is slept on
// before the second is tried.
TEST_F(Client_Road, TheForwardDelayIsSleptAtEachReturnToTheFirstProfile) {
  const long delay_ms = 60;
  GIOP_Script_Server refusing(
      [](const Message &) { return system_exception(transient, 7, 1); });
  GIOP_Script_Server answering([](const Message &) { return long_reply(5); });
  const std::string refused = zot_test::iiop_ior(
      {qel_test::held_refused_port().get_port_number()}, "key");
  const struct {
    const char *what;
    std::string reference;
    int limit, sleeps;
    const char *raised; // null: the call succeeds
  } cases[] = {
      {"refused, limit 3", refused, 3, 3, transient},
      {"refused, limit 1", refused, 1, 1, transient},
      {"TRANSIENT from the first profile", two_profiles(refusing, answering), 3,
       1, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    orb({"-ORBForwardOnTransientLimit", std::to_string(c.limit),
         "-ORBForwardDelay", std::to_string(delay_ms)});
    Demo::Echo_var e = echo(c.reference);
    const auto start = std::chrono::steady_clock::now();
    const Raised r = raised_by([&] { e->add(1, 1); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.id, c.raised == nullptr ? "" : c.raised);
    EXPECT_GE(elapsed, std::chrono::milliseconds(delay_ms * c.sleeps));
    orb_->destroy();
    CORBA::release(orb_);
    orb_ = nullptr;
  }
}

// A port of the system's choice held bound on every address, whose next
// port was free a moment ago; 0 when none was found.
struct Held_Port {
  Held_Port() {
    for (int tries = 0; tries < 20 && port == 0; ++tries) {
      const int held = bound(0);
      if (held == -1)
        return;
      sockaddr_in a{};
      socklen_t len = sizeof a;
      ::getsockname(held, reinterpret_cast<sockaddr *>(&a), &len);
      const uint16_t p = ntohs(a.sin_port);
      const int next = p < 65535 ? bound(static_cast<uint16_t>(p + 1)) : -1;
      if (next != -1) {
        ::close(next);
        fd = held;
        port = p;
      } else {
        ::close(held);
      }
    }
  }
  ~Held_Port() {
    if (fd != -1)
      ::close(fd);
  }
  static int bound(uint16_t p) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(p);
    if (s != -1 && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
      return s;
    if (s != -1)
      ::close(s);
    return -1;
  }
  int fd = -1;
  uint16_t port = 0;
};

// The client binds its connections within the base and span it is given,
// stepping past a port in use, and no further.
TEST_F(Client_Road, TheClientPortBaseAndSpanChooseTheLocalPort) {
  const Held_Port held;
  ASSERT_NE(held.port, 0);
  const std::string base = std::to_string(held.port);
  struct Case {
    const char *what;
    std::string span;
    bool connects;
  } cases[] = {
      {"the base in use and no span: no connection", "0", false},
      {"the base in use: the next port", "1", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GIOP_Script_Server a([](const Message &) { return long_reply(5); });
    orb({"-ORBIIOPClientPortBase", base, "-ORBIIOPClientPortSpan", c.span});
    Demo::Echo_var e = echo(a.corbaloc("1.2", "key"));
    CORBA::Long result = 0;
    const Raised r = raised_by([&] { result = e->add(2, 3); });
    if (c.connects) {
      EXPECT_EQ(r.id, "");
      EXPECT_EQ(result, 5);
      EXPECT_EQ(a.peer_ports(),
                std::vector<uint16_t>{static_cast<uint16_t>(held.port + 1)});
    } else {
      EXPECT_EQ(r.id, transient);
      EXPECT_EQ(r.minor, 0x4F4D0002u);
      EXPECT_EQ(a.connections(), 0);
    }
    orb_->destroy();
    CORBA::release(orb_);
    orb_ = nullptr;
  }
}

TEST_F(Client_Road, NobodyListeningIsTransientNotCompleted) {
  const QEL_INET_Addr closed = qel_test::held_refused_port();
  Demo::Echo_var e = echo("corbaloc:iiop:1.2@127.0.0.1:" +
                          std::to_string(closed.get_port_number()) + "/key");
  const Raised r = raised_by([&] { e->add(1, 1); });
  EXPECT_EQ(r.id, transient);
  EXPECT_EQ(r.minor, 0x4F4D0002u);
  EXPECT_EQ(r.completed, CORBA::COMPLETED_NO);
}

// A peer that resets every connection as soon as a request starts to
// arrive (as one does whose message-size limit the request exceeds): the
// call ends, with COMM_FAILURE, on the first connection. The server stops
// listening after `limit` connections, so that a client that kept
// resending ends with TRANSIENT instead of hanging the test.
class Resetting_Server {
public:
  explicit Resetting_Server(int limit)
      : listener_(std::in_place), port_(listener_->port()), limit_(limit) {
    thread_ = std::thread([this] { run(); });
  }
  ~Resetting_Server() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

private:
  void run() {
    while (!stop_ && connections_ < limit_) {
      pollfd ready = {listener_->listening_handle(), POLLIN, 0};
      if (::poll(&ready, 1, 50) != 1 || !listener_->accept())
        continue;
      ++connections_;
      (void)listener_->read(12);
      qel_test::reset_on_close(listener_->peer());
      listener_->close_peer();
    }
    listener_.reset(); // refused from now on
  }

  std::optional<qel_test::Loopback_Listener> listener_;
  const int port_;
  const int limit_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whole, or in fragments that fail to go out as the marshalling sends
// them: the same end.
TEST_F(Client_Road, ARequestResetWhileSentIsNotResentWithoutBound) {
  const std::vector<std::vector<std::string>> settings = {
      {}, {"-ORBMaxMessageSize", "65536"}};
  for (const std::vector<std::string> &options : settings) {
    SCOPED_TRACE(options.empty() ? "whole" : "in fragments");
    Resetting_Server server(5);
    ASSERT_NE(server.port(), 0);
    orb(options);
    Demo::Echo_var e =
        echo("corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(server.port()) +
             "/key");
    const std::string big(16 * 1024 * 1024, 'x');
    const Raised r =
        raised_by([&] { CORBA::String_var s = e->echo_string(big.c_str()); });
    EXPECT_EQ(r.id, "IDL:omg.org/CORBA/COMM_FAILURE:1.0");
    EXPECT_EQ(r.completed, CORBA::COMPLETED_MAYBE);
    EXPECT_EQ(server.connections(), 1);
    e = Demo::Echo::_nil();
    orb_->destroy();
    CORBA::release(orb_);
    orb_ = nullptr;
  }
}

TEST_F(Client_Road,
       APeerClosingUnderACallIsCommFailureAndTheNextCallReconnects) {
  std::atomic<int> calls{0};
  GIOP_Script_Server a([&](const Message &) {
    if (++calls == 1) {
      Script_Reply r;
      r.action = Script_Reply::CLOSE;
      return r;
    }
    return long_reply(8);
  });
  Demo::Echo_var e = echo(a.corbaloc("1.2", "key"));
  const Raised r = raised_by([&] { e->add(1, 1); });
  EXPECT_EQ(r.id, "IDL:omg.org/CORBA/COMM_FAILURE:1.0");
  EXPECT_EQ(r.minor & 0xFFFFFF80u, 0x5A4F0300u);
  EXPECT_EQ(r.completed, CORBA::COMPLETED_MAYBE);
  EXPECT_EQ(e->add(1, 1), 8);
  EXPECT_EQ(a.connections(), 2);
}

// The GIOP messages read from `fd` up to the one without the
// more-fragments flag (at most `limit`), each whole.
std::vector<std::vector<uint8_t>> fragments_of(int fd, size_t limit) {
  std::vector<std::vector<uint8_t>> messages;
  while (messages.size() < limit) {
    std::vector<uint8_t> m = qel_test::read_exactly(fd, 12);
    if (m.size() != 12)
      break;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) // our ORB writes little-endian here
      size |= static_cast<uint32_t>(m[8 + i]) << (8 * i);
    const std::vector<uint8_t> body = qel_test::read_exactly(fd, size);
    if (body.size() != size)
      break;
    m.insert(m.end(), body.begin(), body.end());
    messages.push_back(m);
    if ((m[6] & 2) == 0)
      break;
  }
  return messages;
}

// A oneway of sync scope "none" does not wait for its connection: on one
// still being made (the listener's queue is full) it is queued, in the
// fragments the maximum message size cuts it into, and leaves in order
// once the connection completes, in the ORB's event loop.
TEST_F(Client_Road, AOnewayWaitsInFragmentsForItsConnection) {
  qel_test::Full_Listener full;
  ASSERT_NE(full.queued, -1);
  orb({"-ORBGestalt", "LOCAL", "-ORBMaxMessageSize", "4096",
       "-ORBSvcConfDirective",
       "static Client_Strategy_Factory \"-ORBDefaultSyncScope none\""});
  Demo::Echo_var e =
      echo("corbaloc:iiop:1.2@127.0.0.1:" +
           std::to_string(full.address.get_port_number()) + "/key");
  const std::string text(20000, 'n');
  notice(e.in(), text.c_str());
  // Room in the listener's queue: the connect completes at its next try.
  const int first = ::accept(full.fd, nullptr, nullptr);
  ASSERT_NE(first, -1);
  ::close(first);
  std::thread loop([this] { orb_->run(); });
  pollfd ready = {full.fd, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&ready, 1, 30000));
  const int peer = ::accept(full.fd, nullptr, nullptr);
  ASSERT_NE(peer, -1);
  const std::vector<std::vector<uint8_t>> got = fragments_of(peer, 64);
  ::close(peer);
  orb_->shutdown(false);
  loop.join();
  ASSERT_GT(got.size(), 1u);
  size_t letters = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const qel_test::giop::Message m = qel_test::giop::read_message(got[i]);
    SCOPED_TRACE(i);
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.type, i == 0 ? 0 : 7);
    EXPECT_EQ(m.more_fragments, i + 1 < got.size());
    if (i == 0) {
      EXPECT_EQ(m.operation, "notice");
    }
    for (size_t at = m.header_end; at < got[i].size(); ++at)
      letters += got[i][at] == 'n' ? 1 : 0;
  }
  EXPECT_EQ(letters, text.size());
}

TEST_F(Client_Road, RequestsCarryTheirVersionAndTheReplyIsMatchedById) {
  for (const char *version : {"1.0", "1.1", "1.2"}) {
    SCOPED_TRACE(version);
    GIOP_Script_Server a([](const Message &m) {
      Script_Reply r = long_reply(static_cast<uint32_t>(m.operation.size()));
      if (m.operation == "ping")
        r.action = Script_Reply::SILENT;
      return r;
    });
    Demo::Echo_var e = echo(a.corbaloc(version, "key"));
    EXPECT_EQ(e->add(1, 1), 3); // "add"
    e->ping();
    EXPECT_EQ(e->add(1, 1), 3);
    const std::vector<Message> got = a.received();
    ASSERT_EQ(got.size(), 3u);
    for (const Message &m : got)
      EXPECT_EQ(m.minor, version[2] - '0');
    EXPECT_EQ(got[1].operation, "ping");
    EXPECT_NE(got[0].request_id, got[2].request_id);
    // One connection serves every call in turn.
    EXPECT_EQ(a.connections(), 1);
  }
}

} // namespace
