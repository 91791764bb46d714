// The client interceptor adapter driven as the invocation drives it, over
// an invocation that is never sent: which interceptors see each point, the
// flow stack that decides who hears the outcome, forwards and exceptions
// raised by interceptors, the registration rules and destruction.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "support/Child_Process.h"
#include "support/Expect_Raises.h"
#include "support/Failing_Nothrow_New.h"
#include "support/Log_Capture.h"
#include "support/PICurrent_ORB.h"
#include "support/Recording_Interceptor.h"
#include "support/Test_Policy.h"
#include "zot/PI/ClientRequestInterceptor_Adapter_Factory_Impl.h"
#include "zot/PI/ClientRequestInterceptor_Adapter_Impl.h"
#include "zot/PI/PI_Exceptions.h"
#include "zot/PI/ProcessingModePolicy.h"
#include "zot/types/Debug.h"

namespace {

using PortableInterceptor::ClientRequestInfo_ptr;
using zot_test::Recording_Interceptor;

// An invocation of "op" on a remote reference, seen as remote or as
// collocated.
class Test_Invocation : public ZOT::Invocation_Base {
public:
  // `remote` is what the adapter compares with an interceptor's processing mode. The target is the
  // same kind of reference either way, so a collocated call can be played without a servant.
  Test_Invocation(CORBA::Object_ptr target, bool remote)
      : Invocation_Base(target, target, target->_stubobj(), details_, true,
                        remote) {}

private:
  ZOT_Operation_Details details_{"op", 2};
};

// What a call let out: "-" for nothing, else the exception's name; the
// exception is kept in `kept` when given.
template <class F>
std::string raised(F f, std::unique_ptr<CORBA::Exception> *kept = nullptr) {
  // Only CORBA exceptions are turned into a name; others pass through and fail the test.
  try {
    f();
    return "-";
  } catch (const CORBA::Exception &e) {
    // The caught object ends with the handler, so a copy is handed to `kept`, which owns it and
    // lets the caller look at its type, minor code and completion later.
    if (kept != nullptr)
      kept->reset(e._zot_duplicate());
    return e._name();
  }
}

// What a recording interceptor does at one point. The tests store it in `at` under the letter of
// the point: s send_request, r receive_reply, e receive_exception, o receive_other, d destroy. The
// same letters start the entries in the log.
typedef std::function<void(ClientRequestInfo_ptr)> Action;

// Nothing is thrown here; the returned action throws a new E each time the interceptor reaches its
// point.
template <class E> Action raise() {
  return [](ClientRequestInfo_ptr) { throw E(); };
}

class Adapter : public ::testing::Test {
public:
  Adapter() { fresh_interceptors(); }

  // Drops the old three together with the actions set on them. All of them write to the one `log`,
  // so its text shows the order in which they were called.
  void fresh_interceptors() {
    interceptors.clear();
    for (const char *name : {"A", "B", "C"})
      interceptors.push_back(zot_test::recording_interceptor(name, log));
  }
  // These accessors rely on the positions fresh_interceptors gives: A at 0, B at 1, C at 2.
  Recording_Interceptor &a() { return zot_test::recording(interceptors[0]); }
  Recording_Interceptor &b() { return zot_test::recording(interceptors[1]); }
  Recording_Interceptor &c() { return zot_test::recording(interceptors[2]); }

  // A, B and C in that order; B with `b_mode`.
  void register_all(ZOT::ClientRequestInterceptor_Adapter &target,
                    PortableInterceptor::ProcessingMode b_mode =
                        PortableInterceptor::LOCAL_AND_REMOTE) {
    // The constructor argument only reserves room. The length must be set before the element is
    // assigned.
    CORBA::PolicyList policies(1);
    policies.length(1);
    policies[0] = new ZOT_ProcessingModePolicy(b_mode);
    // The order of registration is the order of send_request, and the ending points run it
    // backwards. A and C are added without policies and so see local and remote calls.
    target.add_interceptor(interceptors[0].in());
    target.add_interceptor(interceptors[1].in(), policies);
    target.add_interceptor(interceptors[2].in());
  }

  // A forward to another reference, raised by an interceptor.
  Action forward() {
    // Captures the fixture, so the action must not outlive it. The reference is read from
    // `elsewhere` when the action runs.
    return [this](ClientRequestInfo_ptr) {
      throw PortableInterceptor::ForwardRequest(elsewhere.in());
    };
  }

