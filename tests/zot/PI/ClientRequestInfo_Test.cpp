// The request information an interceptor gets at each point of real calls
// to a loopback server: which answers each point has, the arguments before
// and after the reply, service contexts, components and request ids.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/Collocated_Servant.h"
#include "support/Echo_Test_Server.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Expect_Raises.h"
#include "support/Own_ORB.h"
#include "support/Request_Info_Adapter.h"
#include "support/Test_Service.h"
#include "zot/requests/Argument.h"
#include "zot/types/Exception_Data.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/orb/ORB.h"
#include "zot/PI/PI_Exceptions.h"
#include "zot/invocation/Profile.h"
#include "zot/requests/ServerRequest.h"
#include "zot/any_typecode/Standard_Any.h"

namespace {

using zot_test::Request_Info_Adapter;

// The arguments of `long calc(in long a, out long o, inout long io)`, as
// generated code hands them over, each showing its value to interceptors.
class Long_Arg : public ZOT::Argument {
public:
  // The mode decides which of marshal and demarshal touch the stream, and `value` is both what
  // gets sent and where the answer lands.
  Long_Arg(CORBA::ParameterMode mode, CORBA::Long value)
      : mode_(mode), value(value) {}
  // An out argument succeeds without writing anything, so a call to calc puts only a and then io
  // on the wire, which is the order calc_skeleton reads them in.
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return mode_ == CORBA::PARAM_OUT || (cdr << value);
  }
  // An in argument succeeds without reading, so the reply is consumed as the return value, o and
  // io. Reading here for an in argument would shift every later value by one long.
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    return mode_ == CORBA::PARAM_IN || (cdr >> value);
  }
  // The value is inserted whatever the mode. The empty out argument that the tests see before the
  // reply is therefore the work of ri.arguments(), not of this method.
  void interceptor_value(CORBA::Any *any) const override { *any <<= value; }
  CORBA::ParameterMode mode() const override { return mode_; }

private:
  CORBA::ParameterMode mode_;

public:
  // Public because calc() reads the results from here after the call and Calc_Servant reads and
  // writes it directly, without any marshalling.
  CORBA::Long value;
};

// The return value: read from the reply, never written.
class Long_Ret : public Long_Arg {
public:
  // The starting -1 is visible to interceptors: result() shows it at send_request, before a reply
  // has replaced it. PARAM_OUT makes the inherited demarshal read the value from the reply.
  Long_Ret() : Long_Arg(CORBA::PARAM_OUT, -1) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &) override { return true; }
};

// calc's skeleton: a + io, o = 2a, io + 1.
void calc_skeleton(ZOT_ServerRequest &request) {
  CORBA::Long a = 0;
  CORBA::Long io = 0;
  // The in and inout values arrive in argument order. A short request makes an extraction fail,
  // which is answered with MARSHAL instead of computing from the zeros above.
  if (!(*request.incoming() >> a) || !(*request.incoming() >> io))
    throw CORBA::MARSHAL();
  request.init_reply();
  // Results go out as return value, out, inout, matching the order of the args array in calc().
  // For a = 2 and io = 5 that is 7, 4 and 6. The arithmetic operators bind tighter than <<, so 2 *
  // a and io + 1 are computed before they are inserted.
  if (!(*request.outgoing() << (a + io)) || !(*request.outgoing() << 2 * a) ||
      !(*request.outgoing() << io + 1))
    throw CORBA::MARSHAL();
}

// The user exceptions calc may raise, passed to invoke with a count of 1. InvalidSlot has to be
// listed for the "raiser" case, and record_arguments expects ri.exceptions() to show this same
// single entry.
const ZOT::Exception_Data declared[] = {
    {"IDL:omg.org/PortableInterceptor/InvalidSlot:1.0",
     []() -> CORBA::UserException * {
       return new PortableInterceptor::InvalidSlot;
     },
     PortableInterceptor::_tc_InvalidSlot}};

// Yields -1000 when the Any holds no long. The arguments and results used in these tests stay far
// from that number, so it can only mean an empty or differently typed Any.
CORBA::Long value_in(const CORBA::Any &any) {
  CORBA::Long v = -1000;
  return (any >>= v) ? v : -1000;
}

