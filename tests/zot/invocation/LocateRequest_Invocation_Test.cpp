// Locate requests of our client: `_validate_connection` against our own
// server (the Echo servant behind the key adapter) and against a scripted
// GIOP server for every locate status, and locate attempts driven by hand
// to see what they leave on the connection (its first-request flag, a
// dispatcher that cannot be bound). Each server answers from a std::thread
// of its own.

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/Counting_Interceptor_Adapter.h"
#include "Echo_Stub.h"
#include "support/Echo_Test_Server.h"
#include "support/GIOP_Script_Server.h"
#include "support/Loopback_Ports.h"
#include "support/Open_Connections.h"
#include "support/Own_ORB.h"
#include "support/Test_Policy.h"
#include "support/Test_Service.h"
#include "zot/orb/Endpoint_Selector_Factory.h"
#include "zot/standard/IOP.h"
#include "zot/invocation/Invocation_Endpoint_Selector.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object_Proxy_Broker.h"
#include "zot/invocation/Stub.h"
#include "zot/invocation/LocateRequest_Invocation.h"
#include "zot/invocation/LocateRequest_Invocation_Adapter.h"
#include "zot/orb/ORB.h"
#include "zot/requests/Operation_Details.h"
#include "zot/policies/Policy.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/invocation/Synch_Reply_Dispatcher.h"
#include "zot/types/SystemException.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/transport/Transport_Mux_Strategy.h"

namespace {

using qel_test::giop::Message;
using zot_test::GIOP_Script_Server;
using zot_test::Reply_Body;
using zot_test::Script_Reply;

// An ORB of its own per test, with the test's options.
class Locate_Request : public ::testing::Test {
protected:
  ~Locate_Request() override {
    if (orb_ != nullptr) {
      orb_->destroy();
      CORBA::release(orb_);
    }
  }
  void start_orb(std::vector<std::string> options = {}) {
    orb_ = zot_test::own_orb("locate", options);
  }
  CORBA::Object_var reference(const std::string &text) {
    if (orb_ == nullptr)
      start_orb();
    return orb_->string_to_object(text.c_str());
  }
  // The first locate request on a reference to a server answering it with
  // `first` fails as when the peer closes the connection; the next one
  // connects again and finds the object.
  void expect_malformed_reply(const char *version, const Script_Reply &first);
  std::string written(CORBA::Object_ptr obj) {
    CORBA::String_var text = orb_->object_to_string(obj);
    return text.in();
  }

  CORBA::ORB_ptr orb_ = nullptr;
};

// What a call came to: its result, or the system exception it raised.
struct Outcome {
  bool result = false;
  std::string raised; // repository id; empty when none
  CORBA::ULong minor = 0;
  CORBA::CompletionStatus completed = CORBA::COMPLETED_NO;
};

Outcome validate(CORBA::Object_ptr obj) {
  Outcome o;
  try {
    CORBA::PolicyList_var inconsistent;
    o.result = obj->_validate_connection(inconsistent.out());
    EXPECT_EQ(nullptr, inconsistent.ptr());
  } catch (const CORBA::SystemException &ex) {
    o.raised = ex._rep_id();
    o.minor = ex.minor();
    o.completed = ex.completed();
  }
  return o;
}

TEST_F(Locate_Request, OurServerHasTheObjectAndTheNextCallReusesTheConnection) {
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  for (const char *version : {"1.0", "1.1", "1.2"}) {
    SCOPED_TRACE(version);
    CORBA::Object_var obj = reference(server.corbaloc(version));
    EXPECT_TRUE(validate(obj.in()).result);
    const std::set<uint16_t> after_locate =
        zot_test::connections_to(static_cast<uint16_t>(server.port()));
    EXPECT_EQ(1u, after_locate.size());
    Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj.in());
    EXPECT_EQ(5, echo->add(2, 3));
    EXPECT_EQ(after_locate,
              zot_test::connections_to(static_cast<uint16_t>(server.port())));
  }
  // The server accepted one connection for everything.
  EXPECT_EQ(1u,
            server.core().lane_resources()->transport_cache()->current_size());
}

