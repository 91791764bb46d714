// Calls on references whose servant lives in this process, through the
// POA and directly: the standard object operations and an IDL operation
// on an active, a deactivated and a never activated object; a holding
// manager; a direct call that the servant forwards, and one forwarded in a
// loop; the POA current and the servant's lifetime, which only calls
// through the POA have.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/Adder.h"
#include "support/Log_Capture.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/orb/ORB.h"
#include "zot/portable_server/Collocated_Object_Proxy_Broker.h"
#include "zot/portable_server/Current.h"
#include "zot/portable_server/ObjectId_Conversions.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/Policy_Skeleton.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;

namespace {

using zot_test::Adder;
using zot_test::Adder_Impl;

// An ORB collocating by `strategy` with its Root POA active; the servant
// is active under "live", "gone" was active and is deactivated, "never"
// names no servant.
class Collocated_ORB {
public:
  explicit Collocated_ORB(const std::string &strategy)
      : orb_(zot_test::own_orb("collocation",
                               {"-ORBCollocationStrategy", strategy})),
        root_(orb_.in()) {}
  ~Collocated_ORB() {
    root_.reset();
    orb_->destroy();
  }

  // A reference to `servant` under `id`, made while it is active.
  CORBA::Object_ptr activate(const char *id, PS::Servant servant) {
    PS::ObjectId_var oid = PS::string_to_ObjectId(id);
    root_->activate_object_with_id(oid.in(), servant);
    return root_->id_to_reference(oid.in());
  }
  void deactivate(const char *id) {
    PS::ObjectId_var oid = PS::string_to_ObjectId(id);
    root_->deactivate_object(oid.in());
  }
  CORBA::Object_ptr unactivated(const char *id) {
    PS::ObjectId_var oid = PS::string_to_ObjectId(id);
    return root_->create_reference_with_id(oid.in(), zot_test::adder_id);
  }
  PS::POA_ptr root() const { return root_.in(); }
  PS::POAManager_ptr manager() const { return root_.manager(); }
  CORBA::ORB_ptr orb() const { return orb_.in(); }

private:
  CORBA::ORB_var orb_;
  zot_test::Root_POA root_;
};

// What one operation came to: its result as text, or the exception's id
// and minor code.
template <class F> std::string outcome(F call) {
  try {
    return call();
  } catch (const CORBA::SystemException &ex) {
    char minor[16];
    std::snprintf(minor, sizeof minor, "%08X", ex.minor());
    return std::string(ex._name()) + " " + minor;
  }
}

constexpr const char *object_id = "IDL:omg.org/CORBA/Object:1.0";

std::string operations(CORBA::Object_ptr obj) {
  const std::unique_ptr<Adder> adder(Adder::narrow(obj));
  std::string all;
  // Not the reference's own type id, which the reference answers itself.
  all += outcome(
      [&] { return std::string(obj->_is_a(object_id) ? "true" : "false"); });
  all += " | " + outcome([&] {
           return std::string(obj->_non_existent() ? "true" : "false");
         });
  all += " | " + outcome([&] {
           CORBA::String_var id = obj->_repository_id();
           return std::string(id.in() != nullptr ? id.in() : "(null)");
         });
  all += " | " + outcome([&] { return std::to_string(adder->add(2, 3)); });
  return all;
}

TEST(Collocation, LoadingTheLibraryGivesCollocatedStubsItsBroker) {
  EXPECT_EQ(&_ZOT_collocation_Object_Proxy_Broker_Factory,
            _ZOT_Object_Proxy_Broker_Factory_function_pointer);
  ZOT::Object_Proxy_Broker *const broker =
      ZOT::the_zot_collocated_object_proxy_broker();
  EXPECT_EQ(broker, _ZOT_collocation_Object_Proxy_Broker_Factory());
  Adder_Impl servant;
  Collocated_ORB orb("thru_poa");
  CORBA::Object_var obj = orb.activate("adder", &servant);
  EXPECT_EQ(broker, obj->_stubobj()->object_proxy_broker());
}

TEST(Collocation, MatrixOfStrategiesOperationsAndServantStates) {
  const std::string alive = "true | false | IDL:Test/Adder:1.0 | 5";
  const std::string absent =
      "OBJECT_NOT_EXIST 4F4D0002 | true | (null) | OBJECT_NOT_EXIST 4F4D0002";
  struct Case {
    const char *strategy;
    const char *state;
    std::string expected;
  };
  const Case cases[] = {
      {"thru_poa", "active", alive},
      // Through the POA a deactivated object is gone ...
      {"thru_poa", "deactivated", absent},
      {"thru_poa", "null servant", absent},
      {"direct", "active", alive},
      // ... while a direct call goes to the servant the reference was
      // made with, past the POA.
      {"direct", "deactivated", alive},
      // Without a servant there is nothing to call directly.
      {"direct", "null servant", "false | true | (null) | INTERNAL 5A4F0011"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.strategy) + ", " + c.state);
    Adder_Impl servant;
    Collocated_ORB orb(c.strategy);
    CORBA::Object_var obj;
    const std::string state = c.state;
    if (state == "null servant") {
      obj = orb.unactivated("adder");
    } else {
      obj = orb.activate("adder", &servant);
      if (state == "deactivated")
        orb.deactivate("adder");
    }
    ASSERT_TRUE(obj->_is_collocated());
    EXPECT_EQ(c.expected, operations(obj.in()));
  }
}