// Which of the state-dependent answers a point refused with BAD_INV_ORDER
// 0x4F4D000E, and what the others gave.
struct Point {
  std::string name;
  CORBA::ULong request_id = 0;
  std::string refused; // letters: r reply_status, f forward, e exception
  // Stays at -1 when the point refuses the question, which is the value the expected table gives
  // for such points.
  CORBA::Short reply_status = -1;
  // Also true when the question was refused, so it tells something only if `refused` has no 'f'.
  bool forward_is_nil = true;
  std::string exception_id;
};

// Only BAD_INV_ORDER counts as a refusal; another exception passes through to the caller. A wrong
// minor code fails the test but is still reported as a refusal, so the observation goes on.
template <class F> bool refused(F f) {
  try {
    f();
    return false;
  } catch (const CORBA::BAD_INV_ORDER &e) {
    EXPECT_EQ(e.minor(), 0x4F4D000EU);
    return true;
  }
}

// Asks everything that depends on the state of the request and appends the letters in the fixed
// order r, f, e. The expected strings rely on that order: "rfe" means all three refused, "fe" that
// only the reply status was given.
Point observe(const char *name, ZOT_ClientRequestInfo &ri) {
  Point p;
  p.name = name;
  p.request_id = ri.request_id();
  if (refused([&] { p.reply_status = ri.reply_status(); }))
    p.refused += 'r';
  if (refused([&] {
        CORBA::Object_var f = ri.forward_reference();
        p.forward_is_nil = CORBA::is_nil(f.in());
      }))
    p.refused += 'f';
  // The exception and its id must be refused or answered together, so one letter stands for both.
  const bool no_any =
      refused([&] { std::unique_ptr<CORBA::Any> e(ri.received_exception()); });
  const bool no_id = refused([&] {
    CORBA::String_var id = ri.received_exception_id();
    p.exception_id = id.in();
  });
  EXPECT_EQ(no_any, no_id) << name;
  if (no_id)
    p.refused += 'e';
  // Contexts and the operation context are refused at whatever point this runs, so they are
  // checked here and get no letter.
  zot_test::expect_raises<CORBA::BAD_INV_ORDER>(0x4F4D000EU,
                                                [&] { ri.contexts(); });
  zot_test::expect_raises<CORBA::BAD_INV_ORDER>(
      0x4F4D000EU, [&] { ri.operation_context(); });
  return p;
}

// calc served in the client's own process: a direct collocated call hands
// the stub's arguments to the servant.
class Calc_Servant : public POA_Demo::Echo {
public:
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override { return a + b; }
  void ping() override {}
  void shutdown() override {}
  // Stands in for both skeleton and transport. The casts hold only because calc() fills args with
  // Long_Arg objects, in the order return value, a, o, io.
  void _collocated_dispatch(CORBA::Object_ptr, CORBA::Object_out, bool &,
                            ZOT::Argument **args, int, const char *, size_t,
                            ZOT::Collocation_Strategy) override {
    const CORBA::Long a = static_cast<Long_Arg *>(args[1])->value;
    // A reference to the caller's argument, so the sum must be taken before io is raised: with a =
    // 2 and io = 5 the result is 7 and io ends as 6. Incrementing first would give 8.
    CORBA::Long &io = static_cast<Long_Arg *>(args[3])->value;
    static_cast<Long_Arg *>(args[0])->value = a + io;
    static_cast<Long_Arg *>(args[2])->value = 2 * a;
    io += 1;
  }
};

class ClientRequestInfo : public ::testing::Test {
protected:
  // Sets up two keys on the server: "calc" answers and "raiser" throws a declared user exception.
  // The key "nobody" that a test uses is left unregistered on purpose, to get OBJECT_NOT_EXIST.
  void SetUp() override {
    ASSERT_TRUE(server.opened());
    server.add("calc", calc_skeleton);
    server.add("raiser", [](ZOT_ServerRequest &) {
      throw PortableInterceptor::InvalidSlot();
    });
    start_orb({});
  }
  // The client ORB, with the request-information adapter in its own
  // configuration.
  void start_orb(std::vector<std::string> options) {
    // A test may call this again to get other options. The ORB made by SetUp must then be
    // destroyed first, and references obtained from it should not be used afterwards.
    if (orb != nullptr) {
      orb->destroy();
      CORBA::release(orb);
    }
    options.insert(options.begin(), {"-ORBGestalt", "LOCAL"});
    orb = zot_test::own_orb("request-info", options);
    const QEL_Static_Svc_Descriptor interceptors =
        zot_test::service_descriptor<zot_test::Request_Info_Adapter_Factory>(
            "ClientRequestInterceptor_Adapter_Factory");
    // Replaces the library's own factory, registered while the ORB started.
    ASSERT_EQ(0, orb->orb_core()->configuration()->process_directive(
                     interceptors, true));
    // The hook is static and captures the fixture, so TearDown has to clear it. The point is
    // recorded before `extra` runs; a call made from within `extra` thus appears after the point
    // that caused it.
    Request_Info_Adapter::hook = [this](const char *name,
                                        ZOT_ClientRequestInfo &ri) {
      points.push_back(observe(name, ri));
      if (extra)
        extra(name, ri);
    };
  }
  // Static state goes first: the hook would otherwise keep a pointer to a dead fixture, and a
  // leftover forward could redirect a call of the next test.
  void TearDown() override {
    Request_Info_Adapter::hook = nullptr;
    Request_Info_Adapter::forward_once = CORBA::Object::_nil();
    if (orb != nullptr) {
      orb->destroy();
      CORBA::release(orb);
    }
  }