  zot_test::PICurrent_ORB orb{0};
  // Made from orb.remote(), so `orb` has to be declared before it. This is the same reference the
  // invocations are addressed to; the tests recognise a forward by finding it in
  // forwarded_reference().
  CORBA::Object_var elsewhere = CORBA::Object::_duplicate(orb.remote());
  ZOT::ClientRequestInterceptor_Adapter_Impl adapter;
  std::string log;
  std::vector<PortableInterceptor::ClientRequestInterceptor_var> interceptors;
};

// One request as the invocation runs it: send_request; then, unless an
// interceptor forwarded it, receive_reply; an exception from either is
// recorded and handed to receive_exception.
struct Flow {
  std::string sent;   // what send_request let out
  // Counts the interceptors whose send_request completed and which are still owed an ending point,
  // including those skipped for their processing mode.
  CORBA::ULong stack; // after send_request
  std::string send_log;
  std::string ended; // what the ending points let out, the last first
  std::string end_log;
  bool forwarded;
  CORBA::ULong final_stack;
};

// Plays the part of the invocation around the adapter. The log is cut in two after send_request,
// so what belongs to sending and what belongs to ending can be compared separately.
Flow run_request(ZOT::ClientRequestInterceptor_Adapter &adapter,
                 Test_Invocation &invocation, std::string &log) {
  Flow flow;
  std::unique_ptr<CORBA::Exception> kept;
  flow.sent = raised([&] { adapter.send_request(invocation); }, &kept);
  // Must be read now, since the ending points pop the stack again.
  flow.stack = invocation.stack_size();
  flow.send_log = log;
  log.clear();
  // A forward raised in send_request is not let out as an exception; it shows only in the reply
  // status.
  flow.forwarded = invocation.reply_status() == GIOP::LOCATION_FORWARD;
  flow.ended = "-";
  if (!flow.forwarded && kept == nullptr) {
    // The outcome has to be in place before receive_reply, just as after a real reply.
    invocation.invoke_status(ZOT::ZOT_INVOKE_SUCCESS);
    flow.ended = raised([&] { adapter.receive_reply(invocation); }, &kept);
  }
  // Reached for an exception from send_request as well as from receive_reply. `kept` stays alive
  // to the end of the function, so the pointer given to the invocation remains valid while the
  // interceptors run.
  if (kept != nullptr) {
    invocation.exception(kept.get());
    const std::string handled =
        raised([&] { adapter.receive_exception(invocation); });
    // Overwrites only if receive_exception let something out. When C's receive_reply raises
    // TRANSIENT and B and A then add nothing, `ended` keeps TRANSIENT.
    if (handled != "-")
      flow.ended = handled;
  }
  flow.end_log = log;
  flow.final_stack = invocation.stack_size();
  return flow;
}

TEST_F(Adapter, TheFlowStackDecidesWhoHearsTheOutcome) {
  const PortableInterceptor::ProcessingMode both =
      PortableInterceptor::LOCAL_AND_REMOTE;
  const PortableInterceptor::ProcessingMode local =
      PortableInterceptor::LOCAL_ONLY;
  const PortableInterceptor::ProcessingMode remote =
      PortableInterceptor::REMOTE_ONLY;
  struct Case {
    const char *name;
    bool remote;
    PortableInterceptor::ProcessingMode b_mode;
    char b_raises_at; // 0: never
    bool b_forwards;
    char c_raises_at;
    Flow expected;
  };
  // Each expected Flow reads: let out by sending, stack, send log, let out by ending, end log,
  // forwarded, final stack. In the forward case oA stands in the send log, because A is told from
  // within send_request; its stack is already 0 and no ending point follows.
  const Case cases[] = {
      {"remote",
       true,
       both,
       0,
       false,
       0,
       {"-", 3, "sA sB sC", "-", "rC rB rA", false, 0}},
      {"collocated",
       false,
       both,
       0,
       false,
       0,
       {"-", 3, "sA sB sC", "-", "rC rB rA", false, 0}},
      // Skipped interceptors still count on the stack.
      {"B local only, remote call",
       true,
       local,
       0,
       false,
       0,
       {"-", 3, "sA sC", "-", "rC rA", false, 0}},
      {"B local only, collocated call",
       false,
       local,
       0,
       false,
       0,
       {"-", 3, "sA sB sC", "-", "rC rB rA", false, 0}},
      {"B remote only, collocated call",
       false,
       remote,
       0,
       false,
       0,
       {"-", 3, "sA sC", "-", "rC rA", false, 0}},
      {"B remote only, remote call",
       true,
       remote,
       0,
       false,
       0,
       {"-", 3, "sA sB sC", "-", "rC rB rA", false, 0}},
      // B is not on the stack: only A hears of its exception.
      {"B's send_request raises",
       true,
       both,
       's',
       false,
       0,
       {"TRANSIENT", 1, "sA sB", "-", "eA", false, 0}},
      {"B's send_request forwards",
       true,
       both,
       's',
       true,
       0,
       {"-", 0, "sA sB oA", "-", "", true, 0}},
      // The core hands receive_reply's exception to the rest.
      {"C's receive_reply raises",
       true,
       both,
       0,
       false,
       'r',
       {"-", 3, "sA sB sC", "TRANSIENT", "rC eB eA", false, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new adapter and new interceptors for each case, so neither registrations nor actions carry
    // over.
    ZOT::ClientRequestInterceptor_Adapter_Impl fresh;
    fresh_interceptors();
    register_all(fresh, c.b_mode);
    if (c.b_raises_at != 0)
      b().at[c.b_raises_at] =
          c.b_forwards ? forward() : raise<CORBA::TRANSIENT>();
    // Written with this-> because the loop variable c hides the accessor of the same name.
    if (c.c_raises_at != 0)
      this->c().at[c.c_raises_at] = raise<CORBA::TRANSIENT>();
    log.clear();
    Test_Invocation invocation(orb.remote(), c.remote);
    const Flow flow = run_request(fresh, invocation, log);
    EXPECT_EQ(flow.sent, c.expected.sent);
    EXPECT_EQ(flow.stack, c.expected.stack);
    EXPECT_EQ(flow.send_log, c.expected.send_log);
    EXPECT_EQ(flow.ended, c.expected.ended);
    EXPECT_EQ(flow.end_log, c.expected.end_log);
    EXPECT_EQ(flow.forwarded, c.expected.forwarded);
    EXPECT_EQ(flow.final_stack, c.expected.final_stack);
    if (flow.forwarded) {
      // The forward leaves the invocation's status alone: nothing was sent.
      EXPECT_EQ(invocation.forwarded_reference(), elsewhere.in());
      // With the status still at its start, pi_reply_status gives UNKNOWN although the reply
      // status says LOCATION_FORWARD.
      EXPECT_EQ(invocation.invoke_status(), ZOT::ZOT_INVOKE_START);
      EXPECT_EQ(fresh.pi_reply_status(invocation),
                PortableInterceptor::UNKNOWN);
    }
  }
}

// receive_exception and receive_other over C, B, A: an exception an
// interceptor raises becomes the outcome the rest hear, and the last one
// raised reaches the caller unless the outcome stopped being an exception.
TEST_F(Adapter, ExceptionsRaisedWhileUnwinding) {
  // `point` selects the ending call that starts the unwinding, 'e' or 'o'. `log` then shows where
  // the rest switch to the other one: in "eC oB oA" C's forward turns the exception into a forward
  // for B and A.
  struct Case {
    const char *name;
    char point;
    std::function<void(Adapter &)> arrange;
    const char *log;
    const char *raised;
    bool forwarded;
  };
  const Case cases[] = {
      {"nobody raises", 'e', [](Adapter &) {}, "eC eB eA", "-", false},
      {"B raises a system exception", 'e',
       [](Adapter &t) { t.b().at['e'] = raise<CORBA::NO_PERMISSION>(); },
       "eC eB eA", "NO_PERMISSION", false},
      {"then A a user exception", 'e',
       [](Adapter &t) {
         // B's exception replaces the original one and A's replaces B's, so the caller gets
         // InvalidSlot, the last raised.
         t.b().at['e'] = raise<CORBA::NO_PERMISSION>();
         t.a().at['e'] = raise<PortableInterceptor::InvalidSlot>();
       },
       "eC eB eA", "InvalidSlot", false},
      // The invocation still holds B's system exception.
      {"then A forwards", 'e',
       [](Adapter &t) {
         t.b().at['e'] = raise<CORBA::NO_PERMISSION>();
         t.a().at['e'] = t.forward();
       },
       "eC eB eA", "NO_PERMISSION", true},
      {"C forwards", 'e', [](Adapter &t) { t.c().at['e'] = t.forward(); },
       "eC oB oA", "-", true},
      {"B raises in receive_other", 'o',
       [](Adapter &t) { t.b().at['o'] = raise<CORBA::NO_PERMISSION>(); },
       "oC oB eA", "NO_PERMISSION", false},
  };
  register_all(adapter);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Adapter and interceptors are shared by all cases here, so the actions of the previous case
    // must be removed before arranging the next.
    for (auto &i : interceptors)
      zot_test::recording(i).at.clear();
    c.arrange(*this);
    Test_Invocation invocation(orb.remote(), true);
    // Puts all three on the flow stack. Without it there would be nobody to unwind.
    adapter.send_request(invocation);
    log.clear();
    // Lives on the stack of this iteration, longer than the call that uses it. The first case
    // shows that the adapter does not rethrow it: with nobody raising, nothing is let out.
    CORBA::TRANSIENT original;
    if (c.point == 'e')
      invocation.exception(&original);
    const std::string out = raised([&] {
      if (c.point == 'e')
        adapter.receive_exception(invocation);
      else
        adapter.receive_other(invocation);
    });
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(out, c.raised);
    EXPECT_EQ(invocation.reply_status() == GIOP::LOCATION_FORWARD, c.forwarded);
    EXPECT_EQ(invocation.forwarded_reference() == elsewhere.in(), c.forwarded);
    // An exception on the way does not stop the unwinding; in every case the stack ends empty.
    EXPECT_EQ(invocation.stack_size(), 0U);
  }
}

TEST_F(Adapter, ReplyStatusFollowsTheInvocation) {
  struct Case {
    ZOT::Invocation_Status invoke;
    GIOP::ReplyStatusType giop;
    PortableInterceptor::ReplyStatus expected;
  };
  // The GIOP status matters only for a restart: either kind of forward gives LOCATION_FORWARD,
  // anything else here TRANSPORT_RETRY. The START row has a GIOP forward too and still gives
  // UNKNOWN, which is the state an interceptor's own forward leaves behind.
  const Case cases[] = {
      {ZOT::ZOT_INVOKE_SUCCESS, GIOP::NO_EXCEPTION,
       PortableInterceptor::SUCCESSFUL},
      {ZOT::ZOT_INVOKE_RESTART, GIOP::LOCATION_FORWARD,
       PortableInterceptor::LOCATION_FORWARD},
      {ZOT::ZOT_INVOKE_RESTART, GIOP::LOCATION_FORWARD_PERM,
       PortableInterceptor::LOCATION_FORWARD},
      {ZOT::ZOT_INVOKE_RESTART, GIOP::NO_EXCEPTION,
       PortableInterceptor::TRANSPORT_RETRY},
      {ZOT::ZOT_INVOKE_USER_EXCEPTION, GIOP::NO_EXCEPTION,
       PortableInterceptor::USER_EXCEPTION},
      {ZOT::ZOT_INVOKE_SYSTEM_EXCEPTION, GIOP::NO_EXCEPTION,
       PortableInterceptor::SYSTEM_EXCEPTION},
      {ZOT::ZOT_INVOKE_START, GIOP::LOCATION_FORWARD,
       PortableInterceptor::UNKNOWN},
      {ZOT::ZOT_INVOKE_FAILURE, GIOP::NO_EXCEPTION,
       PortableInterceptor::UNKNOWN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.invoke * 10 + c.giop);
    Test_Invocation invocation(orb.remote(), true);
    invocation.invoke_status(c.invoke);
    invocation.reply_status(c.giop);
    EXPECT_EQ(adapter.pi_reply_status(invocation), c.expected);
  }
}

// The list is tested directly, without an adapter, because it exposes its size, entries and
// details.
typedef ZOT::Interceptor_List<PortableInterceptor::ClientRequestInterceptor,
                              ZOT::ClientRequestDetails>
    Client_List;

// A list of processing-mode policies (nil for a nil entry).
CORBA::PolicyList modes(std::initializer_list<int> entries) {
  CORBA::PolicyList list(static_cast<CORBA::ULong>(entries.size()));
  list.length(static_cast<CORBA::ULong>(entries.size()));
  CORBA::ULong i = 0;
  // A negative entry becomes a nil policy; others are cast to the mode. {-1, 1, -1} is thus one
  // REMOTE_ONLY policy between two nils.
  for (int mode : entries)
    list[i++] =
        mode < 0 ? CORBA::Policy::_nil()
                 : new ZOT_ProcessingModePolicy(
                       static_cast<PortableInterceptor::ProcessingMode>(mode));
  return list;
}

TEST_F(Adapter, RegistrationRules) {
  // Gives the interceptors a log to write to. It is declared before them so that it outlives them,
  // and nobody reads it.
  std::string unused;
  auto named = [&](const char *name) {
    return zot_test::recording_interceptor(name, unused);
  };
  CORBA::PolicyList other_type(1);
  other_type.length(1);
  other_type[0] = new qel_test::Test_Policy(37, 0);
  // Claims the processing-mode type without being that policy.
  CORBA::PolicyList impostor(1);
  impostor.length(1);
  impostor[0] = new qel_test::Test_Policy(
      PortableInterceptor::PROCESSING_MODE_POLICY_TYPE, 0);

  struct Case {
    const char *name;
    const char *first;
    const char *second; // null: a nil reference
    // Null selects the add_interceptor overload without policies, which is different from passing
    // the empty list `none`.
    const CORBA::PolicyList *policies;
    const char *raised;
    // The length after the second registration: 1 if it was refused, 2 if it was accepted.
    size_t size;
  };
  const CORBA::PolicyList remote_and_nil = modes({-1, 1, -1});
  const CORBA::PolicyList two_modes = modes({1, 2});
  const CORBA::PolicyList none = modes({});
  const Case cases[] = {
      {"nil", "A", nullptr, nullptr, "INV_OBJREF", 1},
      {"a name twice", "X", "X", nullptr, "DuplicateName", 1},
      {"two empty names", "", "", nullptr, "-", 2},
      {"two names", "X", "Y", nullptr, "-", 2},
      {"a name twice, with policies", "X", "X", &remote_and_nil,
       "DuplicateName", 1},
      {"remote only among nils", "X", "Y", &remote_and_nil, "-", 2},
      {"no policies", "X", "Y", &none, "-", 2},
      {"two processing modes", "X", "Y", &two_modes, "INV_POLICY", 1},
      {"another type", "X", "Y", &other_type, "INV_POLICY", 1},
      {"a policy claiming the type", "X", "Y", &impostor, "INV_POLICY", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Client_List list;
    auto first = named(c.first);
    list.add_interceptor(first.in());
    auto second = c.second == nullptr
                      ? PortableInterceptor::ClientRequestInterceptor_var()
                      : named(c.second);
    std::unique_ptr<CORBA::Exception> kept;
    EXPECT_EQ(c.raised, raised(
                            [&] {
                              if (c.policies == nullptr)
                                list.add_interceptor(second.in());
                              else
                                list.add_interceptor(second.in(), *c.policies);
                            },
                            &kept));
    // A refused registration must leave the list as it was, with the first interceptor still at
    // index 0.
    EXPECT_EQ(list.size(), c.size);
    EXPECT_EQ(list.interceptor(0), first.in());
    if (c.size == 2) {
      EXPECT_EQ(list.interceptor(1), second.in());
      // Nil policies are passed over, so the one real entry sets the mode. Without any policy the
      // mode is LOCAL_AND_REMOTE.
      EXPECT_EQ(list.details(1).processing_mode,
                c.policies == &remote_and_nil
                    ? PortableInterceptor::REMOTE_ONLY
                    : PortableInterceptor::LOCAL_AND_REMOTE);
    }
    // Null when nothing was raised and also for DuplicateName, which is a user exception, so the
    // block runs only for INV_OBJREF and INV_POLICY.
    if (auto *e = dynamic_cast<CORBA::SystemException *>(kept.get())) {
      EXPECT_EQ(e->completed(), CORBA::COMPLETED_NO);
      EXPECT_EQ(e->minor(),
                std::string(c.raised) == "INV_OBJREF" ? 0x5A4F0011U : 0U);
    }
    if (auto *e =
            dynamic_cast<PortableInterceptor::ORBInitInfo::DuplicateName *>(
                kept.get())) {
      // The exception carries an empty name, not the repeated "X".
      EXPECT_STREQ(e->name, "");
    }
  }
}

TEST_F(Adapter, DestroyStopsAtTheFirstException) {
  register_all(adapter);
  log.clear();
  adapter.destroy_interceptors();
  EXPECT_EQ(log, "dA dB dC");

  // The same three interceptors go into a second adapter, this time without policies; destruction
  // is tried again with B raising.
  ZOT::ClientRequestInterceptor_Adapter_Impl second;
  for (auto &i : interceptors)
    second.add_interceptor(i.in());
  b().at['d'] = raise<CORBA::NO_PERMISSION>();
  log.clear();
  // B's exception stays inside the adapter, but it ends the loop, so C is not told and "dC" is
  // missing from the log.
  EXPECT_EQ("-", raised([&] { second.destroy_interceptors(); }));
  EXPECT_EQ(log, "dA dB");
}

// The swallowed exception is told about above debug level 3 (the debug
// level is process-wide: in a child).
TEST(Adapter_Destroy, TheSwallowedExceptionIsLoggedAboveLevelThree) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              std::string log;
              auto a = zot_test::recording_interceptor("A", log);
              zot_test::recording(a).at['d'] = raise<CORBA::NO_PERMISSION>();
              std::vector<std::string> logged;
              // The same failure is played on both sides of the threshold: level 3 must add
              // nothing to `logged`, level 4 one entry.
              for (unsigned level : {3U, 4U}) {
                qel_test::Log_Capture capture;
                // Declared after the capture it points to, so it is destroyed first and the logger
                // does not keep a pointer to a dead callback.
                qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
                ZOT_debug_level = level;
                ZOT::ClientRequestInterceptor_Adapter_Impl adapter;
                adapter.add_interceptor(a.in());
                adapter.destroy_interceptors();
                // Each entry is prefixed with its level and type, such as "4 debug: ", so one
                // string shows which round it came from.
                for (size_t i = 0; i < capture.texts.size(); ++i)
                  logged.push_back(
                      std::to_string(level) +
                      (capture.types[i] == LM_DEBUG ? " debug: " : " other: ") +
                      capture.texts[i]);
              }
              const std::string expected =
                  " - Exception in Interceptor_List::destroy_interceptors ()\n";
              EXPECT_EQ(logged.size(), 1U);
              // The emptiness test guards logged[0], as a failed EXPECT does not stop the
              // function. rfind with position 0 checks the start of the text; what stands between
              // the prefix and the message is left open.
              EXPECT_TRUE(!logged.empty() &&
                          logged[0].rfind("4 debug: ZOT (", 0) == 0 &&
                          logged[0].find(expected) != std::string::npos);
              // Failures recorded in the child do not reach the parent's results, so they are
              // turned into an exit status that the parent compares with 0.
              return ::testing::Test::HasFailure() ? 1 : 0;
            }));
}