TEST_F(Locate_Request, OurServerDoesNotKnowTheKey) {
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  CORBA::Object_var obj =
      reference("corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(server.port()) +
                "/nobody");
  const Outcome o = validate(obj.in());
  EXPECT_EQ("IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0", o.raised);
  EXPECT_EQ(0x5A4F0000u, o.minor);
  EXPECT_EQ(CORBA::COMPLETED_YES, o.completed);
}

Script_Reply located(uint32_t status, zot_test::Octets body = {}) {
  Script_Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

void Locate_Request::expect_malformed_reply(const char *version,
                                            const Script_Reply &first) {
  std::atomic<int> turn{0};
  GIOP_Script_Server server(
      [&](const Message &) { return turn++ == 0 ? first : located(1); });
  CORBA::Object_var obj = reference(server.corbaloc(version, "key"));
  const Outcome o = validate(obj.in());
  EXPECT_EQ("IDL:omg.org/CORBA/COMM_FAILURE:1.0", o.raised);
  EXPECT_EQ(0x5A4F0300u, o.minor & 0xFFFFFF80u);
  EXPECT_EQ(CORBA::COMPLETED_MAYBE, o.completed);
  EXPECT_TRUE(validate(obj.in()).result);
  EXPECT_EQ(2, server.connections());
}

zot_test::Octets forward_body(const GIOP_Script_Server &to) {
  return Reply_Body(20)
      .iiop_reference("IDL:Demo/Echo:1.0", "127.0.0.1", {to.port()}, "key")
      .octets();
}

Script_Reply add_result(const Message &m) {
  Script_Reply r;
  if (m.type == 0)
    r.body = Reply_Body().ulong(42).octets();
  else
    r.status = 1; // OBJECT_HERE
  return r;
}

struct Status_Case {
  const char *what;
  std::vector<Script_Reply> answers; // of the first server, in turn
  int first_locates;                 // the first server gets
  int second_locates;                // the forward's target gets
  const char *raised;                // null: true returned
  CORBA::ULong minor;
  CORBA::CompletionStatus completed;
};

// LOC_NEEDS_ADDRESSING_MODE for each mode in turn, then OBJECT_HERE: a
// server that keeps asking gives in, so that a client without a bound
// fails instead of hanging.
std::vector<Script_Reply> asked_modes(const std::vector<uint16_t> &modes) {
  std::vector<Script_Reply> answers;
  for (uint16_t mode : modes)
    answers.push_back(located(5, Reply_Body(20).ushort(mode).octets()));
  answers.push_back(located(1));
  return answers;
}

TEST_F(Locate_Request, EachLocateStatusBecomesWhatTheTableSays) {
  GIOP_Script_Server second(add_result);
  ASSERT_NE(0, second.port());
  const char *const unknown = "IDL:omg.org/CORBA/UNKNOWN:1.0";
  const char *const marshal = "IDL:omg.org/CORBA/MARSHAL:1.0";
  const char *const comm_failure = "IDL:omg.org/CORBA/COMM_FAILURE:1.0";
  const Status_Case cases[] = {
      {"OBJECT_HERE", {located(1)}, 1, 0, nullptr, 0, CORBA::COMPLETED_NO},
      {"UNKNOWN_OBJECT",
       {located(0)},
       1,
       0,
       "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0",
       0x5A4F0000,
       CORBA::COMPLETED_YES},
      {"OBJECT_FORWARD: followed once",
       {located(2, forward_body(second))},
       1,
       1,
       nullptr,
       0,
       CORBA::COMPLETED_NO},
      {"OBJECT_FORWARD_PERM: followed once",
       {located(3, forward_body(second))},
       1,
       1,
       nullptr,
       0,
       CORBA::COMPLETED_NO},
      {"LOC_SYSTEM_EXCEPTION: UNKNOWN whatever the body held",
       {located(4, Reply_Body(20)
                       .string("IDL:omg.org/CORBA/TRANSIENT:1.0")
                       .ulong(7)
                       .ulong(1)
                       .octets())},
       1,
       0,
       unknown,
       0x5A4F0000,
       CORBA::COMPLETED_YES},
      {"LOC_SYSTEM_EXCEPTION with an unreadable body",
       {located(4, {0xff, 0xff})},
       1,
       0,
       marshal,
       0x5A4F0000,
       CORBA::COMPLETED_MAYBE},
      {"LOC_NEEDS_ADDRESSING_MODE: asked again",
       {located(5, Reply_Body(20).ushort(1).octets()), located(1)},
       2,
       0,
       nullptr,
       0,
       CORBA::COMPLETED_NO},
      {"LOC_NEEDS_ADDRESSING_MODE without the mode",
       {located(5)},
       1,
       0,
       marshal,
       0x5A4F0000,
       CORBA::COMPLETED_MAYBE},
      {"LOC_NEEDS_ADDRESSING_MODE for the mode in use",
       asked_modes(std::vector<uint16_t>(50, 0)), 1, 0, comm_failure,
       0x5A4F0347, CORBA::COMPLETED_NO},
      {"LOC_NEEDS_ADDRESSING_MODE for a mode none of the three",
       asked_modes(std::vector<uint16_t>(50, 3)), 1, 0, comm_failure,
       0x5A4F0347, CORBA::COMPLETED_NO},
      {"LOC_NEEDS_ADDRESSING_MODE for another mode each time",
       asked_modes({1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}), 3, 0,
       comm_failure, 0x5A4F0347, CORBA::COMPLETED_NO},
  };
  for (const Status_Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<size_t> turn{0};
    GIOP_Script_Server first([&](const Message &) {
      const size_t i = turn++;
      return c.answers[i < c.answers.size() ? i : c.answers.size() - 1];
    });
    ASSERT_NE(0, first.port());
    const int second_before = second.locate_requests();
    CORBA::Object_var obj = reference(first.corbaloc("1.2", "key"));
    const Outcome o = validate(obj.in());
    EXPECT_EQ(c.raised != nullptr ? c.raised : "", o.raised);
    EXPECT_EQ(c.raised == nullptr, o.result);
    EXPECT_EQ(c.minor, o.minor);
    EXPECT_EQ(c.completed, o.completed);
    EXPECT_EQ(c.first_locates, first.locate_requests());
    EXPECT_EQ(c.second_locates, second.locate_requests() - second_before);
    EXPECT_EQ(0, first.requests());
  }
  EXPECT_EQ(0, second.requests());
}

// A locate status GIOP does not define is a malformed reply: the
// connection is closed under the locate request, which fails as when the
// peer closes it; the next one connects again.
TEST_F(Locate_Request, ALocateStatusGIOPDoesNotDefineIsAMalformedReply) {
  const struct {
    const char *version;
    uint32_t status;
  } cases[] = {{"1.0", 6}, {"1.0", 0x80000000}, {"1.1", 99},
               {"1.2", 6}, {"1.2", 99},         {"1.2", 0x80000000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.version) + " status " +
                 std::to_string(c.status));
    expect_malformed_reply(c.version, located(c.status));
  }
}