  // The caller owns the returned reference; the tests keep it in an Object_var. The port is asked
  // from the server at run time.
  CORBA::Object_ptr reference(const char *key) {
    const std::string text =
        "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(server.port()) + "/" +
        key;
    return orb->string_to_object(text.c_str());
  }
  // calc(a, ?, io) on `target`: the return value, o and io afterwards.
  std::vector<CORBA::Long> calc(CORBA::Object_ptr target, CORBA::Long a,
                                CORBA::Long io) {
    Long_Ret ret;
    Long_Arg in(CORBA::PARAM_IN, a);
    Long_Arg out(CORBA::PARAM_OUT, -1);
    Long_Arg inout(CORBA::PARAM_INOUT, io);
    // The return value comes first, then the parameters in the order of the signature.
    // Calc_Servant indexes this array by position.
    ZOT::Argument *args[] = {&ret, &in, &out, &inout};
    // The first 4 counts the arguments including the return value, the second is the length of
    // "calc". Both collocation strategies are allowed, so the same helper serves remote and
    // in-process targets.
    ZOT::Invocation_Adapter call(target, args, 4, "calc", 4,
                                 ZOT::ZOT_CO_THRU_POA_STRATEGY |
                                     ZOT::ZOT_CO_DIRECT_STRATEGY);
    // An exception leaves from here, so the values below are returned only for a call that
    // succeeded.
    call.invoke(declared, 1);
    return {ret.value, out.value, inout.value};
  }

  zot_test::Echo_Test_Server server;
  CORBA::ORB_ptr orb = nullptr;
  // Collects the points of all calls a test makes, in the order they happened.
  std::vector<Point> points;
  Request_Info_Adapter::Point_Hook extra;
  // The arguments seen at each point: in, out, inout, then the result.
  std::vector<std::vector<CORBA::Long>> seen;
  const Request_Info_Adapter::Point_Hook record_arguments =
      [this](const char *name, ZOT_ClientRequestInfo &ri) {
        std::unique_ptr<Dynamic::ParameterList> args(ri.arguments());
        // Three and not four: the return value is absent from arguments() and is fetched through
        // result() below. An ASSERT here leaves only the lambda, not the test.
        ASSERT_EQ(args->length(), 3U) << name;
        EXPECT_EQ((*args)[0].mode, CORBA::PARAM_IN);
        EXPECT_EQ((*args)[1].mode, CORBA::PARAM_OUT);
        EXPECT_EQ((*args)[2].mode, CORBA::PARAM_INOUT);
        std::unique_ptr<CORBA::Any> result(ri.result());
        seen.push_back({value_in((*args)[0].argument),
                        value_in((*args)[1].argument),
                        value_in((*args)[2].argument), value_in(*result)});
        std::unique_ptr<Dynamic::ExceptionList> ex(ri.exceptions());
        ASSERT_EQ(ex->length(), 1U);
        EXPECT_STREQ((*ex)[0]->id(), declared[0].id);
        CORBA::String_var op = ri.operation();
        EXPECT_STREQ(op.in(), "calc");
        EXPECT_TRUE(ri.response_expected());
      };
};

