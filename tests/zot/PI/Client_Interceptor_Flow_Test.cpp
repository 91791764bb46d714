// Client interceptors A, B and C registered with an ORB, around real calls:
// to the loopback Echo server and straight to a collocated servant, with
// no PICurrent slots and with two. What each interceptor saw, what reached
// the caller, and that the thread's PICurrent frame is the one it was
// before the call, whatever the outcome (each push popped exactly once).
// Also what an interceptor reads of the arguments and the result that the
// library's own holders carry, remote and collocated through the POA.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/Any_Text.h"
#include "support/Collocated_Servant.h"
#include "Echo_Stub.h"
#include "support/Echo_Test_Server.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Own_ORB.h"
#include "support/PICurrent_ORB.h"
#include "support/POA_Echo_Servant.h"
#include "support/Recording_Interceptor.h"
#include "support/Root_POA.h"
#include "support/Slot_Values.h"
#include "support/Test_Service.h"
#include "zot/PI/ClientRequestInterceptor_Adapter_Factory_Impl.h"
#include "zot/PI/ClientRequestInfo.h"
#include "zot/PI/PI_Exceptions.h"
#include "zot/PI/ProcessingModePolicy.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/requests/Basic_Arguments.h"

namespace {

using PortableInterceptor::ClientRequestInfo_ptr;
typedef std::function<void(ClientRequestInfo_ptr)> Action;

// "returned <value>" or the name of the exception that reached the caller.
template <class F> std::string outcome(F call) {
  try {
    return "returned " + std::to_string(call());
  } catch (const CORBA::Exception &e) {
    return e._name();
  }
}

// The client ORB: the interceptor library's adapter factory and a
// PICurrent with `slots` slots, registered as the library's initializer
// registry will register them.
class Client {
public:
  explicit Client(CORBA::ULong slots, const char *collocation = "direct") {
    orb_ = zot_test::own_orb(
        "client-interceptors",
        {"-ORBGestalt", "LOCAL", "-ORBCollocationStrategy", collocation});
    ZOT_ORB_Core &core = *orb_->orb_core();
    ok_ = core.configuration()->process_directive(factory_, false) == 0 &&
          core.configuration()->process_directive(loader_, false) == 0;
    zot_test::PICurrent_Loader_Double::core = &core;
    core.resolve_picurrent_i();
    current_ = dynamic_cast<ZOT::PICurrent *>(core.pi_current());
    if (current_ != nullptr)
      current_->initialize(slots);
  }
  ~Client() {
    if (orb_ != nullptr) {
      orb_->destroy();
      CORBA::release(orb_);
    }
  }