// A reply must be of the kind its request waits for: a Reply that carries
// the id of a LocateRequest, whatever its status, is malformed as an
// undefined locate status is (not an unknown object, as its status 0
// would read).
TEST_F(Locate_Request, AReplyToALocateRequestIsAMalformedReply) {
  for (const char *version : {"1.0", "1.1", "1.2"})
    for (uint32_t status : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(version) + " reply status " +
                   std::to_string(status));
      Script_Reply reply = located(status);
      reply.other_kind = true;
      expect_malformed_reply(version, reply);
    }
}

// A server that forwards the locate request to itself, or for good: the
// request follows 32 forwards, then raises TRANSIENT. A server that keeps
// forwarding gives in after 200 requests, so that a client without the
// bound fails instead of hanging.
TEST_F(Locate_Request, AForwardLoopEndsInTransient) {
  const struct {
    const char *version;
    uint32_t status;
  } cases[] = {{"1.0", 2}, {"1.0", 3}, {"1.2", 2}, {"1.2", 3}};
  for (const auto &c : cases) {
    const char *const version = c.version;
    const uint32_t status = c.status;
    SCOPED_TRACE(std::string(version) + " status " + std::to_string(status));
    GIOP_Script_Server *self = nullptr;
    GIOP_Script_Server server([&](const Message &) {
      if (self->locate_requests() > 200)
        return located(1);
      return located(status,
                     Reply_Body(20)
                         .iiop_reference("IDL:Demo/Echo:1.0", "127.0.0.1",
                                         {self->port()}, "key",
                                         static_cast<uint8_t>(version[2] - '0'))
                         .octets());
    });
    self = &server;
    CORBA::Object_var obj = reference(server.corbaloc(version, "key"));
    const Outcome o = validate(obj.in());
    EXPECT_EQ("IDL:omg.org/CORBA/TRANSIENT:1.0", o.raised);
    EXPECT_EQ(0x5A4F00A8u, o.minor);
    EXPECT_EQ(CORBA::COMPLETED_NO, o.completed);
    EXPECT_EQ(33, server.locate_requests());
  }
}