TEST_F(ClientRequestInfo, EachPointAnswersWhatItsStateAllows) {
  CORBA::Object_var calc_obj = reference("calc");
  CORBA::Object_var raiser = reference("raiser");
  CORBA::Object_var nobody = reference("nobody");
  server.forward("moved", calc_obj.in());
  CORBA::Object_var moved = reference("moved");

  EXPECT_EQ(calc(calc_obj.in(), 2, 5), (std::vector<CORBA::Long>{7, 4, 6}));
  EXPECT_THROW(calc(raiser.in(), 1, 1), PortableInterceptor::InvalidSlot);
  EXPECT_THROW(calc(nobody.in(), 1, 1), CORBA::OBJECT_NOT_EXIST);
  EXPECT_EQ(calc(moved.in(), 1, 1)[0], 2);
  // The interceptor sends this call to calc although it is addressed to raiser. The result 1 + 2 =
  // 3 proves that raiser was not run, as it would have thrown.
  Request_Info_Adapter::forward_once = CORBA::Object::_duplicate(calc_obj.in());
  EXPECT_EQ(calc(raiser.in(), 1, 2)[0], 3);

  struct Expected {
    const char *name;
    const char *refused;
    CORBA::Short reply_status;
    const char *exception_id;
  };
  const Expected expected[] = {
      {"send_request", "rfe", -1, ""},
      {"receive_reply", "fe", 0, ""},
      {"send_request", "rfe", -1, ""},
      {"receive_exception", "f", 2,
       "IDL:omg.org/PortableInterceptor/InvalidSlot:1.0"},
      {"send_request", "rfe", -1, ""},
      {"receive_exception", "f", 1, "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0"},
      // The server's forward, then the call again at the new target.
      {"send_request", "rfe", -1, ""},
      {"receive_other", "e", 3, ""},
      {"send_request", "rfe", -1, ""},
      {"receive_reply", "fe", 0, ""},
      // An interceptor's forward: nothing was sent, the status is unknown.
      {"send_request", "rfe", -1, ""},
      {"receive_other", "rfe", -1, ""},
      {"send_request", "rfe", -1, ""},
      {"receive_reply", "fe", 0, ""},
  };
  // Two points each for calc, raiser and nobody, and four for each of the two forwarded calls,
  // make 14. The sizes must agree before both arrays are indexed together.
  ASSERT_EQ(points.size(), std::size(expected));
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(points[i].name, expected[i].name);
    EXPECT_EQ(points[i].refused, expected[i].refused);
    EXPECT_EQ(points[i].reply_status, expected[i].reply_status);
    EXPECT_EQ(points[i].exception_id, expected[i].exception_id);
  }
  // The server's forward names the new target.
  EXPECT_FALSE(points[7].forward_is_nil);
}

TEST_F(ClientRequestInfo, ArgumentsBeforeAndAfterTheReply) {
  extra = record_arguments;
  CORBA::Object_var calc_obj = reference("calc");
  calc(calc_obj.in(), 2, 5);
  // Before the reply the out argument is empty (its Any holds nothing).
  ASSERT_EQ(seen.size(), 2U);
  // In order a, o, io and the result: o is empty and the result still has its starting -1.
  EXPECT_EQ(seen[0], (std::vector<CORBA::Long>{2, -1000, 5, -1}));
  EXPECT_EQ(seen[1], (std::vector<CORBA::Long>{2, 4, 6, 7}));
}

TEST_F(ClientRequestInfo, CollocatedDirectCallPassesTheSamePoints) {
  // Replaces the ORB from SetUp before any call is made, so `points` holds only the two points of
  // the collocated call.
  start_orb({"-ORBCollocationStrategy", "direct"});
  Calc_Servant servant;
  CORBA::Object_var local = zot_test::collocated_reference(
      orb, servant, "iiop://here:1", "IDL:Demo/Echo:1.0");
  extra = record_arguments;
  EXPECT_EQ(calc(local.in(), 2, 5), (std::vector<CORBA::Long>{7, 4, 6}));
  ASSERT_EQ(points.size(), 2U);
  EXPECT_EQ(points[0].name, "send_request");
  EXPECT_EQ(points[0].refused, "rfe");
  EXPECT_EQ(points[1].name, "receive_reply");
  EXPECT_EQ(points[1].refused, "fe");
  EXPECT_EQ(points[1].reply_status, 0);
  EXPECT_EQ(points[0].request_id, points[1].request_id);
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0], (std::vector<CORBA::Long>{2, -1000, 5, -1}));
  EXPECT_EQ(seen[1], (std::vector<CORBA::Long>{2, 4, 6, 7}));
}

