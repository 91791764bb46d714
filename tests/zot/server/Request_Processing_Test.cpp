// Requests and locate requests as a peer writes them on a real socket,
// through the transport's input path, the messaging object, the request
// processor, the request dispatcher and an object adapter to a skeleton written
// as an IDL compiler would, and back: what the peer reads, octet by octet where
// the exact form matters.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "qel/Service_Gestalt.h"
#include "support/Forward_Callbacks.h"
#include "support/GIOP_Stream.h"
#include "support/Key_Adapter.h"
#include "support/Log_Capture.h"
#include "support/Socket_Pair.h"
#include "support/Shouting_Translator.h"
#include "support/Socket_Transport.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/ORB_Constants.h"
#include "zot/cdr/InputCDR.h"
#include "zot/policies/LocalObject.h"
#include "zot/orb/ORB_Core.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/transport/Input_Buffer_Keeper.h"
#include "zot/transport/Resume_Handle.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

// --- what an IDL compiler makes of this for the server side ---
//
// module Test {
//   interface Calc {
//     long add(in long a, in long b);
//     string echo_string(in string s);
//     oneway void ping();
//     void fail(in long how);
//     void wait();
//   };
// };

class POA_Test_Calc {
public:
  virtual CORBA::Long add(CORBA::Long a, CORBA::Long b) = 0;
  virtual char *echo_string(const char *s) = 0;
  virtual void ping() = 0;
  virtual void fail(CORBA::Long how) = 0;
  virtual void wait() = 0;

  virtual ~POA_Test_Calc() = default;

  void _dispatch(ZOT_ServerRequest &request) {
    struct Entry {
      const char *name;
      void (*skel)(ZOT_ServerRequest &, POA_Test_Calc *);
    };
    static const Entry table[] = {{"_non_existent", &_non_existent_skel},
                                  {"add", &add_skel},
                                  {"echo_string", &echo_string_skel},
                                  {"fail", &fail_skel},
                                  {"ping", &ping_skel},
                                  {"wait", &wait_skel}};
    const char *const op =
        request.operation() != nullptr ? request.operation() : "";
    for (const Entry &e : table)
      if (std::strlen(e.name) == request.operation_length() &&
          std::strncmp(e.name, op, request.operation_length()) == 0) {
        e.skel(request, this);
        return;
      }
    throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
  }

  static void _non_existent_skel(ZOT_ServerRequest &request, POA_Test_Calc *) {
    request.init_reply();
    if (request.outgoing() != nullptr &&
        !(*request.outgoing() << QEL_OutputCDR::from_boolean(false)))
      ZOT_OutputCDR::throw_skel_exception(errno);
  }
  static void add_skel(ZOT_ServerRequest &request, POA_Test_Calc *self) {
    ZOT_InputCDR &in = *request.incoming();
    CORBA::Long a = 0, b = 0;
    if (!(in >> a) || !(in >> b))
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
    const CORBA::Long result = self->add(a, b);
    request.init_reply();
    if (!(*request.outgoing() << result))
      ZOT_OutputCDR::throw_skel_exception(errno);
  }
  static void echo_string_skel(ZOT_ServerRequest &request,
                               POA_Test_Calc *self) {
    ZOT_InputCDR &in = *request.incoming();
    CORBA::String_var s;
    if (!(in >> s.out()))
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
    CORBA::String_var result = self->echo_string(s.in());
    request.init_reply();
    if (!(*request.outgoing() << result.in()))
      ZOT_OutputCDR::throw_skel_exception(errno);
  }
  static void ping_skel(ZOT_ServerRequest &, POA_Test_Calc *self) {
    self->ping();
  }
  static void fail_skel(ZOT_ServerRequest &request, POA_Test_Calc *self) {
    CORBA::Long how = 0;
    if (!(*request.incoming() >> how))
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
    self->fail(how);
    request.init_reply();
  }
  static void wait_skel(ZOT_ServerRequest &request, POA_Test_Calc *self) {
    self->wait();
    request.init_reply();
  }
};