// The addressing mode the server asked for is the one the next locate
// request uses.
TEST_F(Locate_Request, TheAskedAddressingModeIsUsedAtOnce) {
  std::atomic<int> turn{0};
  GIOP_Script_Server server([&](const Message &) {
    return turn++ == 0 ? located(5, Reply_Body(20).ushort(1).octets())
                       : located(1);
  });
  CORBA::Object_var obj = reference(server.corbaloc("1.2", "key"));
  EXPECT_TRUE(validate(obj.in()).result);
  const std::vector<Message> received = server.received();
  ASSERT_EQ(2u, received.size());
  EXPECT_EQ(0, received[0].disposition);
  EXPECT_EQ(1, received[1].disposition);
}

// A forward, permanent or not, stays with the reference for later calls
// as a temporary one: the reference still writes its own profiles.
TEST_F(Locate_Request, AForwardIsKeptForLaterCallsButNeverForGood) {
  GIOP_Script_Server second(add_result);
  for (uint32_t status : {2u, 3u}) {
    SCOPED_TRACE(status);
    GIOP_Script_Server first(
        [&](const Message &) { return located(status, forward_body(second)); });
    CORBA::Object_var obj = reference(zot_test::iiop_ior({first.port()}, "k"));
    const std::string before = written(obj.in());
    EXPECT_TRUE(validate(obj.in()).result);
    EXPECT_EQ(before, written(obj.in()));
    Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj.in());
    EXPECT_EQ(42, echo->add(1, 2));
    EXPECT_EQ(0, first.requests());
    EXPECT_EQ(1, first.connections());
  }
  EXPECT_EQ(2, second.requests());
  EXPECT_EQ(1, second.connections());
}

TEST_F(Locate_Request, AConnectionLostUnderTheLocateIsACommFailure) {
  GIOP_Script_Server server([](const Message &) {
    Script_Reply r;
    r.action = Script_Reply::CLOSE;
    return r;
  });
  CORBA::Object_var obj = reference(server.corbaloc("1.2", "key"));
  EXPECT_EQ("IDL:omg.org/CORBA/COMM_FAILURE:1.0", validate(obj.in()).raised);
}

