// The skeleton upcall wrapper: arguments read before anything runs, the
// interception points around the command, the reply statuses that decide
// between a rethrow and a reply, and the reply body written last.

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Service_Gestalt.h"
#include "support/Shouting_Translator.h"
#include "support/Broker_CDR.h"
#include "support/Own_ORB.h"
#include "support/Recording_Server_Interceptors.h"
#include "zot/cdr/VT_Indirection_Map_T.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Basic_SArguments.h"
#include "zot/portable_server/Current.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/portable_server/Upcall_Wrapper.h"
#include "zot/requests/Operation_Details.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace {

using qel_test::Bytes;
using zot_test::Recording_Server_Interceptors;
typedef std::vector<std::string> Points;

class Function_Command : public ZOT::Upcall_Command {
public:
  explicit Function_Command(std::function<void()> f) : f_(std::move(f)) {}
  void execute() override {
    ++runs;
    f_();
  }
  int runs = 0;

private:
  std::function<void()> f_;
};

// Fails to read, or to write, without touching errno.
class Failing_Argument : public ZOT::InoutArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &) override { return false; }
};
class Failing_Out_Argument : public ZOT::OutArgument {
public:
  CORBA::Boolean marshal(ZOT_OutputCDR &) override { return false; }
};

Bytes wrapped_string_body(const char *s) {
  ZOT_OutputCDR cdr;
  EXPECT_TRUE(cdr << s);
  return qel_test::written(cdr);
}

// One GIOP-like request over `in`, answered into its own output stream
// (no messaging object: the reply body alone is written).
struct Call {
  Call(CORBA::ORB_ptr orb, const Bytes &in)
      : input(in),
        request(nullptr, input.cdr(), output, nullptr, orb->orb_core()) {
    request.response_expected(true);
  }
  qel_test::Broker_Input input;
  ZOT_OutputCDR output;
  ZOT_ServerRequest request;
};

class Upcall_Wrapper_Test : public ::testing::Test {
protected:
  Upcall_Wrapper_Test()
      : plain_(zot_test::own_orb("plain", {"-ORBGestalt", "LOCAL"})),
        intercepted_(
            zot_test::own_orb("intercepted", {"-ORBGestalt", "LOCAL"})) {
    intercepted_->orb_core()->configuration()->process_directive(
        Recording_Server_Interceptors::descriptor());
    Recording_Server_Interceptors::reset();
    elsewhere_ =
        plain_->string_to_object("corbaloc:iiop:127.0.0.1:9/elsewhere");
  }
  ~Upcall_Wrapper_Test() override {
    Recording_Server_Interceptors::reset();
    elsewhere_ = CORBA::Object::_nil();
    intercepted_->destroy();
    plain_->destroy();
  }

  CORBA::ORB_var plain_;
  CORBA::ORB_var intercepted_;
  CORBA::Object_var elsewhere_;
};