// An invocation skips an idle adapter: one without interceptor whose ORB's
// current has no slot.
TEST(Adapter_Idle, OnlyWithoutInterceptorAndWithoutSlot) {
  // Tries all four combinations. Only no slots and no interceptor gives an idle adapter; with 2
  // slots it must run even if nothing is registered.
  for (CORBA::ULong slots : {0u, 2u})
    for (bool registered : {false, true}) {
      SCOPED_TRACE(std::to_string(slots) + (registered ? " registered" : ""));
      zot_test::PICurrent_ORB orb{slots};
      ZOT::ClientRequestInterceptor_Adapter_Impl adapter;
      std::string log;
      PortableInterceptor::ClientRequestInterceptor_var interceptor =
          zot_test::recording_interceptor("A", log);
      if (registered)
        adapter.add_interceptor(interceptor.in());
      EXPECT_EQ(slots == 0 && !registered, adapter.idle(&orb.core()));
    }
}

TEST(Adapter_Factory, MakesAnEmptyAdapterOrNullWithoutMemory) {
  ZOT_ClientRequestInterceptor_Adapter_Factory_Impl factory;
  std::unique_ptr<ZOT::ClientRequestInterceptor_Adapter> made(factory.create());
  ASSERT_NE(made, nullptr);
  EXPECT_NE(
      dynamic_cast<ZOT::ClientRequestInterceptor_Adapter_Impl *>(made.get()),
      nullptr);
  // Cleared so that the ENOMEM checked below can only have been set after this point.
  errno = 0;
  // From here the next allocation by nothrow new fails, so create() has to report it with a null
  // pointer and errno instead of an exception.
  qel_test::fail_after(0);
  EXPECT_EQ(factory.create(), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}

} // namespace