// Asks the POA current (`current`, set by the test) for the request's
// object id on every call.
class Current_Asking_Adder : public Adder_Impl {
public:
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    try {
      PS::ObjectId_var id = current->get_object_id();
      CORBA::String_var text = PS::ObjectId_to_string(id.in());
      asked = text.in();
    } catch (const PS::Current::NoContext &) {
      asked = "NoContext";
      throw;
    }
    return Adder_Impl::add(a, b);
  }

  PS::Current_ptr current = PS::Current::_nil();
  std::string asked = "not asked";
};

// A direct call (under "direct", and under "best" on a reference that
// carries its servant) passes no POA, so the POA current has no request:
// the servant gets NoContext, a user exception the operation does not
// declare, which its caller sees as UNKNOWN. Through the POA the current
// names the object.
TEST(Collocation, ThePOACurrentKnowsOnlyCallsThroughThePOA) {
  struct Case {
    const char *strategy;
    bool carries_servant; // id_to_reference; else create_reference_with_id
    const char *asked;
    const char *outcome;
  };
  const Case cases[] = {
      {"thru_poa", true, "adder", "5"},
      {"direct", true, "NoContext", "UNKNOWN 4F4D0001 COMPLETED_MAYBE"},
      {"best", true, "NoContext", "UNKNOWN 4F4D0001 COMPLETED_MAYBE"},
      {"best", false, "adder", "5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.strategy) +
                 (c.carries_servant ? ", servant carried" : ", id only"));
    Current_Asking_Adder servant;
    Collocated_ORB orb(c.strategy);
    CORBA::Object_var current_object =
        orb.orb()->resolve_initial_references("POACurrent");
    PS::Current_var current = PS::Current::_narrow(current_object.in());
    servant.current = current.in();
    CORBA::Object_var carried = orb.activate("adder", &servant);
    CORBA::Object_var obj = c.carries_servant
                                ? CORBA::Object::_duplicate(carried.in())
                                : orb.unactivated("adder");
    const std::unique_ptr<Adder> adder(Adder::narrow(obj.in()));
    std::string outcome;
    try {
      outcome = std::to_string(adder->add(2, 3));
    } catch (const CORBA::SystemException &ex) {
      char minor[16];
      std::snprintf(minor, sizeof minor, "%08X", ex.minor());
      outcome = std::string(ex._name()) + " " + minor +
                (ex.completed() == CORBA::COMPLETED_MAYBE ? " COMPLETED_MAYBE"
                                                          : " other");
    }
    EXPECT_EQ(c.asked, servant.asked);
    EXPECT_EQ(c.outcome, outcome);
  }
}

// Sets a flag of the test's when deleted.
class Watched_Adder : public Adder_Impl {
public:
  explicit Watched_Adder(bool &deleted) : deleted_(deleted) {}
  ~Watched_Adder() override { deleted_ = true; }

private:
  bool &deleted_;
};

// A collocated reference names its servant without holding a reference to
// it: deactivation drops the POA's, the last, and the servant is deleted
// while a reference made for direct calls still names it (a call there
// would read freed memory; none is made). Through the POA the call finds
// the object gone.
TEST(Collocation, AReferenceDoesNotKeepItsServantAlive) {
  for (const char *strategy : {"thru_poa", "direct", "best"}) {
    SCOPED_TRACE(strategy);
    bool deleted = false;
    Collocated_ORB orb(strategy);
    auto *const servant = new Watched_Adder(deleted);
    CORBA::Object_var obj = orb.activate("adder", servant);
    servant->_remove_ref(); // the POA's is the last
    const auto named = reinterpret_cast<std::uintptr_t>(obj->_servant());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(
                  static_cast<ZOT_Abstract_ServantBase *>(servant)),
              named);
    orb.deactivate("adder");
    EXPECT_TRUE(deleted);
    EXPECT_EQ(named, reinterpret_cast<std::uintptr_t>(obj->_servant()));
    if (std::string(strategy) == "thru_poa") {
      const std::unique_ptr<Adder> adder(Adder::narrow(obj.in()));
      EXPECT_EQ("OBJECT_NOT_EXIST 4F4D0002",
                outcome([&] { return std::to_string(adder->add(2, 3)); }));
    }
  }
}