TEST_F(ClientRequestInfo, ServiceContextsAndComponents) {
  CORBA::Object_var calc_obj = reference("calc");
  ZOT_Profile *const profile =
      calc_obj->_stubobj()->base_profiles().get_profile(0);
  IOP::TaggedComponent c;
  c.tag = 0x5A4F0F10;
  // Adds two components with the same tag and the data 1 and 2. The single lookup must later give
  // the first, the sequence lookup both in this order.
  for (CORBA::Octet first : {CORBA::Octet{1}, CORBA::Octet{2}}) {
    c.component_data.length(1);
    c.component_data[0] = first;
    profile->tagged_components().set_component(c);
  }
  std::vector<std::string> failures;
  extra = [&](const char *name, ZOT_ClientRequestInfo &ri) {
    if (std::string(name) != "send_request") {
      zot_test::expect_raises<CORBA::BAD_PARAM>(
          0x4F4D001AU, [&] { ri.get_reply_service_context(0x5A4F0F20); });
      return;
    }
    std::unique_ptr<IOP::TaggedComponent> first(
        ri.get_effective_component(0x5A4F0F10));
    EXPECT_EQ(first->component_data[0], 1);
    std::unique_ptr<IOP::TaggedComponentSeq> all(
        ri.get_effective_components(0x5A4F0F10));
    ASSERT_EQ(all->length(), 2U);
    EXPECT_EQ((*all)[1].component_data[0], 2);
    zot_test::expect_raises<CORBA::BAD_PARAM>(
        0x4F4D001CU, [&] { ri.get_effective_component(0x5A4F0F11); });
    zot_test::expect_raises<CORBA::BAD_PARAM>(
        0x4F4D001CU, [&] { ri.get_effective_components(0x5A4F0F11); });

    IOP::ServiceContext sc;
    sc.context_id = 0x5A4F0F20;
    sc.context_data.length(1);
    sc.context_data[0] = 1;
    zot_test::expect_raises<CORBA::BAD_PARAM>(
        0x4F4D001AU, [&] { ri.get_request_service_context(0x5A4F0F20); });
    ri.add_request_service_context(sc, false);
    sc.context_data[0] = 2;
    // Adding the same id without the replace flag is refused and must leave the first context in
    // place, hence the 1 read back below. With the flag set the data becomes 2.
    zot_test::expect_raises<CORBA::BAD_INV_ORDER>(
        0x4F4D000FU, [&] { ri.add_request_service_context(sc, false); });
    std::unique_ptr<IOP::ServiceContext> kept(
        ri.get_request_service_context(0x5A4F0F20));
    EXPECT_EQ(kept->context_data[0], 1);
    ri.add_request_service_context(sc, true);
    kept.reset(ri.get_request_service_context(0x5A4F0F20));
    EXPECT_EQ(kept->context_data[0], 2);
    std::unique_ptr<IOP::TaggedProfile> tagged(ri.effective_profile());
    EXPECT_EQ(tagged->tag, IOP::TAG_INTERNET_IOP);
    CORBA::Object_var target = ri.target();
    EXPECT_EQ(target.in(), calc_obj.in());
  };
  calc(calc_obj.in(), 1, 1);
  // Without this count the test would also pass if the hook had not run, because the checks above
  // live inside it.
  EXPECT_EQ(points.size(), 2U);
}

TEST_F(ClientRequestInfo, RequestsInFlightHaveTheirOwnIds) {
  CORBA::Object_var calc_obj = reference("calc");
  bool nested = false;
  extra = [&](const char *name, ZOT_ClientRequestInfo &) {
    // An interceptor's own call while the first request is in progress.
    if (nested || std::string(name) != "send_request")
      return;
    // Set before the inner call, whose own send_request enters this hook again and would otherwise
    // recurse without end.
    nested = true;
    calc(calc_obj.in(), 1, 1);
  };
  calc(calc_obj.in(), 1, 1);
  // The inner call runs entirely inside the outer send_request, so the points nest: outer send,
  // inner send, inner reply, outer reply.
  ASSERT_EQ(points.size(), 4U);
  EXPECT_EQ(points[0].name, "send_request");
  EXPECT_EQ(points[1].name, "send_request");
  EXPECT_EQ(points[2].name, "receive_reply");
  EXPECT_EQ(points[3].name, "receive_reply");
  EXPECT_NE(points[0].request_id, points[1].request_id);
  EXPECT_EQ(points[1].request_id, points[2].request_id);
  EXPECT_EQ(points[0].request_id, points[3].request_id);
}

} // namespace