// An echo of its in string: every outcome of the command and of the
// interceptors, with what was raised, which points ran and what the reply
// body holds.
TEST_F(Upcall_Wrapper_Test, StatusAndExceptionTable) {
  enum Outcome { OK, USER, SYSTEM };
  const struct Case {
    const char *name;
    bool interceptors;
    Outcome outcome;
    bool forward_in_receive;
    CORBA::Short status_after_exception;
    const char *raised; // null: nothing leaves upcall
    Points points;
    CORBA::Short pi_status;
    bool body;
  } cases[] = {
      {"plain success", false, OK, false, -1, nullptr, {}, 0, true},
      {"plain user exception rethrown",
       false,
       USER,
       false,
       -1,
       "IDL:omg.org/PortableServer/Current/NoContext:2.3",
       {},
       2,
       false},
      {"plain system exception rethrown",
       false,
       SYSTEM,
       false,
       -1,
       "IDL:omg.org/CORBA/TRANSIENT:1.0",
       {},
       1,
       false},
      {"intercepted success",
       true,
       OK,
       false,
       -1,
       nullptr,
       {"receive_request (2)", "run_command", "send_reply 0 (2)"},
       0,
       true},
      {"intercepted user exception rethrown after send_exception",
       true,
       USER,
       false,
       -1,
       "IDL:omg.org/PortableServer/Current/NoContext:2.3",
       {"receive_request (2)", "run_command", "send_exception 2 (2)"},
       2,
       false},
      {"intercepted system exception rethrown after send_exception",
       true,
       SYSTEM,
       false,
       -1,
       "IDL:omg.org/CORBA/TRANSIENT:1.0",
       {"receive_request (2)", "run_command", "send_exception 1 (2)"},
       1,
       false},
      {"exception turned into a forward is not rethrown",
       true,
       SYSTEM,
       false,
       3,
       nullptr,
       {"receive_request (2)", "run_command", "send_exception 1 (2)"},
       3,
       false},
      {"forward in receive_request skips the servant and the reply",
       true,
       OK,
       true,
       -1,
       nullptr,
       {"receive_request (2)"},
       -1,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Recording_Server_Interceptors::reset();
    if (c.forward_in_receive)
      Recording_Server_Interceptors::forward_in_receive = elsewhere_.in();
    Recording_Server_Interceptors::status_after_exception =
        c.status_after_exception;
    if (c.status_after_exception == 3)
      Recording_Server_Interceptors::forward_in_exception = elsewhere_.in();

    Call call(c.interceptors ? intercepted_.in() : plain_.in(),
              wrapped_string_body("hello"));
    ZOT::Ret_String_SArgument ret;
    ZOT::In_String_SArgument in;
    ZOT::Argument *const args[] = {&ret, &in};
    Function_Command command([&] {
      EXPECT_STREQ("hello", in.arg());
      if (c.outcome == USER)
        throw PortableServer::Current::NoContext();
      if (c.outcome == SYSTEM)
        throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
      ret.arg() = CORBA::string_dup("hello back");
    });

    std::string raised;
    try {
      ZOT::Upcall_Wrapper().upcall(call.request, args, 2, command, nullptr,
                                   nullptr, 0);
    } catch (const CORBA::Exception &ex) {
      raised = ex._rep_id();
    }
    EXPECT_EQ(c.raised != nullptr ? c.raised : "", raised);
    EXPECT_EQ(c.forward_in_receive ? 0 : 1, command.runs);
    EXPECT_EQ(c.points, Recording_Server_Interceptors::points);
    EXPECT_EQ(c.pi_status, call.request.pi_reply_status());
    EXPECT_EQ(c.body ? wrapped_string_body("hello back") : Bytes(),
              qel_test::written(call.output));
  }
}

// Input that cannot be read raises before any interception point or the
// servant runs, with the exception chosen afresh (not by a stale errno);
// the value-type maps are emptied either way.
TEST_F(Upcall_Wrapper_Test, UnreadableArgumentsRaiseBeforeAnythingRuns) {
  const struct {
    const char *name;
    Bytes input;
    bool failing_holder;
  } cases[] = {
      {"string length past the end", {0, 0, 0, 0x40, 'a', 0}, false},
      {"holder failing without errno", {}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Recording_Server_Interceptors::reset();
    Call call(intercepted_.in(), c.input);
    ZOT_VT_Value_Map *const map = new ZOT_VT_Value_Map;
    call.input.cdr().set_value_map(map);
    ASSERT_EQ(0, map->bind(&c, 8));

    ZOT::Ret_String_SArgument ret;
    ZOT::In_String_SArgument in;
    Failing_Argument failing;
    ZOT::Argument *const args[] = {
        &ret, c.failing_holder ? static_cast<ZOT::Argument *>(&failing) : &in};
    Function_Command command([] {});
    errno = ERANGE; // would pick DATA_CONVERSION if it were kept
    try {
      ZOT::Upcall_Wrapper().upcall(call.request, args, 2, command, nullptr,
                                   nullptr, 0);
      ADD_FAILURE() << "nothing raised";
    } catch (const CORBA::MARSHAL &) {
    } catch (const CORBA::Exception &ex) {
      ADD_FAILURE() << "raised " << ex._rep_id();
    }
    EXPECT_EQ(0, command.runs);
    EXPECT_TRUE(Recording_Server_Interceptors::points.empty());
    EXPECT_EQ(0u, map->current_size());
  }
}

// The reply body: the return value first, then out and inout values, in
// holders' order; the stream is marked as the last fragment; a oneway
// still writes its body; a holder that cannot write raises MARSHAL and the
// stream's value-type maps are emptied on both paths.
TEST_F(Upcall_Wrapper_Test, ReplyBodyIsWrittenLastAndMarkedFinal) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing holder" : "all written");
    Call call(plain_.in(), Bytes());
    call.request.response_expected(false);
    call.output.set_more_fragments(true);
    ZOT_VT_Value_Map *const map = new ZOT_VT_Value_Map;
    call.output.set_value_map(map);
    ASSERT_EQ(0, map->bind(&call, 8));

    ZOT::Ret_Boolean_SArgument ret;
    ZOT::Ret_String_SArgument second;
    Failing_Out_Argument failing;
    ZOT::Argument *const args[] = {
        &ret, fails ? static_cast<ZOT::Argument *>(&failing) : &second};
    Function_Command command([&] {
      ret.arg() = true;
      second.arg() = CORBA::string_dup("x");
    });
    if (fails) {
      EXPECT_THROW(ZOT::Upcall_Wrapper().upcall(call.request, args, 2, command,
                                                nullptr, nullptr, 0),
                   CORBA::MARSHAL);
    } else {
      ZOT::Upcall_Wrapper().upcall(call.request, args, 2, command, nullptr,
                                   nullptr, 0);
      ZOT_OutputCDR expected;
      ASSERT_TRUE(expected << CORBA::Boolean(true));
      ASSERT_TRUE(expected << "x");
      EXPECT_EQ(qel_test::written(expected), qel_test::written(call.output));
      EXPECT_FALSE(call.output.more_fragments());
    }
    EXPECT_EQ(0u, map->current_size());
  }
}