  bool ok() const { return ok_ && current_ != nullptr; }
  CORBA::ORB_ptr orb() const { return orb_; }
  ZOT::PICurrent &current() const { return *current_; }

private:
  QEL_Static_Svc_Descriptor factory_ = zot_test::service_descriptor<
      ZOT_ClientRequestInterceptor_Adapter_Factory_Impl>(
      "ClientRequestInterceptor_Adapter_Factory");
  QEL_Static_Svc_Descriptor loader_ =
      zot_test::service_descriptor<zot_test::PICurrent_Loader_Double>(
          "PICurrent_Loader");
  CORBA::ORB_ptr orb_ = nullptr;
  ZOT::PICurrent *current_ = nullptr;
  bool ok_ = false;
};

// One row: B's processing mode, what the interceptors do at which point,
// whether the call itself fails at the server, and what is expected for a
// remote and for a collocated call.
struct Case {
  const char *name;
  PortableInterceptor::ProcessingMode b_mode;
  // Set on A, B, C (in that order) by letter; may forward to `elsewhere`,
  // another reference to the call's object.
  std::function<void(std::vector<zot_test::Recording_Interceptor *> &,
                     CORBA::Object_ptr elsewhere)>
      arrange;
  bool server_fails;
  const char *remote_log;
  const char *collocated_log;
  const char *remote_outcome;
  const char *collocated_outcome;
};

template <class E> Action raise() {
  return [](ClientRequestInfo_ptr) { throw E(); };
}

const Case cases[] = {
    {"all run", PortableInterceptor::LOCAL_AND_REMOTE, nullptr, false,
     "sA sB sC rC rB rA", "sA sB sC rC rB rA", "returned 5", "returned 5"},
    {"B local only", PortableInterceptor::LOCAL_ONLY, nullptr, false,
     "sA sC rC rA", "sA sB sC rC rB rA", "returned 5", "returned 5"},
    {"B remote only", PortableInterceptor::REMOTE_ONLY, nullptr, false,
     "sA sB sC rC rB rA", "sA sC rC rA", "returned 5", "returned 5"},
    // B never completed send_request: only A hears of it.
    {"B's send_request raises", PortableInterceptor::LOCAL_AND_REMOTE,
     [](auto &i, CORBA::Object_ptr) {
       i[1]->at['s'] = raise<CORBA::TRANSIENT>();
     },
     false, "sA sB eA", "sA sB eA", "TRANSIENT", "TRANSIENT"},
    // Nothing is sent; the call starts again at the forward.
    {"B's send_request forwards once", PortableInterceptor::LOCAL_AND_REMOTE,
     [](auto &i, CORBA::Object_ptr target) {
       auto forwards = std::make_shared<int>(1);
       CORBA::Object_ptr const to = target;
       i[1]->at['s'] = [forwards, to](ClientRequestInfo_ptr) {
         if ((*forwards)-- > 0)
           throw PortableInterceptor::ForwardRequest(to);
       };
     },
     false, "sA sB oA sA sB sC rC rB rA", "sA sB oA sA sB sC rC rB rA",
     "returned 5", "returned 5"},
    {"C's receive_reply raises", PortableInterceptor::LOCAL_AND_REMOTE,
     [](auto &i, CORBA::Object_ptr) {
       i[2]->at['r'] = raise<CORBA::NO_PERMISSION>();
     },
     false, "sA sB sC rC eB eA", "sA sB sC rC eB eA", "NO_PERMISSION",
     "NO_PERMISSION"},
    {"the server fails", PortableInterceptor::LOCAL_AND_REMOTE, nullptr, true,
     "sA sB sC eC eB eA", "sA sB sC eC eB eA", "OBJECT_NOT_EXIST", "BAD_PARAM"},
    // The last exception raised wins.
    {"the server fails, B's receive_exception raises",
     PortableInterceptor::LOCAL_AND_REMOTE,
     [](auto &i, CORBA::Object_ptr) {
       i[1]->at['e'] = raise<CORBA::NO_PERMISSION>();
     },
     true, "sA sB sC eC eB eA", "sA sB sC eC eB eA", "NO_PERMISSION",
     "NO_PERMISSION"},
};

class Client_Interceptor_Flow
    : public ::testing::TestWithParam<std::tuple<CORBA::ULong, bool>> {
protected:
  CORBA::ULong slots() const { return std::get<0>(GetParam()); }
  bool remote() const { return std::get<1>(GetParam()); }

  // A reference to the Echo object (or to an object the server does not
  // have), or to a collocated servant published at `endpoint`.
  CORBA::Object_var target(CORBA::ORB_ptr orb,
                           zot_test::Servant_Double &servant, bool failing,
                           const char *endpoint = "iiop://here:1") {
    if (remote()) {
      const std::string text =
          "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(server.port()) +
          (failing ? "/nobody" : "/echo");
      return orb->string_to_object(text.c_str());
    }
    return zot_test::collocated_reference(orb, servant, endpoint);
  }

  // add(2, 3) on `obj`.
  std::string call(CORBA::Object_ptr obj) {
    if (remote()) {
      Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj);
      return outcome([&] { return echo->add(2, 3); });
    }
    zot_test::Add_Call add;
    ZOT::Invocation_Adapter adapter(obj, add.args, 3, "add", 3,
                                    ZOT::ZOT_CO_DIRECT_STRATEGY);
    return outcome([&] {
      adapter.invoke(zot_test::add_exceptions, 1);
      return add.ret.value;
    });
  }