TEST_F(Locate_Request, NobodyListeningIsTransient) {
  const QEL_INET_Addr nobody = qel_test::closed_port();
  CORBA::Object_var obj =
      reference("corbaloc:iiop:1.2@127.0.0.1:" +
                std::to_string(nobody.get_port_number()) + "/key");
  const Outcome o = validate(obj.in());
  EXPECT_EQ("IDL:omg.org/CORBA/TRANSIENT:1.0", o.raised);
  EXPECT_EQ(0x4F4D0002u, o.minor);
  EXPECT_EQ(CORBA::COMPLETED_NO, o.completed);
}

// A reference whose IOR yields no stub cannot be asked about at all.
TEST_F(Locate_Request, AReferenceWithoutAStubIsAnInternalError) {
  start_orb();
  IOP::IOR *const ior = new IOP::IOR;
  ior->type_id = "IDL:Demo/Echo:1.0";
  CORBA::Object_var obj = new CORBA::Object(ior, orb_->orb_core());
  const Outcome o = validate(obj.in());
  EXPECT_EQ("IDL:omg.org/CORBA/INTERNAL:1.0", o.raised);
  EXPECT_EQ(0x5A4F0011u, o.minor);
  EXPECT_EQ(CORBA::COMPLETED_NO, o.completed);
}

// What the adapter gives one locate attempt: a resolved transport and
// details with the transport's next request id.
struct Attempt {
  explicit Attempt(CORBA::Object_ptr obj)
      : resolver(obj, obj->_stubobj(), true),
        details(nullptr, 0, nullptr, 0, true) {
    resolver.resolve(nullptr);
    if (transport() != nullptr)
      details.request_id(transport()->tms()->request_id());
  }
  ZOT_Transport *transport() const { return resolver.transport(); }
  ZOT::Invocation_Status locate(CORBA::Object_ptr obj) {
    ZOT::LocateRequest_Invocation invocation(obj, resolver, details);
    return invocation.invoke(nullptr);
  }

  ZOT::Profile_Transport_Resolver resolver;
  ZOT_Operation_Details details;
};

// The first request of a connection carries what only a first request
// carries: a locate request before it must leave the flag as it found it,
// set on a new connection and clear on a used one.
TEST_F(Locate_Request, ALocateRequestNeverCountsAsTheFirstRequest) {
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  CORBA::Object_var obj = reference(server.corbaloc("1.2"));
  {
    Attempt fresh(obj.in());
    ASSERT_NE(nullptr, fresh.transport());
    EXPECT_TRUE(fresh.transport()->first_request());
    EXPECT_EQ(ZOT::ZOT_INVOKE_SUCCESS, fresh.locate(obj.in()));
    EXPECT_TRUE(fresh.transport()->first_request());
  }
  Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj.in());
  EXPECT_EQ(3, echo->add(1, 2));
  Attempt used(obj.in());
  ASSERT_NE(nullptr, used.transport());
  EXPECT_FALSE(used.transport()->first_request());
  EXPECT_EQ(ZOT::ZOT_INVOKE_SUCCESS, used.locate(obj.in()));
  EXPECT_FALSE(used.transport()->first_request());
  EXPECT_EQ(
      1u,
      zot_test::connections_to(static_cast<uint16_t>(server.port())).size());
}

// A request id already taken on a muxed connection: the connection is
// closed rather than left with a reply nobody waits for.
TEST_F(Locate_Request, ADispatcherThatCannotBeBoundClosesTheConnection) {
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  start_orb({"-ORBGestalt", "LOCAL", "-ORBSvcConfDirective",
             "static Client_Strategy_Factory \"-ORBTransportMuxStrategy "
             "MUXED\""});
  CORBA::Object_var obj = reference(server.corbaloc("1.2"));
  Attempt attempt(obj.in());
  ASSERT_NE(nullptr, attempt.transport());
  IOP::ServiceContextList contexts;
  ZOT_Transport_Mux_Strategy::Dispatcher_Ptr taken(
      new ZOT_Synch_Reply_Dispatcher(orb_->orb_core(), contexts));
  taken->intrusive_remove_ref(taken.get()); // the pointer holds it now
  ASSERT_EQ(0, attempt.transport()->tms()->bind_dispatcher(
                   attempt.details.request_id(), taken));
  try {
    attempt.locate(obj.in());
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::INTERNAL &ex) {
    EXPECT_EQ(0x5A4F0000u, ex.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, ex.completed());
  }
  EXPECT_FALSE(attempt.transport()->is_connected());
}

