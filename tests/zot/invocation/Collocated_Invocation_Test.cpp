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
#include "zot/server/Request_Dispatcher.h"
#include "zot/requests/ServerRequest.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"

namespace {

template <int N> class Test_Exception : public CORBA::UserException {
public:
  static const char *id() {
    return N == 0 ? "IDL:Test/Declared:1.0" : "IDL:Test/Undeclared:1.0";
  }
  Test_Exception() : UserException(id(), N == 0 ? "Declared" : "Undeclared") {}
  void _raise() const override { throw *this; }
  void _zot_encode(ZOT_OutputCDR &) const override {}
  void _zot_decode(ZOT_InputCDR &) override {}
  CORBA::Exception *_zot_duplicate() const override {
    return new Test_Exception(*this);
  }
  static CORBA::UserException *alloc() { return new Test_Exception; }
};
using Declared = Test_Exception<0>;
using Undeclared = Test_Exception<1>;

// The operation `long add(in long a, in long b) raises (Declared)`.
const ZOT::Exception_Data add_exceptions[] = {
    {Declared::id(), &Declared::alloc, nullptr}};

// Arguments that note any attempt to marshal them: a collocated call
// hands them over as they are.
struct Marshal_Watch {
  bool touched = false;
};
class Long_In : public ZOT::InArgument {
public:
  Long_In(CORBA::Long value, Marshal_Watch &watch)
      : value(value), watch_(watch) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &) override {
    return watch_.touched = true, false;
  }
  const CORBA::Long value;

private:
  Marshal_Watch &watch_;
};
class Long_Ret : public ZOT::RetArgument {
public:
  explicit Long_Ret(Marshal_Watch &watch) : watch_(watch) {}
  CORBA::Boolean demarshal(ZOT_InputCDR &) override {
    return watch_.touched = true, false;
  }
  CORBA::Long value = 0;

private:
  Marshal_Watch &watch_;
};

enum Act {
  RETURN,
  RAISE_DECLARED,
  RAISE_UNDECLARED,
  RAISE_BAD_PARAM,
  RAISE_NON_CORBA,
  FORWARD
};

// A servant whose collocated upcall runs `add` or does what `act` says.
class Servant_Double : public ZOT_Abstract_ServantBase {
public:
  explicit Servant_Double(Act act) : act_(act) {}

  CORBA::Object_ptr forward_to = nullptr; // duplicated on each forward
  int calls = 0;
  // What the last upcall was given.
  CORBA::Object_ptr seen_target = nullptr;
  ZOT::Argument **seen_args = nullptr;
  int seen_count = 0;
  std::string seen_op;
  ZOT::Collocation_Strategy seen_strategy = ZOT::ZOT_CS_REMOTE_STRATEGY;
  // The calling thread's service configuration during the last upcall.
  QEL_Service_Gestalt *seen_configuration = nullptr;

  void _collocated_dispatch(CORBA::Object_ptr obj,
                            CORBA::Object_out forward_obj, bool &is_forwarded,
                            ZOT::Argument **args, int num_args, const char *op,
                            size_t op_len,
                            ZOT::Collocation_Strategy strategy) override {
    ++calls;
    seen_target = obj;
    seen_args = args;
    seen_count = num_args;
    seen_op.assign(op, op_len);
    seen_strategy = strategy;
    seen_configuration = QEL_Service_Config::current();
    if (act_ == FORWARD) {
      forward_obj = CORBA::Object::_duplicate(forward_to);
      is_forwarded = true;
      return;
    }
    run(args);
  }

  // `add`, or the exception `act` names.
  void run(ZOT::Argument **args) const {
    switch (act_) {
    case RETURN:
    case FORWARD:
      static_cast<Long_Ret *>(args[0])->value =
          static_cast<Long_In *>(args[1])->value +
          static_cast<Long_In *>(args[2])->value;
      return;
    case RAISE_DECLARED:
      throw Declared();
    case RAISE_UNDECLARED:
      throw Undeclared();
    case RAISE_BAD_PARAM:
      throw CORBA::BAD_PARAM(7, CORBA::COMPLETED_YES);
    case RAISE_NON_CORBA:
      throw std::runtime_error("not CORBA");
    }
  }

  CORBA::Boolean _is_a(const char *) override { return false; }
  CORBA::Boolean _non_existent() override { return false; }
  CORBA::InterfaceDef_ptr _get_interface() override { return nullptr; }
  CORBA::Object_ptr _get_component() override { return nullptr; }
  char *_repository_id() override { return nullptr; }
  void _add_ref() override {}
  void _remove_ref() override {}
  CORBA::ULong _refcount_value() const override { return 1; }
  ZOT_Stub *_create_stub() override { return nullptr; }
  int _find(const char *, ZOT_Skeleton &, size_t) override { return -1; }
  int _find(const char *, ZOT_Collocated_Skeleton &, ZOT::Collocation_Strategy,
            size_t) override {
    return -1;
  }
  void _dispatch(ZOT_ServerRequest &, void *) override {}
  const char *_interface_repository_id() const override { return nullptr; }

private:
  const Act act_;
};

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
    ZOT_MProfile profiles(1);
    profiles.give_profile(new zot_test::Named_Profile(endpoint));
    ZOT_Stub *const stub =
        orb->orb_core()->create_stub("IDL:Test/Calc:1.0", profiles);
    stub->servant_orb(orb);
    return CORBA::Object_var(new CORBA::Object(stub, true, &servant));
  }

  static inline CORBA::ORB_ptr direct_ = nullptr;
  static inline CORBA::ORB_ptr thru_poa_ = nullptr;
};

// One call of `add(2, 3)` through the invocation adapter.
struct Add_Call {
  Marshal_Watch watch;
  Long_Ret ret{watch};
  Long_In a{2, watch}, b{3, watch};
  ZOT::Argument *args[3] = {&ret, &a, &b};

  // What the call came to: "returned <value>" or the exception that
  // reached the caller.
  std::string run(CORBA::Object_ptr target, int opportunity,
                  ZOT::Invocation_Type type) {
    ZOT::Invocation_Adapter adapter(target, args, 3, "add", 3, opportunity,
                                    type);
    try {
      adapter.invoke(add_exceptions, 1);
      return "returned " + std::to_string(ret.value);
    } catch (const CORBA::SystemException &e) {
      char minor[16];
      std::snprintf(minor, sizeof minor, "0x%X", e.minor());
      return std::string(e._name()) + " " + minor +
             (e.completed() == CORBA::COMPLETED_MAYBE ? " MAYBE"
              : e.completed() == CORBA::COMPLETED_YES ? " YES"
                                                      : " NO");
    } catch (const CORBA::UserException &e) {
      return e._name();
    } catch (const std::exception &e) {
      return e.what();
    }
  }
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