  zot_test::Echo_Test_Server server;
};

TEST_P(Client_Interceptor_Flow, EachInterceptorSeesItsPoints) {
  ASSERT_TRUE(server.opened());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string log; // outlives the ORB, whose end destroys the interceptors
    Client client(slots());
    ASSERT_TRUE(client.ok());
    std::vector<PortableInterceptor::ClientRequestInterceptor_var> held;
    std::vector<zot_test::Recording_Interceptor *> interceptors;
    for (const char *name : {"A", "B", "C"}) {
      held.push_back(zot_test::recording_interceptor(name, log));
      interceptors.push_back(&zot_test::recording(held.back()));
    }
    CORBA::PolicyList b_mode(1);
    b_mode.length(1);
    b_mode[0] = new ZOT_ProcessingModePolicy(c.b_mode);
    ZOT_ORB_Core &core = *client.orb()->orb_core();
    core.add_interceptor(held[0].in());
    core.add_interceptor(held[1].in(), b_mode);
    core.add_interceptor(held[2].in());

    zot_test::Servant_Double servant(c.server_fails ? zot_test::RAISE_BAD_PARAM
                                                    : zot_test::RETURN);
    CORBA::Object_var obj = target(client.orb(), servant, c.server_fails);
    // Another reference to the same object, where forwards go.
    CORBA::Object_var again =
        target(client.orb(), servant, c.server_fails, "iiop://again:1");
    if (c.arrange)
      c.arrange(interceptors, again.in());

    // The thread's frame before the call, holding a value of its own.
    ZOT::PICurrent_Impl *frame = nullptr;
    if (slots() != 0) {
      client.current().set_slot(1, zot_test::short_any(7));
      frame = client.current().tsc();
    }
    EXPECT_EQ(call(obj.in()),
              remote() ? c.remote_outcome : c.collocated_outcome);
    EXPECT_EQ(log, remote() ? c.remote_log : c.collocated_log);
    if (slots() != 0) {
      EXPECT_EQ(client.current().tsc(), frame);
      EXPECT_EQ(zot_test::slot_value(client.current().get_slot(1)), 7);
    }
  }
}

TEST_P(Client_Interceptor_Flow, DestroyingTheORBDestroysTheInterceptors) {
  ASSERT_TRUE(server.opened());
  std::string log;
  {
    Client client(slots());
    ASSERT_TRUE(client.ok());
    for (const char *name : {"A", "B", "C"}) {
      auto held = zot_test::recording_interceptor(name, log);
      client.orb()->orb_core()->add_interceptor(held.in());
    }
    zot_test::Servant_Double servant(zot_test::RETURN);
    CORBA::Object_var obj = target(client.orb(), servant, false);
    EXPECT_EQ(call(obj.in()), "returned 5");
    log.clear();
  }
  EXPECT_EQ(log, "dA dB dC");
}

// The parameters an interceptor reads: mode and value of each.
std::string shown(const Dynamic::ParameterList &list) {
  static const char *const modes[] = {"in", "out", "inout"};
  std::string text;
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    text += std::string(i == 0 ? "" : ", ") + modes[list[i].mode] + " " +
            zot_test::any_text(list[i].argument);
  return text;
}

// An Echo servant whose `_get_component` answers `component`.
class Component_Echo : public zot_test::POA_Echo_Servant {
public:
  CORBA::Object_ptr _get_component() override {
    return CORBA::Object::_duplicate(component.in());
  }
  CORBA::Object_var component;
};