// A muxed connection decided for bidirectional GIOP while the locate
// request's id was taken: the request goes with an id of the connection's
// side (even where this side sent its listen points, odd where it took the
// peer's), and its reply, under that id, still reaches it.
TEST_F(Locate_Request, AnIdOfTheWrongSideIsRenewedBeforeItIsBound) {
  GIOP_Script_Server server(add_result);
  ASSERT_NE(0, server.port());
  start_orb({"-ORBGestalt", "LOCAL", "-ORBSvcConfDirective",
             "static Client_Strategy_Factory \"-ORBTransportMuxStrategy "
             "MUXED\""});
  CORBA::Object_var obj = reference(server.corbaloc("1.2", "key"));
  for (int side : {1, 0}) {
    SCOPED_TRACE(side);
    Attempt attempt(obj.in());
    ASSERT_NE(nullptr, attempt.transport());
    // Taken while the connection was undecided: of the other side.
    attempt.details.request_id(2 * attempt.details.request_id() + side);
    attempt.transport()->bidirectional_flag(side);
    EXPECT_EQ(ZOT::ZOT_INVOKE_SUCCESS, attempt.locate(obj.in()));
    EXPECT_FALSE(attempt.transport()->tms()->has_request());
    attempt.transport()->bidirectional_flag(-1);
    const std::vector<Message> seen = server.received();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(3, seen.back().type);
    EXPECT_EQ(side == 1 ? 0u : 1u, seen.back().request_id % 2)
        << seen.back().request_id;
  }
}

// The broker of a collocated object, answering `_non_existent` as told.
class Servant_Broker : public ZOT::Object_Proxy_Broker {
public:
  enum Answer { HERE, GONE, RAISES };
  explicit Servant_Broker(Answer answer) : answer_(answer) {}
  CORBA::Boolean _non_existent(CORBA::Object_ptr) override {
    if (answer_ == RAISES)
      throw CORBA::OBJECT_NOT_EXIST(7, CORBA::COMPLETED_NO);
    return answer_ == GONE;
  }
  CORBA::Boolean _is_a(CORBA::Object_ptr, const char *) override {
    return false;
  }
  CORBA::Object_ptr _get_interface(CORBA::Object_ptr) override {
    return nullptr;
  }
  CORBA::Object_ptr _get_component(CORBA::Object_ptr) override {
    return nullptr;
  }
  char *_repository_id(CORBA::Object_ptr) override { return nullptr; }

private:
  const Answer answer_;
};