namespace {

using qel_test::Bytes;

// The servant: `fail` raises BAD_PARAM (how 0) or a non-CORBA exception
// (how 1); `wait` blocks until released.
class Calc : public POA_Test_Calc {
public:
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override { return a + b; }
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  void ping() override {}
  void fail(CORBA::Long how) override {
    if (how == 0)
      throw CORBA::BAD_PARAM(CORBA::OMGVMCID | 7, CORBA::COMPLETED_YES);
    throw std::runtime_error("not a CORBA exception");
  }
  void wait() override {
    std::unique_lock<std::mutex> guard(lock_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(guard, [this] { return released_; });
  }
  void wait_until_waiting() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return waiting_; });
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool released_ = false;
};

// CDR as a peer writes it, octet by octet, aligned from the message's
// first octet (the 12 header octets are counted, then cut off).
struct Cdr {
  bool little = true;
  Bytes b = Bytes(12);

  Cdr &align(size_t n) {
    while (b.size() % n != 0)
      b.push_back(0);
    return *this;
  }
  Cdr &octet(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Cdr &ushort(uint16_t v) {
    align(2);
    for (int i = 0; i < 2; ++i)
      b.push_back(static_cast<uint8_t>(v >> (little ? 8 * i : 8 * (1 - i))));
    return *this;
  }
  Cdr &ulong(uint32_t v) {
    align(4);
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(v >> (little ? 8 * i : 8 * (3 - i))));
    return *this;
  }
  Cdr &octets(const std::string &s) {
    ulong(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Cdr &string(const std::string &s) {
    ulong(static_cast<uint32_t>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  Bytes message(uint8_t minor, uint8_t type) const {
    qel_test::Giop_Writer w{minor, little};
    return w.message(type, Bytes(b.begin() + 12, b.end()));
  }
};

// A Request of GIOP 1.`minor` for `key`; `flags`: the 1.2 response flags
// (3 twoway, 1 SYNC_WITH_SERVER, 0 oneway), before 1.2 non-zero means a
// response is expected. `args` writes the arguments.
template <class Args>
Bytes request(uint8_t minor, bool little, uint32_t id, uint8_t flags,
              const std::string &key, const std::string &op, Args args) {
  Cdr c;
  c.little = little;
  if (minor < 2) {
    c.ulong(0).ulong(id).octet(flags != 0 ? 1 : 0).octets(key).string(op);
    c.ulong(0); // the requesting principal
  } else {
    c.ulong(id).octet(flags).octet(0).octet(0).octet(0);
    c.ushort(0).octets(key).string(op).ulong(0);
    c.align(8);
  }
  args(c);
  return c.message(minor, qel_test::giop_request);
}

Bytes request(uint8_t minor, uint32_t id, uint8_t flags, const std::string &key,
              const std::string &op) {
  return request(minor, true, id, flags, key, op, [](Cdr &) {});
}

// The reply a peer expects, written by hand: GIOP 1.`minor`, id, status,
// no contexts, then the body.
template <class Body>
Bytes reply(uint8_t minor, bool little, uint32_t id, uint32_t status,
            Body body) {
  Cdr c;
  c.little = little;
  if (minor < 2)
    c.ulong(0).ulong(id).ulong(status);
  else
    c.ulong(id).ulong(status).ulong(0).align(8);
  body(c);
  return c.message(minor, qel_test::giop_reply);
}

Bytes system_exception_reply(uint8_t minor, uint32_t id, const char *repo_id,
                             uint32_t minor_code, uint32_t completed) {
  return reply(minor, true, id, 2, [&](Cdr &c) {
    c.string(repo_id).ulong(minor_code).ulong(completed);
  });
}

// A LocateRequest of GIOP 1.`minor`: before 1.2 by key; in 1.2 the target
// address `target` (already written after the discriminator).
Bytes locate_by_key(uint8_t minor, uint32_t id, const std::string &key) {
  Cdr c;
  c.ulong(id);
  if (minor == 2)
    c.ushort(0);
  c.octets(key);
  return c.message(minor, qel_test::giop_locate_request);
}

// An IIOP 1.0 profile body for 127.0.0.1:2809 and `key`, in its
// encapsulation (little-endian).
std::string iiop_profile_body(const std::string &key) {
  Cdr c;
  c.b.clear();
  c.octet(1).octet(1).octet(0);
  c.string("127.0.0.1").ushort(2809).octets(key);
  return std::string(c.b.begin(), c.b.end());
}

class Request_Processing : public ::testing::Test {
protected:
  Request_Processing()
      : core_("requests", new QEL_Service_Gestalt),
        transport_(pair_[1], ZOT_Transport::Parts(), &core_) {
    adapter_ = new qel_test::Key_Adapter;
    adapter_->add("calc", [this](ZOT_ServerRequest &r) { calc_._dispatch(r); });
    core_.adapter_registry().insert(adapter_);
  }

  void send_raw(const Bytes &m) {
    ASSERT_EQ(static_cast<ssize_t>(m.size()),
              ::send(pair_[0], m.data(), m.size(), MSG_NOSIGNAL));
  }
  // The server's side reads and processes what came.
  int serve() {
    ZOT_Resume_Handle rh;
    return transport_.handle_input(rh);
  }
  // Sends, serves, and gives the whole message the server answered with
  // (empty when nothing came).
  Bytes exchange(const Bytes &m) {
    send_raw(m);
    EXPECT_NE(-1, serve());
    return answer(0);
  }
  // The next whole message from the server, waiting up to `wait_ms` for
  // its first octet (0: it must be there already).
  Bytes answer(int wait_ms) {
    Bytes got;
    size_t want = 12;
    while (got.size() < want) {
      pollfd p{pair_[0], POLLIN, 0};
      if (::poll(&p, 1, got.empty() ? wait_ms : 10000) != 1)
        return got;
      unsigned char buf[4096];
      const ssize_t n =
          ::recv(pair_[0], buf, std::min(sizeof buf, want - got.size()), 0);
      if (n <= 0)
        return got;
      got.insert(got.end(), buf, buf + n);
      if (got.size() == 12) {
        const bool le = (got[6] & 1) != 0;
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
          size |= uint32_t{got[8 + i]} << (le ? 8 * i : 8 * (3 - i));
        want = 12 + size;
      }
    }
    return got;
  }

  qel_test::Socket_Pair pair_;
  ZOT_ORB_Core core_;
  Calc calc_;
  qel_test::Key_Adapter *adapter_;
  qel_test::Socket_Transport transport_;
};

auto two_longs(uint32_t a, uint32_t b) {
  return [=](Cdr &c) { c.ulong(a).ulong(b); };
}

TEST_F(Request_Processing, RepliesAsThePeerExpectsThemOctetByOctet) {
  struct Case {
    const char *what;
    Bytes sent;
    Bytes expected;
  };
  const Case cases[] = {
      {"1.2 add", request(2, true, 5, 3, "calc", "add", two_longs(2, 3)),
       reply(2, true, 5, 0, [](Cdr &c) { c.ulong(5); })},
      {"1.0 add", request(0, true, 6, 1, "calc", "add", two_longs(40, 2)),
       reply(0, true, 6, 0, [](Cdr &c) { c.ulong(42); })},
      // Replies go out in the host's byte order.
      {"1.1 add, big-endian",
       request(1, false, 7, 1, "calc", "add", two_longs(1, 1)),
       reply(1, true, 7, 0, [](Cdr &c) { c.ulong(2); })},
      {"1.2 echo_string",
       request(2, true, 8, 3, "calc", "echo_string",
               [](Cdr &c) { c.string("hello"); }),
       reply(2, true, 8, 0, [](Cdr &c) { c.string("hello"); })},
      {"servant raises BAD_PARAM",
       request(2, true, 9, 3, "calc", "fail", [](Cdr &c) { c.ulong(0); }),
       system_exception_reply(2, 9, "IDL:omg.org/CORBA/BAD_PARAM:1.0",
                              0x4F4D0007, 0)},
      {"servant raises a non-CORBA exception",
       request(1, true, 10, 1, "calc", "fail", [](Cdr &c) { c.ulong(1); }),
       system_exception_reply(1, 10, "IDL:omg.org/CORBA/UNKNOWN:1.0",
                              0x5A4F0280, 2)},
      {"no such operation", request(2, 11, 3, "calc", "divide"),
       system_exception_reply(2, 11, "IDL:omg.org/CORBA/BAD_OPERATION:1.0", 0,
                              1)},
      {"arguments cut short", request(2, 12, 3, "calc", "add"),
       system_exception_reply(2, 12, "IDL:omg.org/CORBA/MARSHAL:1.0", 0, 1)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, exchange(c.sent));
  }
}

// A request or locate request whose header cannot be read, an empty one
// among them: a MessageError (no request id the client sent can be
// answered), and the connection closes (its framing can no longer be
// trusted).
TEST_F(Request_Processing, AnUnreadableHeaderIsAnsweredWithMessageError) {
  Cdr cut;
  cut.ulong(20); // a 1.2 request header that ends after its id
  const std::string profile = iiop_profile_body("calc");
  Cdr bad_index;
  bad_index.ulong(54).ushort(2).ulong(1).string("IDL:Test/Calc:1.0");
  bad_index.ulong(1).ulong(0).octets(profile);
  Cdr bad_discriminator;
  bad_discriminator.ulong(55).ushort(3).octets("calc");
  const Bytes sent[] = {
      cut.message(2, qel_test::giop_request),
      Cdr().ulong(0).ulong(21).octet(1).ulong(5000).message(
          0, qel_test::giop_request),
      Cdr().message(2, qel_test::giop_request),
      Cdr().message(0, qel_test::giop_locate_request),
      Cdr().octet(1).message(2, qel_test::giop_locate_request),
      // A reference index past the profiles, a discriminator 3.
      bad_index.message(2, qel_test::giop_locate_request),
      bad_discriminator.message(2, qel_test::giop_locate_request),
  };
  const Bytes error = {'G', 'I', 'O', 'P', 1, 0, 1, 6, 0, 0, 0, 0};
  for (const Bytes &m : sent) {
    send_raw(m);
    EXPECT_EQ(-1, serve());
    EXPECT_EQ(error, answer(0));
  }
}

TEST_F(Request_Processing, WhatGetsNoReplyLeavesTheConnectionServing) {
  struct Case {
    const char *what;
    Bytes sent;
  };
  const Case cases[] = {
      {"oneway that raises",
       request(2, true, 22, 0, "calc", "fail", [](Cdr &c) { c.ulong(0); })},
      {"oneway that raises a non-CORBA exception",
       request(0, true, 23, 0, "calc", "fail", [](Cdr &c) { c.ulong(1); })},
      {"oneway to an unknown key", request(2, 24, 0, "nobody", "ping")},
      {"oneway", request(2, 25, 0, "calc", "ping")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(exchange(c.sent).empty());
    // The next request on the connection is served.
    EXPECT_EQ(
        reply(2, true, 30, 0, [](Cdr &r) { r.ulong(7); }),
        exchange(request(2, true, 30, 3, "calc", "add", two_longs(3, 4))));
  }
}

TEST_F(Request_Processing, UnknownKeyGetsObjectNotExist) {
  const Bytes got = exchange(request(2, 40, 3, "nobody", "add"));
  qel_test::Broker_Input in(got, 1);
  CORBA::ULong id = 0, status = 0, contexts = 0;
  ASSERT_TRUE(in.cdr().skip_bytes(12));
  ASSERT_TRUE(in.cdr() >> id && in.cdr() >> status && in.cdr() >> contexts);
  EXPECT_EQ(40u, id);
  EXPECT_EQ(2u, status);
  ASSERT_TRUE(in.cdr().align_read(8) == 0);
  CORBA::String_var repo_id;
  ASSERT_TRUE(in.cdr() >> repo_id.out());
  EXPECT_STREQ("IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0", repo_id.in());
}

// The locate reply: id and status in every version.
Bytes locate_reply(uint8_t minor, uint32_t id, uint32_t status) {
  Cdr c;
  c.ulong(id).ulong(status);
  return c.message(minor, qel_test::giop_locate_reply);
}

// Every locate request whose header can be read is answered (those that
// cannot be read: AnUnreadableHeaderIsAnsweredWithMessageError).
TEST_F(Request_Processing, ReadableLocateRequestsAreAlwaysAnswered) {
  const std::string profile = iiop_profile_body("calc");
  Cdr by_profile;
  by_profile.ulong(52).ushort(1).ulong(0).octets(profile);
  Cdr by_reference;
  by_reference.ulong(53).ushort(2).ulong(0).string("IDL:Test/Calc:1.0");
  by_reference.ulong(1).ulong(0).octets(profile);
  struct Case {
    const char *what;
    Bytes sent;
    Bytes expected;
  };
  // A profile or reference names the key through the lane's acceptor for
  // the profile's tag; with no acceptor open there is no key.
  const Case cases[] = {
      {"1.0 by key, here", locate_by_key(0, 50, "calc"),
       locate_reply(0, 50, 1)},
      {"1.2 by key, here", locate_by_key(2, 51, "calc"),
       locate_reply(2, 51, 1)},
      {"1.1 by key, unknown", locate_by_key(1, 56, "nobody"),
       locate_reply(1, 56, 0)},
      {"1.2 by profile, no acceptor",
       by_profile.message(2, qel_test::giop_locate_request),
       locate_reply(2, 52, 0)},
      {"1.2 by reference, no acceptor",
       by_reference.message(2, qel_test::giop_locate_request),
       locate_reply(2, 53, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, exchange(c.sent));
  }
}

// A reference only an IOR holds: it travels as that IOR.
CORBA::Object_ptr reference_to(const std::string &key) {
  IOP::IOR *ior = new IOP::IOR;
  ior->type_id = CORBA::string_dup("IDL:Test/Calc:1.0");
  ior->profiles.length(1);
  ior->profiles[0].tag = 0;
  const std::string body = iiop_profile_body(key);
  ior->profiles[0].profile_data.length(static_cast<CORBA::ULong>(body.size()));
  std::memcpy(ior->profiles[0].profile_data.get_buffer(), body.data(),
              body.size());
  return new CORBA::Object(ior, nullptr);
}

// The reference as CDR after the reply header, in the peer's writing.
void write_reference(Cdr &c, const std::string &key) {
  c.string("IDL:Test/Calc:1.0")
      .ulong(1)
      .ulong(0)
      .octets(iiop_profile_body(key));
}

TEST_F(Request_Processing, ForwardedKeysAnswerWithTheReference) {
  CORBA::Object_var target = reference_to("elsewhere");
  adapter_->forward("moved", target.in());
  EXPECT_EQ(
      reply(2, true, 60, 3, [](Cdr &c) { write_reference(c, "elsewhere"); }),
      exchange(request(2, 60, 3, "moved", "add")));
  EXPECT_EQ(
      reply(0, true, 61, 3, [](Cdr &c) { write_reference(c, "elsewhere"); }),
      exchange(request(0, 61, 1, "moved", "add")));
  Cdr forward;
  forward.ulong(62).ulong(2);
  write_reference(forward, "elsewhere");
  EXPECT_EQ(forward.message(1, qel_test::giop_locate_reply),
            exchange(locate_by_key(1, 62, "moved")));
}

// A reference that cannot travel (a local object): the forward reply is
// not sent at all rather than cut short, and a locate reply says only that
// the object is not here, in every version.
class Local_Target : public CORBA::LocalObject {};

TEST_F(Request_Processing, AForwardThatCannotBeWrittenIsNeverSentCut) {
  CORBA::Object_var local = new Local_Target;
  adapter_->forward("local", local.in());
  send_raw(request(2, 70, 3, "local", "add"));
  EXPECT_EQ(-1, serve());
  EXPECT_TRUE(answer(0).empty());
  for (uint8_t minor = 0; minor <= 2; ++minor) {
    SCOPED_TRACE(int(minor));
    EXPECT_EQ(locate_reply(minor, 71 + minor, 0),
              exchange(locate_by_key(minor, 71 + minor, "local")));
  }
}

// The empty reply of a SYNC_WITH_SERVER oneway reaches the client while
// the servant still runs; nothing follows it.
TEST_F(Request_Processing, SyncWithServerIsAnsweredBeforeTheServantReturns) {
  send_raw(request(2, 80, 1, "calc", "wait"));
  std::thread server([this] { EXPECT_EQ(0, serve()); });
  calc_.wait_until_waiting();
  Cdr early;
  early.ulong(80).ulong(0).ulong(0);
  EXPECT_EQ(early.message(2, qel_test::giop_reply), answer(10000));
  calc_.release();
  server.join();
  EXPECT_TRUE(answer(0).empty());
}

// The two control messages: exactly their 12 octets, and CloseConnection
// closes the connection whether or not it could be sent.
TEST_F(Request_Processing, ControlMessagesAndClosing) {
  ZOT_GIOP_Message_Base &messaging = *transport_.messaging_object();
  EXPECT_EQ(1, messaging.send_error(&transport_));
  const Bytes error = {'G', 'I', 'O', 'P', 1, 0, 1, 6, 0, 0, 0, 0};
  EXPECT_EQ(error, answer(0));
  messaging.send_close_connection(ZOT_GIOP_Message_Version(1, 1), &transport_);
  const Bytes close = {'G', 'I', 'O', 'P', 1, 1, 1, 5, 0, 0, 0, 0};
  EXPECT_EQ(close, answer(0));
  EXPECT_EQ(1, transport_.closed.load());
  transport_.fail_with = EPIPE;
  EXPECT_EQ(-1, messaging.send_error(&transport_));
  messaging.send_close_connection(ZOT_GIOP_Message_Version(1, 2), &transport_);
  EXPECT_EQ(2, transport_.closed.load());
}

TEST_F(Request_Processing, NonCorbaExceptionOfAOnewayIsLogged) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  qel_test::Debug_Level level(1);
  EXPECT_TRUE(exchange(request(2, true, 90, 0, "calc", "fail", [](Cdr &c) {
                c.ulong(1);
              })).empty());
  EXPECT_NE(std::string::npos,
            capture.last().find(
                "exception thrown but client is not waiting a response"));
}

// Installed fault-tolerance callbacks decide, request by request,
// whether a forward reply says the move is permanent.
TEST_F(Request_Processing, AForwardIsPermanentWhenTheCallbacksSaySo) {
  qel_test::Service_Scope scope;
  ASSERT_TRUE(qel_test::install_forward_callbacks(scope, core_));
  CORBA::Object_var target = reference_to("elsewhere");
  adapter_->forward("moved", target.in());
  struct Case {
    bool permanent;
    uint32_t id;
    uint32_t status;
  };
  const Case cases[] = {{true, 100, 4}, {false, 101, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.permanent);
    qel_test::forward_decision().permanent = c.permanent;
    EXPECT_EQ(reply(2, true, c.id, c.status,
                    [](Cdr &r) { write_reference(r, "elsewhere"); }),
              exchange(request(2, c.id, 3, "moved", "add")));
  }
  EXPECT_EQ(2, qel_test::forward_decision().calls);
}

// The request's arguments are read and its results written through the
// connection's code-set translators.
TEST_F(Request_Processing, StringsGoThroughTheConnectionsTranslators) {
  qel_test::Shouting_Translator shouting;
  transport_.char_translator(&shouting);
  EXPECT_EQ(reply(2, true, 110, 0, [](Cdr &c) { c.string("CBA"); }),
            exchange(request(2, true, 110, 3, "calc", "echo_string",
                             [](Cdr &c) { c.string("abc"); })));
  transport_.char_translator(nullptr);
  EXPECT_EQ(reply(2, true, 111, 0, [](Cdr &c) { c.string("abc"); }),
            exchange(request(2, true, 111, 3, "calc", "echo_string",
                             [](Cdr &c) { c.string("abc"); })));
}

// ------------------------------------------------------ large replies

// A reply that grows past its first block takes its blocks from the
// connection, which keeps the largest one (within its bound) for the next
// large reply. A reply the socket takes only in part goes on from the
// queue in those same blocks, which come back to the connection once
// written; a reply still queued when the connection goes frees them.
class Large_Reply_Server {
public:
  // `flushing` drains what the socket did not take (null: nothing does).
  Large_Reply_Server(size_t kept, ZOT_Flushing_Strategy *flushing)
      : core_("large replies", new QEL_Service_Gestalt),
        transport_(pair_[1], parts(kept, flushing), &core_) {
    adapter_ = new qel_test::Key_Adapter;
    adapter_->add("calc", [this](ZOT_ServerRequest &r) { calc_._dispatch(r); });
    core_.adapter_registry().insert(adapter_);
  }

  // echo_string(`text`) as request `id`: the peer writes it and reads the
  // reply on a thread of its own while this one serves until the reply is
  // whole (the flushing strategy writing from here).
  Bytes echo(uint32_t id, const std::string &text) {
    const Bytes sent = request(2, true, id, 3, "calc", "echo_string",
                               [&](Cdr &c) { c.string(text); });
    Bytes got;
    std::atomic<bool> done{false};
    std::thread peer([&] {
      size_t at = 0;
      while (at < sent.size()) {
        const ssize_t n =
            ::send(pair_[0], sent.data() + at, sent.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
          break;
        at += static_cast<size_t>(n);
      }
      got = read_message(pair_[0]);
      done = true;
    });
    while (!done) {
      pollfd p{pair_[1], POLLIN, 0};
      if (::poll(&p, 1, 10) == 1 && serve() == -1)
        break;
    }
    peer.join();
    return got;
  }
  // Writes the request and serves it, leaving the reply to the queue.
  void echo_unread(uint32_t id, const std::string &text) {
    const Bytes sent = request(2, true, id, 3, "calc", "echo_string",
                               [&](Cdr &c) { c.string(text); });
    std::thread peer([&] {
      ASSERT_EQ(static_cast<ssize_t>(sent.size()),
                ::send(pair_[0], sent.data(), sent.size(), MSG_NOSIGNAL));
    });
    size_t served = 0;
    while (transport_.queue_is_empty() && served++ < 1000) {
      pollfd p{pair_[1], POLLIN, 0};
      if (::poll(&p, 1, 10) == 1 && serve() == -1)
        break;
    }
    peer.join();
  }

  qel_test::Socket_Transport &transport() { return transport_; }
  const ZOT_Input_Buffer_Keeper &replies() const {
    return *transport_.reply_buffers();
  }

private:
  static ZOT_Transport::Parts parts(size_t kept,
                                    ZOT_Flushing_Strategy *flushing) {
    ZOT_Transport::Parts p;
    p.kept_reply_buffer_size = kept;
    p.flushing_strategy = flushing;
    return p;
  }
  int serve() {
    ZOT_Resume_Handle rh;
    return transport_.handle_input(rh);
  }
  // A whole GIOP message from blocking socket `h` (empty on failure).
  static Bytes read_message(int h) {
    Bytes got(12);
    if (!read_all(h, got.data(), 12))
      return Bytes();
    const bool little = (got[6] & 1) != 0;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size |= uint32_t{got[8 + i]} << (little ? 8 * i : 8 * (3 - i));
    got.resize(12 + size);
    return read_all(h, got.data() + 12, size) ? got : Bytes();
  }
  static bool read_all(int h, unsigned char *to, size_t n) {
    for (size_t at = 0; at < n;) {
      const ssize_t r = ::recv(h, to + at, n - at, 0);
      if (r <= 0)
        return false;
      at += static_cast<size_t>(r);
    }
    return true;
  }

  qel_test::Socket_Pair pair_;
  ZOT_ORB_Core core_;
  Calc calc_;
  qel_test::Key_Adapter *adapter_;
  qel_test::Socket_Transport transport_;
};

std::string text_of(size_t length, int seed) {
  std::string s(length, 'a');
  for (size_t i = 0; i < length; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return s;
}

Bytes echo_reply(uint32_t id, const std::string &text) {
  return reply(2, true, id, 0, [&](Cdr &c) { c.string(text); });
}

const size_t MiB = size_t{1} << 20;

TEST(Large_Replies, AStreamOfLargeRepliesReusesOneBuffer) {
  qel_test::Block_Flushing_Double flushing;
  Large_Reply_Server server(ZOT_Input_Buffer_Keeper::kept_bound, &flushing);
  size_t fresh = 0;
  for (uint32_t id = 1; id <= 4; ++id) {
    SCOPED_TRACE(id);
    const std::string text = text_of(MiB + id, static_cast<int>(id));
    const size_t writes = server.transport().writes().size();
    ASSERT_EQ(echo_reply(id, text), server.echo(id, text));
    // The socket took it in parts: the rest went on from the queue.
    EXPECT_GT(server.transport().writes().size(), writes + 1);
    EXPECT_TRUE(server.transport().queue_is_empty());
    EXPECT_GE(server.replies().kept_capacity(), MiB);
    if (id == 1)
      fresh = server.replies().fresh_large_buffers();
    EXPECT_EQ(fresh, server.replies().fresh_large_buffers());
  }
  EXPECT_GE(fresh, 1u);
}

TEST(Large_Replies, AReplyOverTheBoundIsSentButItsBufferNotKept) {
  const size_t bound = 256 * 1024;
  qel_test::Block_Flushing_Double flushing;
  Large_Reply_Server server(bound, &flushing);
  for (uint32_t id = 1; id <= 2; ++id) {
    const std::string text = text_of(MiB, static_cast<int>(id));
    ASSERT_EQ(echo_reply(id, text), server.echo(id, text));
    EXPECT_LE(server.replies().kept_capacity(), bound);
  }
  EXPECT_GE(server.replies().largest_capacity(), MiB);
  // Replies within the bound reuse the one kept.
  size_t fresh = 0;
  for (uint32_t id = 3; id <= 5; ++id) {
    const std::string text = text_of(150 * 1024, static_cast<int>(id));
    ASSERT_EQ(echo_reply(id, text), server.echo(id, text));
    if (id == 3)
      fresh = server.replies().fresh_large_buffers();
    EXPECT_EQ(fresh, server.replies().fresh_large_buffers());
    EXPECT_LE(server.replies().kept_capacity(), bound);
  }
}

TEST(Large_Replies, AReplyStillQueuedWhenTheConnectionGoesFreesItsBlocks) {
  // Nothing drains the queue: the rest waits in the connection's blocks
  // until the transport is destroyed (the leak checker watches them).
  class Leave_Queued : public ZOT_Flushing_Strategy {
  public:
    int schedule_output(ZOT_Transport *) override { return 0; }
    int cancel_output(ZOT_Transport *) override { return 0; }
  } leave;
  std::unique_ptr<Large_Reply_Server> server(
      new Large_Reply_Server(ZOT_Input_Buffer_Keeper::kept_bound, &leave));
  server->echo_unread(1, text_of(MiB, 1));
  ASSERT_FALSE(server->transport().queue_is_empty());
  // The reply's large block is out with the queued rest, not kept.
  EXPECT_EQ(0u, server->replies().kept_capacity());
  EXPECT_GE(server->replies().largest_capacity(), MiB);
  server.reset();
}

} // namespace