// A built-in operation called with the holders `Ret` gives: its result.
template <class Ret> Ret built_in(CORBA::Object_ptr obj, const char *name) {
  Ret ret;
  ZOT::Argument *args[] = {&ret};
  ZOT::Invocation_Adapter adapter(obj, args, 1, name, std::strlen(name),
                                  ZOT::ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
  return ret;
}

// Every call made with the library's holders (the Echo stub's, and the
// caller's holders the built-in skeletons fill through the POA): what an
// interceptor reads as the arguments at send_request and as the result
// at receive_reply, over the loopback and collocated through the POA.
TEST(Library_Holders, InterceptorsReadTheirValues) {
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  struct Row {
    const char *name;
    std::function<void(CORBA::Object_ptr)> call;
    const char *arguments;
    const char *result;
  };
  const Row rows[] = {
      {"add",
       [](CORBA::Object_ptr obj) {
         Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj);
         EXPECT_EQ(echo->add(2, 3), 5);
       },
       "in long 2, in long 3", "long 5"},
      {"echo_string",
       [](CORBA::Object_ptr obj) {
         Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj);
         CORBA::String_var back = echo->echo_string("hi");
         EXPECT_STREQ(back.in(), "hi");
       },
       "in string hi", "string hi"},
      {"_non_existent",
       [](CORBA::Object_ptr obj) {
         built_in<ZOT::Ret_Basic_Argument_T<CORBA::Boolean>>(obj,
                                                             "_non_existent");
       },
       "", "boolean false"},
      {"_component",
       [](CORBA::Object_ptr obj) {
         auto ret = built_in<
             ZOT::Ret_Object_Argument_T<CORBA::Object_ptr, CORBA::Object_var>>(
             obj, "_component");
         EXPECT_FALSE(CORBA::is_nil(ret.arg().in()));
       },
       "", "object"},
  };
  for (const bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "collocated through the POA");
    Component_Echo servant;
    std::string log;
    Client client(0, "thru_poa");
    ASSERT_TRUE(client.ok());
    PortableInterceptor::ClientRequestInterceptor_var held =
        zot_test::recording_interceptor("A", log);
    std::string arguments;
    std::string result;
    zot_test::recording(held).at['s'] = [&](ClientRequestInfo_ptr ri) {
      const std::unique_ptr<Dynamic::ParameterList> list(ri->arguments());
      arguments = shown(*list);
    };
    zot_test::recording(held).at['r'] = [&](ClientRequestInfo_ptr ri) {
      const std::unique_ptr<CORBA::Any> any(ri->result());
      result = zot_test::any_text(*any);
    };
    client.orb()->orb_core()->add_interceptor(held.in());

    zot_test::Root_POA root;
    CORBA::Object_var obj;
    if (remote) {
      server.add("holders", &servant);
      obj = client.orb()->string_to_object(
          server.ior("holders", Demo::Echo::repository_id).c_str());
    } else {
      root = zot_test::Root_POA(client.orb());
      obj = root.activate(&servant);
    }
    servant.component = CORBA::Object::_duplicate(obj.in());
    for (const Row &row : rows) {
      SCOPED_TRACE(row.name);
      log.clear();
      arguments = result = "not read";
      row.call(obj.in());
      EXPECT_EQ(log, "sA rA");
      EXPECT_EQ(arguments, row.arguments);
      EXPECT_EQ(result, row.result);
    }
    servant.component = CORBA::Object::_nil();
    if (!remote) {
      PortableServer::ObjectId_var id = root->servant_to_id(&servant);
      root->deactivate_object(id.in());
    }
  }
}

std::string
name_of(const ::testing::TestParamInfo<std::tuple<CORBA::ULong, bool>> &info) {
  return (std::get<1>(info.param) ? std::string("Loopback")
                                  : std::string("Collocated")) +
         std::to_string(std::get<0>(info.param)) + "Slots";
}

INSTANTIATE_TEST_SUITE_P(Calls, Client_Interceptor_Flow,
                         ::testing::Combine(::testing::Values(0U, 2U),
                                            ::testing::Bool()),
                         name_of);

} // namespace
