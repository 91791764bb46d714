// Requests over 127.0.0.1 from our Echo client to servants of our POAs: a
// transient SYSTEM_ID child and a persistent USER_ID one, both reached by
// the references the POAs make. A deactivated object is gone; a holding
// manager turns requests away until it is activated; after the server
// restarts on its endpoint, the persistent reference still works and the
// transient one names an object that no longer exists.

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Echo_Stub.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "support/Child_Process.h"
#include "support/ORB_Runners.h"
#include "support/Own_ORB.h"
#include "support/POA_Echo_Servant.h"
#include "support/Root_POA.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/portable_server/Current.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/requests/ServerRequest.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace PS = PortableServer;

namespace {

// Runs a server ORB and a client ORB in one process and sends each fixture call through both: a
// servant is activated in a server POA, its reference becomes a string, the client ORB turns that
// back into an object, and the stub calls over the wire. The server half can be stopped and
// started again while the client stays, which the restart case relies on. The hookless case does
// the same set-up inside a child process. The last test uses a single collocating ORB instead,
// where servants call each other directly and record which object id they see.
class POA_Request_Test : public ::testing::Test {
protected:
  void SetUp() override {
    start_server("iiop://127.0.0.1:0");
    // Neither ORB collocates: the calls go over the loopback connection.
    client_ = zot_test::own_orb("poa_client", {"-ORBCollocation", "NO"});
  }
  void TearDown() override {
    stop_server();
    client_->destroy();
  }

  void start_server(const std::string &endpoint,
                    std::vector<std::string> options = {},
                    bool keep_hook = true) {
    // Port 0 in the endpoint lets the system choose a free port; port() reads back the one chosen.
    options.insert(options.end(),
                   {"-ORBListenEndpoints", endpoint, "-ORBCollocation", "NO"});
    server_ = zot_test::own_orb("poa_server", options);
    // This must precede the creation of root_, so that the first POA already finds the ORB's
    // configuration without the service.
    if (!keep_hook)
      server_->orb_core()->configuration()->remove("ZOT_Network_Priority_Hook");
    root_ = zot_test::Root_POA(server_.in());
    // Both children share the Root POA's manager, so one hold_requests() or activate() governs
    // them together. The empty policy list means the defaults, TRANSIENT and SYSTEM_ID.
    transient_ =
        root_->create_POA("transient", root_.manager(), CORBA::PolicyList());
    CORBA::PolicyList policies(2);
    // The constructor argument only reserves room for two; the length is still 0 until set here,
    // and elements past the length may not be indexed.
    policies.length(2);
    policies[0] = root_->create_lifespan_policy(PS::PERSISTENT);
    policies[1] = root_->create_id_assignment_policy(PS::USER_ID);
    persistent_ = root_->create_POA("persistent", root_.manager(), policies);
    runner_.emplace(server_.in());
  }
  // Undoes start_server() in reverse: the runner ends first, then the POA references go, and the
  // ORB is destroyed last. client_ is left alone so that it can call a restarted server.
  void stop_server() {
    runner_.reset();
    transient_ = PS::POA::_nil();
    persistent_ = PS::POA::_nil();
    root_.reset();
    server_->destroy();
  }
  // The port the system gave the server's acceptor.
  std::string port() {
    ZOT_Acceptor_Registry *const registry =
        server_->orb_core()->lane_resources()->acceptor_registry();
    // The cast gives null when no acceptor has this tag or it is of another class, and port() then
    // answers "0". Call it while server_ is still running, since the acceptor belongs to that ORB.
    const auto *acceptor = dynamic_cast<ZOT_IIOP_Acceptor *>(
        registry->get_acceptor(IOP::TAG_INTERNET_IOP));
    return acceptor != nullptr
               ? std::to_string(acceptor->default_address().get_port_number())
               : std::string("0");
  }

  // Four octets with no terminating null. Using the same id before and after a restart is what
  // lets an old persistent reference find its object again.
  static PS::ObjectId echo_id() {
    PS::ObjectId id;
    id.length(4);
    id[0] = 'e', id[1] = 'c', id[2] = 'h', id[3] = 'o';
    return id;
  }

  // The client's view of `reference`, through its string form.
  Demo::Echo_var client_view(CORBA::Object_ptr reference) {
    CORBA::String_var ior = server_->object_to_string(reference);
    CORBA::Object_var obj = client_->string_to_object(ior.in());
    // _narrow may have to ask the server for the type, so tests obtain this view while the object
    // is active and the manager lets requests through.
    return Demo::Echo::_narrow(obj.in());
  }