// A long in string is read where the request holds it and a long returned
// string leaves from the servant's own memory: neither is copied. Through
// a code-set translator the in string is made anew.
TEST_F(Upcall_Wrapper_Test, LongStringsAreNotCopiedOnTheirWayThrough) {
  const std::string text(10000, 'q');
  for (const bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "as received");
    Call call(plain_.in(), wrapped_string_body((text + "!").c_str()));
    qel_test::Shouting_Translator shouting;
    if (translated)
      call.input.cdr().char_translator(&shouting);
    call.output.send_given_buffers(true); // as a connection's reply does
    ZOT::Ret_String_SArgument ret;
    ZOT::In_String_SArgument in;
    ZOT::Argument *const args[] = {&ret, &in};
    const char *returned = nullptr;
    Function_Command command([&] {
      const QEL_Message_Block *const request = call.input.cdr().start();
      const bool in_place = in.arg() > request->base() &&
                            in.arg() < request->base() + request->size();
      EXPECT_EQ(!translated, in_place);
      EXPECT_EQ(translated ? std::string(text.size(), 'Q') + "!" : text + "!",
                in.arg());
      ret.arg() = CORBA::string_dup(text.c_str());
      returned = ret.arg().in();
    });
    ZOT::Upcall_Wrapper().upcall(call.request, args, 2, command, nullptr,
                                 nullptr, 0);
    EXPECT_EQ(wrapped_string_body(text.c_str()),
              qel_test::written(call.output));
    bool chained = false;
    for (const QEL_Message_Block *mb = call.output.begin(); mb != nullptr;
         mb = mb->cont())
      chained = chained || mb->rd_ptr() == returned;
    EXPECT_TRUE(chained);
    EXPECT_EQ(nullptr, ret.arg().in()); // the reply's now
  }
}

} // namespace

namespace {

// A collocated call through the POA: nothing is read or written (no
// streams), the command runs, and the interceptors see the caller's own
// argument array, not the skeleton's.
TEST_F(Upcall_Wrapper_Test, CollocatedInterceptorsSeeTheCallersArguments) {
  ZOT::Void_Return_Argument caller_ret;
  Failing_Argument caller_in, caller_inout; // never read: no stream
  ZOT::Argument *caller_args[] = {&caller_ret, &caller_in, &caller_inout};
  ZOT_Operation_Details details("op", 2, caller_args, 3);
  details.response_flags(3); // a twoway
  ZOT_ServerRequest request(intercepted_->orb_core(), details, nullptr);
  ASSERT_TRUE(request.collocated());

  ZOT::Ret_Boolean_SArgument ret;
  ZOT::Argument *const args[] = {&ret};
  Function_Command command([&] { ret.arg() = true; });
  ZOT::Upcall_Wrapper().upcall(request, args, 1, command, nullptr, nullptr, 0);
  EXPECT_EQ(1, command.runs);
  EXPECT_EQ((Points{"receive_request (3)", "run_command", "send_reply 0 (3)"}),
            Recording_Server_Interceptors::points);
}

} // namespace