// Inside the process nothing goes on the wire (nobody listens at the
// reference's address): the servant's existence is the answer.
TEST_F(Locate_Request, ACollocatedReferenceAsksItsServant) {
  const QEL_INET_Addr nobody = qel_test::closed_port();
  const std::string address = "corbaloc:iiop:1.2@127.0.0.1:" +
                              std::to_string(nobody.get_port_number()) + "/key";
  struct Case {
    Servant_Broker::Answer answer;
    bool result;
    const char *raised;
  } const cases[] = {
      {Servant_Broker::HERE, true, ""},
      {Servant_Broker::GONE, false, ""},
      {Servant_Broker::RAISES, false, "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    CORBA::Object_var obj = reference(address);
    obj->_stubobj()->is_collocated(true);
    Servant_Broker broker(c.answer);
    obj->_proxy_broker(&broker);
    const Outcome o = validate(obj.in());
    EXPECT_EQ(c.result, o.result);
    EXPECT_EQ(c.raised, o.raised);
    if (*c.raised != '\0') {
      EXPECT_EQ(7u, o.minor);
    }
    obj->_stubobj()->is_collocated(false);
  }
}

TEST_F(Locate_Request, NoInterceptionPointSeesALocateRequest) {
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  start_orb({"-ORBGestalt", "LOCAL"});
  const QEL_Static_Svc_Descriptor interceptors =
      zot_test::service_descriptor<zot_test::Counting_Interceptors_Factory>(
          "ClientRequestInterceptor_Adapter_Factory");
  // Replaces the interceptor library's factory, registered while the ORB
  // started when the library can be loaded.
  ASSERT_EQ(0, orb_->orb_core()->configuration()->process_directive(
                   interceptors, true));
  zot_test::Counting_Interceptors::points = 0;
  CORBA::Object_var obj = reference(server.corbaloc("1.2"));
  EXPECT_TRUE(validate(obj.in()).result);
  EXPECT_EQ(0, zot_test::Counting_Interceptors::points.load());
  // The interceptors are there: a call passes two points.
  Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj.in());
  EXPECT_EQ(3, echo->add(1, 2));
  EXPECT_EQ(2, zot_test::Counting_Interceptors::points.load());
}

// A selector that finds the reference's policies inconsistent: it names
// one in the resolver's list and raises CORBA::INV_POLICY, as a selector
// honouring client policies does when no profile satisfies them.
class Refusing_Selector : public ZOT_Invocation_Endpoint_Selector {
public:
  void select_endpoint(ZOT::Profile_Transport_Resolver *resolver,
                       QEL_Time_Value *) override {
    CORBA::PolicyList &list = *resolver->inconsistent_policies();
    list.length(1);
    list[0] = new qel_test::Test_Policy(refused_type, 1);
    throw CORBA::INV_POLICY();
  }
  static constexpr CORBA::PolicyType refused_type = 0x5A4F0F01;
};

class Refusing_Factory : public ZOT_Endpoint_Selector_Factory {
public:
  ZOT_Invocation_Endpoint_Selector *get_selector() override {
    return &selector_;
  }

private:
  Refusing_Selector selector_;
};

TEST_F(Locate_Request, InconsistentPoliciesAreHandedToTheCaller) {
  start_orb({"-ORBGestalt", "LOCAL"});
  const QEL_Static_Svc_Descriptor refusing =
      zot_test::service_descriptor<Refusing_Factory>("Refusing_Selector");
  ZOT_ORB_Core &core = *orb_->orb_core();
  ASSERT_EQ(0, core.configuration()->process_directive(refusing, false));
  core.orb_params()->endpoint_selector_factory_name("Refusing_Selector");
  const QEL_INET_Addr nobody = qel_test::closed_port();
  CORBA::Object_var obj =
      reference("corbaloc:iiop:1.2@127.0.0.1:" +
                std::to_string(nobody.get_port_number()) + "/key");
  CORBA::PolicyList_var inconsistent;
  EXPECT_FALSE(obj->_validate_connection(inconsistent.out()));
  ASSERT_NE(nullptr, inconsistent.ptr());
  ASSERT_EQ(1u, inconsistent->length());
  EXPECT_EQ(Refusing_Selector::refused_type, inconsistent[0u]->policy_type());
  // The adapter itself keeps nothing once it handed the list over.
  ZOT::LocateRequest_Invocation_Adapter adapter(obj.in());
  EXPECT_THROW(adapter.invoke(), CORBA::INV_POLICY);
  std::unique_ptr<CORBA::PolicyList> taken(adapter.get_inconsistent_policies());
  ASSERT_NE(nullptr, taken);
  EXPECT_EQ(1u, taken->length());
  EXPECT_EQ(nullptr, adapter.get_inconsistent_policies());
}

} // namespace