  CORBA::ORB_var server_;
  CORBA::ORB_var client_;
  zot_test::Root_POA root_;
  PS::POA_var transient_;
  PS::POA_var persistent_;
  // Optional so that it can be ended before its ORB and built anew for the next one.
  std::optional<zot_test::ORB_Runners> runner_;
  zot_test::POA_Echo_Servant servant_;
};

TEST_F(POA_Request_Test, CallsReachServantsOfTransientAndPersistentPOAs) {
  PS::ObjectId_var id = transient_->activate_object(&servant_);
  CORBA::Object_var by_system_id = transient_->id_to_reference(id.in());
  // The default UNIQUE_ID policy limits a servant to one id within a POA, not across POAs, so
  // servant_ can be active in both at once.
  persistent_->activate_object_with_id(echo_id(), &servant_);
  CORBA::Object_var by_user_id = persistent_->id_to_reference(echo_id());

  for (CORBA::Object_ptr reference : {by_system_id.in(), by_user_id.in()}) {
    Demo::Echo_var echo = client_view(reference);
    ASSERT_FALSE(CORBA::is_nil(echo.in()));
    CORBA::String_var back = echo->echo_string("over the POA");
    EXPECT_STREQ("over the POA", back.in());
    // -2147483648 + 2147483647 = -1: both extremes of a 32-bit Long cross the connection, and the
    // sum does not overflow.
    EXPECT_EQ(-1, echo->add(INT_MIN, INT_MAX));
    echo->ping();
    EXPECT_TRUE(echo->_is_a("IDL:Demo/Echo:1.0"));
    EXPECT_FALSE(echo->_is_a("IDL:Demo/Other:1.0"));
    EXPECT_FALSE(echo->_non_existent());
  }
}

TEST_F(POA_Request_Test, ADeactivatedObjectIsGone) {
  PS::ObjectId_var id = transient_->activate_object(&servant_);
  CORBA::Object_var reference = transient_->id_to_reference(id.in());
  Demo::Echo_var echo = client_view(reference.in());
  ASSERT_FALSE(CORBA::is_nil(echo.in()));
  transient_->deactivate_object(id.in());
  try {
    echo->add(1, 2);
    ADD_FAILURE() << "a deactivated object answered";
  } catch (const CORBA::OBJECT_NOT_EXIST &ex) {
    EXPECT_EQ(0x4F4D0002u, ex.minor());
  }
}

TEST_F(POA_Request_Test, AHoldingManagerLetsCallsThroughOnceActivated) {
  PS::ObjectId_var id = transient_->activate_object(&servant_);
  CORBA::Object_var reference = transient_->id_to_reference(id.in());
  Demo::Echo_var echo = client_view(reference.in());
  ASSERT_FALSE(CORBA::is_nil(echo.in()));
  // The argument false means not waiting for requests in progress. The call below is not queued
  // until activation: it comes back with TRANSIENT, and the caller has to try again.
  root_.manager()->hold_requests(false);
  try {
    echo->add(1, 2);
    ADD_FAILURE() << "a holding POA served a call";
  } catch (const CORBA::TRANSIENT &ex) {
    EXPECT_EQ(0x5A4F0209u, ex.minor());
  }
  root_.manager()->activate();
  EXPECT_EQ(7, echo->add(3, 4));
}

TEST_F(POA_Request_Test,
       AfterARestartPersistentReferencesWorkAndTransientOnesAreGone) {
  PS::ObjectId_var id = transient_->activate_object(&servant_);
  CORBA::Object_var transient_ref = transient_->id_to_reference(id.in());
  persistent_->activate_object_with_id(echo_id(), &servant_);
  CORBA::Object_var persistent_ref = persistent_->id_to_reference(echo_id());
  // The strings hold no tie to the server's ORB, so they survive its destruction; the references
  // themselves are released before stop_server().
  CORBA::String_var transient_ior = server_->object_to_string(transient_ref);
  CORBA::String_var persistent_ior = server_->object_to_string(persistent_ref);
  transient_ref = CORBA::Object::_nil();
  persistent_ref = CORBA::Object::_nil();
  // The port has to be read before the server stops; listening on it again keeps the address
  // inside the old references valid.
  const std::string endpoint = "iiop://127.0.0.1:" + port();
  stop_server();

  start_server(endpoint);
  // With an object active in the new POA of the same name, the refusal below cannot come merely
  // from the POA being empty.
  PS::ObjectId_var again = transient_->activate_object(&servant_);
  persistent_->activate_object_with_id(echo_id(), &servant_);
  CORBA::Object_var obj = client_->string_to_object(persistent_ior.in());
  Demo::Echo_var persistent_echo = Demo::Echo::_unchecked_narrow(obj.in());
  EXPECT_EQ(9, persistent_echo->add(4, 5));
  obj = client_->string_to_object(transient_ior.in());
  // An unchecked narrow sends nothing, so the first request is add() inside the try block, where
  // the exception is expected.
  Demo::Echo_var transient_echo = Demo::Echo::_unchecked_narrow(obj.in());
  try {
    transient_echo->add(4, 5);
    ADD_FAILURE() << "a transient reference outlived its POA";
  } catch (const CORBA::OBJECT_NOT_EXIST &ex) {
    EXPECT_EQ(0x4F4D0002u, ex.minor());
  }
}

// The hook service removed from the configuration before the POAs exist:
// the POA has none, and remote requests are served all the same. The
// configuration is the process's: the case runs in a child.
class Hookless_Server_Test : public POA_Request_Test {
protected:
  // Empty, as is TearDown(), so that the parent process makes no ORB; the child does its own
  // set-up and clean-up.
  void SetUp() override {}
  void TearDown() override {}
};

TEST_F(Hookless_Server_Test, ServesRequests) {
  EXPECT_EQ(
      0, qel_test::run_in_child([this] {
        // Removed here from the process-wide configuration, and by the false argument below from
        // the one the server ORB uses.
        QEL_Service_Config::global()->remove("ZOT_Network_Priority_Hook");
        start_server("iiop://127.0.0.1:0", {}, false);
        client_ = zot_test::own_orb("poa_client", {"-ORBCollocation", "NO"});
        EXPECT_EQ(
            nullptr,
            dynamic_cast<ZOT_Root_POA *>(root_.in())->network_priority_hook());
        PS::ObjectId_var id = transient_->activate_object(&servant_);
        CORBA::Object_var reference = transient_->id_to_reference(id.in());
        Demo::Echo_var echo = client_view(reference.in());
        EXPECT_FALSE(CORBA::is_nil(echo.in()));
        // A plain check instead of ASSERT_FALSE, which returns without a value and so cannot be
        // used in a lambda returning int.
        if (!CORBA::is_nil(echo.in())) {
          EXPECT_EQ(3, echo->add(1, 2));
        }
        echo = Demo::Echo::_nil();
        reference = CORBA::Object::_nil();
        stop_server();
        client_->destroy();
        // Failures recorded in the child are unknown to the parent's test run, so the exit status
        // carries them across.
        return ::testing::Test::HasFailure() ? 1 : 0;
      }));
}

// Notes the POA current's object id around its add(), in which it calls
// `next` when it has one.
class Id_Recorder : public zot_test::POA_Echo_Servant {
public:
  explicit Id_Recorder(PS::Current_ptr current)
      : current_(PS::Current::_duplicate(current)) {}
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    before = id();
    CORBA::Long sum = a + b;
    // Only a servant with `next` set makes the nested call; the other returns its own sum, which
    // ends the chain.
    if (!CORBA::is_nil(next.in()))
      sum = next->add(a, b);
    after = id();
    return sum;
  }
  Demo::Echo_var next;
  std::string before;
  std::string after;

private:
  // Object ids are octets without a terminator, so the string is built from buffer and length.
  // Outside an upcall get_object_id() raises NoContext.
  std::string id() {
    PS::ObjectId_var seen = current_->get_object_id();
    return std::string(reinterpret_cast<const char *>(seen->get_buffer()),
                       seen->length());
  }
  PS::Current_var current_;
};

