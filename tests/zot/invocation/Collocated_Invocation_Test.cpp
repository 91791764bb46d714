// Calls on objects of this process, straight to the servant: the servant
// gets the stub's argument objects themselves, and what it raises reaches
// the caller as a collocated call must report it.

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/Arg_Vector.h"
#include "support/Collocated_Servant.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Service_Scope.h"
#include "qel/Service_Config.h"
#include "zot/policies/Abstract_ServantBase.h"
#include "zot/requests/Argument.h"
#include "zot/types/Exception_Data.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Operation_Details.h"
#include "zot/orb/Request_Dispatcher.h"
#include "zot/requests/ServerRequest.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"

namespace {

using zot_test::Act;
using zot_test::Add_Call;
using zot_test::add_exceptions;
using zot_test::FORWARD;
using zot_test::RAISE_BAD_PARAM;
using zot_test::RAISE_DECLARED;
using zot_test::RAISE_NON_CORBA;
using zot_test::RAISE_UNDECLARED;
using zot_test::RETURN;
using zot_test::Servant_Double;

// A dispatcher of the servant ORB that stands in for the object adapter:
// it runs `add` on the request's argument objects, or does what `act`
// says on its first request.
class Dispatcher_Double : public ZOT_Request_Dispatcher {
public:
  Act act = RETURN;
  CORBA::Object_ptr forward_to = nullptr;
  int calls = 0;
  std::string seen_op;
  bool seen_response_expected = false;
  ZOT::Argument **seen_args = nullptr;

  void expect(Act next, CORBA::Object_ptr forward) {
    act = next;
    forward_to = forward;
    calls = 0;
    seen_op.clear();
    seen_response_expected = false;
    seen_args = nullptr;
  }

  void dispatch(ZOT_ORB_Core *, ZOT_ServerRequest &request,
                CORBA::Object_out forward) override {
    ++calls;
    seen_op.assign(request.operation(), request.operation_length());
    seen_response_expected = request.response_expected();
    ZOT::Argument **const args = request.operation_details()->args();
    seen_args = args;
    const Act now = calls == 1 ? act : RETURN;
    if (now == FORWARD) {
      forward = CORBA::Object::_duplicate(forward_to);
      request.is_forwarded(true);
      return;
    }
    Servant_Double(now).run(args);
  }
};

class Collocated_Invocation_Test : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    direct_ = init("collocated_direct", "direct");
    thru_poa_ = init("collocated_thru_poa", "thru_poa");
  }
  static void TearDownTestSuite() {
    for (CORBA::ORB_ptr orb : {direct_, thru_poa_}) {
      orb->destroy();
      CORBA::release(orb);
    }
  }
  static CORBA::ORB_ptr init(const char *id, const char *strategy) {
    qel_test::Arg_Vector args{"collocated", "-ORBCollocationStrategy",
                              strategy};
    int argc = args.argc();
    return CORBA::ORB_init(argc, args.argv(), id);
  }

  // A reference to `servant` in `orb`, published at `endpoint`.
  static CORBA::Object_var collocated(CORBA::ORB_ptr orb,
                                      Servant_Double &servant,
                                      const char *endpoint) {
    return zot_test::collocated_reference(orb, servant, endpoint);
  }

  static inline CORBA::ORB_ptr direct_ = nullptr;
  static inline CORBA::ORB_ptr thru_poa_ = nullptr;
};

// One row of an outcome table: what the servant side does, the call's
// type, what reaches the caller, and how many upcalls the test counts.
struct Case {
  const char *name;
  Act act;
  ZOT::Invocation_Type type;
  const char *expected;
  int calls;
};