// One call of `op` on `obj` through the POA with the caller's `args`.
void invoke_thru_poa(CORBA::Object_ptr obj, const char *op,
                     ZOT::Argument **args, int count) {
  ZOT::Invocation_Adapter adapter(obj, args, count, op, std::strlen(op),
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
}

TEST(Collocation, BuiltInSkeletonsWorkOnTheCallersHoldersThroughThePOA) {
  Adder_Impl servant;
  Collocated_ORB orb("thru_poa");
  CORBA::Object_var obj = orb.activate("adder", &servant);

  ZOT::Ret_Basic_Argument_T<CORBA::Boolean> is_a;
  ZOT::In_Basic_Argument_T<const char *> id(zot_test::adder_id);
  ZOT::Argument *is_a_args[] = {&is_a, &id};
  invoke_thru_poa(obj.in(), "_is_a", is_a_args, 2);
  EXPECT_TRUE(is_a.retn());

  ZOT::Ret_Basic_Argument_T<CORBA::Boolean> gone;
  gone.arg() = true;
  ZOT::Argument *gone_args[] = {&gone};
  invoke_thru_poa(obj.in(), "_non_existent", gone_args, 1);
  EXPECT_FALSE(gone.retn());

  ZOT::Ret_String_Argument repository_id;
  ZOT::Argument *id_args[] = {&repository_id};
  invoke_thru_poa(obj.in(), "_repository_id", id_args, 1);
  CORBA::String_var text = repository_id.retn();
  EXPECT_STREQ(zot_test::adder_id, text.in());

  // Holders of other types, or too few of them, are refused before the
  // servant runs.
  ZOT::Ret_Basic_Argument_T<CORBA::Long> wrong;
  ZOT::Argument *wrong_args[] = {&wrong, &id};
  EXPECT_THROW(invoke_thru_poa(obj.in(), "_is_a", wrong_args, 2),
               CORBA::BAD_PARAM);
  EXPECT_THROW(invoke_thru_poa(obj.in(), "_is_a", is_a_args, 1),
               CORBA::BAD_PARAM);
  ZOT::Argument *short_add[] = {&wrong};
  EXPECT_THROW(invoke_thru_poa(obj.in(), "add", short_add, 1),
               CORBA::BAD_PARAM);
  EXPECT_EQ(0, servant.calls);
}

TEST(Collocation, AHoldingManagerTurnsCallsThroughThePOAAway) {
  Adder_Impl servant;
  Collocated_ORB orb("thru_poa");
  CORBA::Object_var obj = orb.activate("adder", &servant);
  orb.manager()->hold_requests(false);
  const std::unique_ptr<Adder> adder(Adder::narrow(obj.in()));
  EXPECT_THROW(adder->add(2, 3), CORBA::TRANSIENT);
  EXPECT_THROW(obj->_is_a(object_id), CORBA::TRANSIENT);
  EXPECT_EQ(0, servant.calls);
  orb.manager()->activate();
  EXPECT_EQ(5, adder->add(2, 3));
}

// A strategy the stub or the reference cannot follow is an INTERNAL error
// whose cause the log names even at the default debug level.
TEST(Collocation, AStrategyTheCallCannotFollowIsNamedInTheLog) {
  const int debug_level = ZOT_debug_level;
  ZOT_debug_level = 0;
  struct Case {
    const char *state;
    std::string cause;
  };
  const Case cases[] = {
      {"active", "operation 'add': its stub allows no direct call, which "
                 "-ORBCollocationStrategy direct asks for\n"},
      {"null servant",
       "operation 'add': -ORBCollocationStrategy direct calls the servant "
       "the reference was made with, and this reference has none\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    Adder_Impl servant;
    Collocated_ORB orb("direct");
    CORBA::Object_var obj = std::string(c.state) == "active"
                                ? orb.activate("adder", &servant)
                                : orb.unactivated("adder");
    ZOT::Ret_Basic_Argument_T<CORBA::Long> ret;
    ZOT::In_Basic_Argument_T<CORBA::Long> a(2), b(3);
    ZOT::Argument *args[] = {&ret, &a, &b};
    qel_test::Quiet_Log quiet;
    const std::string raised = outcome([&] {
      if (std::string(c.state) == "active")
        invoke_thru_poa(obj.in(), "add", args, 3);
      else
        std::unique_ptr<Adder>(Adder::narrow(obj.in()))->add(2, 3);
      return std::string("returned");
    });
    EXPECT_EQ("INTERNAL 5A4F0011", raised);
    EXPECT_EQ("Invocation_Adapter::collocation_strategy, request for direct "
              "collocation without needed collocation opportunity.\n" +
                  c.cause,
              quiet.text());
    EXPECT_EQ(0, servant.calls);
  }
  ZOT_debug_level = debug_level;
}

TEST(Collocation, DirectCallOfABuiltInOperationIsABadOperation) {
  Adder_Impl servant;
  Collocated_ORB orb("direct");
  CORBA::Object_var obj = orb.activate("adder", &servant);
  ZOT::Ret_Basic_Argument_T<CORBA::Boolean> ret;
  ZOT::In_Basic_Argument_T<const char *> id(zot_test::adder_id);
  ZOT::Argument *args[] = {&ret, &id};
  CORBA::Object_var forward;
  bool forwarded = false;
  try {
    servant._collocated_dispatch(obj.in(), forward.out(), forwarded, args, 2,
                                 "_is_a", 5, ZOT::ZOT_CS_DIRECT_STRATEGY);
    ADD_FAILURE() << "no BAD_OPERATION";
  } catch (const CORBA::BAD_OPERATION &ex) {
    EXPECT_EQ(0x4F4D0002u, ex.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, ex.completed());
  }
  // A known operation through another strategy has no direct skeleton.
  EXPECT_THROW(servant._collocated_dispatch(obj.in(), forward.out(), forwarded,
                                            args, 2, "add", 3,
                                            ZOT::ZOT_CS_THRU_POA_STRATEGY),
               CORBA::BAD_OPERATION);
  EXPECT_FALSE(forwarded);
}

TEST(Collocation, ADirectForwardSetsTheFlagAndTheCallRestartsThere) {
  Adder_Impl first;
  Adder_Impl second(100);
  Collocated_ORB orb("direct");
  CORBA::Object_var to_first = orb.activate("first", &first);
  CORBA::Object_var to_second = orb.activate("second", &second);
  first.forward_to = CORBA::Object::_duplicate(to_second.in());

  ZOT::Ret_Basic_Argument_T<CORBA::Long> ret;
  ZOT::In_Basic_Argument_T<CORBA::Long> a(2), b(3);
  ZOT::Argument *args[] = {&ret, &a, &b};
  CORBA::Object_var forward;
  bool forwarded = false;
  first._collocated_dispatch(to_first.in(), forward.out(), forwarded, args, 3,
                             "add", 3, ZOT::ZOT_CS_DIRECT_STRATEGY);
  EXPECT_TRUE(forwarded);
  EXPECT_TRUE(forward->_is_equivalent(to_second.in()));
  EXPECT_EQ(forward.in(), to_second.in()); // a duplicate, the caller's

  const std::unique_ptr<Adder> adder(Adder::narrow(to_first.in()));
  EXPECT_EQ(105, adder->add(2, 3));
  EXPECT_EQ(2, first.calls);
  EXPECT_EQ(1, second.calls);
}

// A servant that forwards every call to its own object: the call follows
// 32 forwards, then raises TRANSIENT. The servant gives in after 200
// calls, so that a client without the bound fails instead of hanging.
TEST(Collocation, AForwardLoopEndsInTransient) {
  struct Looping_Adder : Adder_Impl {
    CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
      if (calls == 200)
        forward_to = CORBA::Object::_nil();
      return Adder_Impl::add(a, b);
    }
  } servant;
  Collocated_ORB orb("direct");
  CORBA::Object_var obj = orb.activate("loop", &servant);
  servant.forward_to = CORBA::Object::_duplicate(obj.in());
  const std::unique_ptr<Adder> adder(Adder::narrow(obj.in()));
  try {
    adder->add(2, 3);
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::TRANSIENT &ex) {
    EXPECT_EQ(0x5A4F00A8u, ex.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, ex.completed());
  }
  EXPECT_EQ(33, servant.calls);
  servant.forward_to = CORBA::Object::_nil();
  // The call kept no reference to the object it was forwarded to.
  EXPECT_EQ(1u, obj->_refcount_value());
}

// A CORBA::Policy servant in this process, both ways.
class Local_Policy : public POA_CORBA::Policy {
public:
  CORBA::PolicyType policy_type() override { return 77; }
  CORBA::Policy_ptr copy() override { return _this(); }
  void destroy() override { ++destroyed; }
  int destroyed = 0;
};

TEST(Collocation, PolicyOperationsBothWays) {
  for (const char *strategy : {"thru_poa", "direct"}) {
    SCOPED_TRACE(strategy);
    Local_Policy servant;
    Collocated_ORB orb(strategy);
    CORBA::Object_var obj = orb.activate("policy", &servant);
    CORBA::Policy_var policy = CORBA::Policy::_narrow(obj.in());
    ASSERT_FALSE(CORBA::is_nil(policy.in()));
    EXPECT_EQ(77u, policy->policy_type());
    CORBA::Policy_var copy = policy->copy();
    ASSERT_FALSE(CORBA::is_nil(copy.in()));
    EXPECT_EQ(77u, copy->policy_type());
    policy->destroy();
    EXPECT_EQ(1, servant.destroyed);
  }
}

} // namespace