// A servant's collocated call through the POA to another object of its
// ORB, from the caller's thread: the inner upcall sees its own id, the
// outer one its own again afterwards, and no current is left behind.
TEST(POA_Collocated_Request, ANestedCallSeesTheInnerIdThenTheOuterOne) {
  CORBA::ORB_var orb = zot_test::own_orb("poa_nested");
  {
    // The block ends before orb->destroy(), so the references, the servants and the Root POA
    // holder are gone by then.
    const zot_test::Root_POA root(orb.in());
    CORBA::Object_var obj = orb->resolve_initial_references("POACurrent");
    PS::Current_var current = PS::Current::_narrow(obj.in());
    Id_Recorder outer(current.in());
    Id_Recorder inner(current.in());
    PS::ObjectId_var outer_id = root->activate_object(&outer);
    PS::ObjectId_var inner_id = root->activate_object(&inner);
    obj = root->id_to_reference(inner_id.in());
    outer.next = Demo::Echo::_narrow(obj.in());
    ASSERT_FALSE(CORBA::is_nil(outer.next.in()));
    obj = root->id_to_reference(outer_id.in());
    Demo::Echo_var echo = Demo::Echo::_narrow(obj.in());
    ASSERT_FALSE(CORBA::is_nil(echo.in()));
    // No runner serves this ORB, so the test depends on the call being made directly in this
    // thread.
    ASSERT_TRUE(echo->_is_collocated());
    // outer notes its id and calls inner, which computes 3 + 4 = 7; outer then notes its id again
    // and passes the 7 back.
    EXPECT_EQ(7, echo->add(3, 4));
    const std::string outer_text(
        reinterpret_cast<const char *>(outer_id->get_buffer()),
        outer_id->length());
    const std::string inner_text(
        reinterpret_cast<const char *>(inner_id->get_buffer()),
        inner_id->length());
    EXPECT_EQ(outer_text, outer.before);
    EXPECT_EQ(inner_text, inner.before);
    EXPECT_EQ(inner_text, inner.after);
    EXPECT_EQ(outer_text, outer.after);
    EXPECT_THROW(PS::ObjectId_var none = current->get_object_id(),
                 PS::Current::NoContext);
    outer.next = Demo::Echo::_nil();
    // The servants are local objects, destroyed at the end of the block before `root`, so the POA
    // must stop using them first.
    root->deactivate_object(outer_id.in());
    root->deactivate_object(inner_id.in());
  }
  orb->destroy();
}

} // namespace