TEST_F(Collocated_Invocation_Test, TheServantsOutcomeReachesTheCaller) {
  // Calls: those of the forwarded object's servant.
  const Case cases[] = {
      {"twoway result", RETURN, ZOT::ZOT_TWOWAY_INVOCATION, "returned 5", 0},
      {"declared user exception", RAISE_DECLARED, ZOT::ZOT_TWOWAY_INVOCATION,
       "Declared", 0},
      {"undeclared user exception", RAISE_UNDECLARED,
       ZOT::ZOT_TWOWAY_INVOCATION, "UNKNOWN 0x4F4D0001 MAYBE", 0},
      {"system exception", RAISE_BAD_PARAM, ZOT::ZOT_TWOWAY_INVOCATION,
       "BAD_PARAM 0x7 YES", 0},
      {"non-CORBA exception", RAISE_NON_CORBA, ZOT::ZOT_TWOWAY_INVOCATION,
       "not CORBA", 0},
      {"twoway forward", FORWARD, ZOT::ZOT_TWOWAY_INVOCATION, "returned 5", 1},
      {"oneway system exception", RAISE_BAD_PARAM, ZOT::ZOT_ONEWAY_INVOCATION,
       "returned 0", 0},
      {"oneway user exception", RAISE_UNDECLARED, ZOT::ZOT_ONEWAY_INVOCATION,
       "returned 0", 0},
      {"oneway non-CORBA exception", RAISE_NON_CORBA,
       ZOT::ZOT_ONEWAY_INVOCATION, "not CORBA", 0},
      {"oneway forward", FORWARD, ZOT::ZOT_ONEWAY_INVOCATION, "returned 5", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Servant_Double elsewhere(RETURN);
    CORBA::Object_var forwarded =
        collocated(direct_, elsewhere, "iiop://elsewhere:1");
    Servant_Double servant(c.act);
    servant.forward_to = forwarded.in();
    CORBA::Object_var target = collocated(direct_, servant, "iiop://here:1");

    Add_Call call;
    EXPECT_EQ(c.expected,
              call.run(target.in(), ZOT::ZOT_CO_DIRECT_STRATEGY, c.type));
    EXPECT_FALSE(call.watch.touched);
    EXPECT_EQ(1, servant.calls);
    EXPECT_EQ(target.in(), servant.seen_target);
    EXPECT_EQ(call.args, servant.seen_args);
    EXPECT_EQ(3, servant.seen_count);
    EXPECT_EQ("add", servant.seen_op);
    EXPECT_EQ(ZOT::ZOT_CS_DIRECT_STRATEGY, servant.seen_strategy);
    EXPECT_EQ(c.calls, elsewhere.calls);
    if (c.calls != 0) {
      EXPECT_EQ(forwarded.in(), elsewhere.seen_target);
    }
  }
}

// Through the object adapter: the servant ORB's request dispatcher gets a
// server request carrying the operation and the stub's argument objects,
// and its forwards and exceptions come back as the direct call's do.
TEST_F(Collocated_Invocation_Test, ThroughTheAdapterTheDispatcherRunsTheCall) {
  // Calls: the dispatcher's.
  const Case cases[] = {
      {"twoway result", RETURN, ZOT::ZOT_TWOWAY_INVOCATION, "returned 5", 1},
      {"undeclared user exception", RAISE_UNDECLARED,
       ZOT::ZOT_TWOWAY_INVOCATION, "UNKNOWN 0x4F4D0001 MAYBE", 1},
      {"system exception", RAISE_BAD_PARAM, ZOT::ZOT_TWOWAY_INVOCATION,
       "BAD_PARAM 0x7 YES", 1},
      {"forward", FORWARD, ZOT::ZOT_TWOWAY_INVOCATION, "returned 5", 2},
      {"oneway system exception", RAISE_BAD_PARAM, ZOT::ZOT_ONEWAY_INVOCATION,
       "returned 0", 1},
  };
  auto *const dispatcher = new Dispatcher_Double;
  thru_poa_->orb_core()->request_dispatcher(dispatcher);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Servant_Double servant(RETURN);
    CORBA::Object_var forwarded =
        collocated(thru_poa_, servant, "iiop://elsewhere:1");
    CORBA::Object_var target = collocated(thru_poa_, servant, "iiop://here:1");
    dispatcher->expect(c.act, forwarded.in());

    Add_Call call;
    EXPECT_EQ(c.expected,
              call.run(target.in(), ZOT::ZOT_CO_THRU_POA_STRATEGY, c.type));
    EXPECT_FALSE(call.watch.touched);
    EXPECT_EQ(0, servant.calls);
    EXPECT_EQ(c.calls, dispatcher->calls);
    EXPECT_EQ("add", dispatcher->seen_op);
    EXPECT_EQ(call.args, dispatcher->seen_args);
    EXPECT_EQ(c.type == ZOT::ZOT_TWOWAY_INVOCATION,
              dispatcher->seen_response_expected);
  }
}

// A call runs with its ORB's services as the thread's configuration and
// leaves the thread's own as it found it, whether that was another one or
// the ORB's already.
TEST_F(Collocated_Invocation_Test, TheCallRunsUnderItsORBsServices) {
  QEL_Service_Gestalt *const orbs = direct_->orb_core()->configuration();
  ASSERT_NE(nullptr, orbs);
  Servant_Double servant(RETURN);
  CORBA::Object_var target = collocated(direct_, servant, "iiop://here:1");
  auto call_from = [&](QEL_Service_Gestalt *before) {
    QEL_Service_Config_Guard current(before);
    servant.seen_configuration = nullptr;
    Add_Call call;
    EXPECT_EQ("returned 5", call.run(target.in(), ZOT::ZOT_CO_DIRECT_STRATEGY,
                                     ZOT::ZOT_TWOWAY_INVOCATION));
    EXPECT_EQ(orbs, servant.seen_configuration);
    EXPECT_EQ(before, QEL_Service_Config::current());
  };
  {
    SCOPED_TRACE("from another configuration");
    qel_test::Service_Scope other;
    ASSERT_NE(orbs, other.gestalt());
    call_from(other.gestalt());
  }
  {
    SCOPED_TRACE("from the ORB's own");
    call_from(orbs);
  }
}

} // namespace
