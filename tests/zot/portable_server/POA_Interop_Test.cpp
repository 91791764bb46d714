// omniORB 4.2.5's Echo client calling servants of our POAs over 127.0.0.1:
// a transient SYSTEM_ID child and a persistent USER_ID one (id "echo"),
// by IOR and by corbaloc with the escaped object key, with omniORB limited
// to GIOP 1.0, 1.1 and 1.2 in turn; what it sees of a holding manager, of
// an operation the servant does not have and of our server's restart.
// Skipped when the peer was not built.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/ORB_Runners.h"
#include "support/Own_ORB.h"
#include "support/POA_Echo_Servant.h"
#include "support/Root_POA.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/standard/ObjectKey.h"
#include "zot/transport/Acceptor_Registry.h"

namespace PS = PortableServer;

namespace {

bool have_peer() {
  return std::string(QEL_OMNI_ECHO_CLIENT).size() > 0 &&
         ::access(QEL_OMNI_ECHO_CLIENT, X_OK) == 0;
}

// Every octet of the key escaped, which any corbaloc reader accepts.
std::string escaped_key(CORBA::Object_ptr reference) {
  const std::unique_ptr<ZOT::ObjectKey> key(
      reference->_stubobj()->object_key());
  std::string text;
  for (CORBA::ULong i = 0; key && i < key->length(); ++i) {
    char octet[4];
    std::snprintf(octet, sizeof octet, "%%%02X", (*key)[i]);
    text += octet;
  }
  return text;
}

TEST(POA_Interop, OmniClientCallsServantsOfTransientAndPersistentPOAs) {
  if (!have_peer())
    GTEST_SKIP() << "omniORB's Echo client was not built";
  CORBA::ORB_var orb = zot_test::own_orb(
      "poa_interop", {"-ORBListenEndpoints", "iiop://127.0.0.1:0"});
  zot_test::POA_Echo_Servant servant;
  {
    const zot_test::Root_POA root(orb.in());
    PS::POA_var transient =
        root->create_POA("transient", root.manager(), CORBA::PolicyList());
    CORBA::PolicyList policies(2);
    policies.length(2);
    policies[0] = root->create_lifespan_policy(PS::PERSISTENT);
    policies[1] = root->create_id_assignment_policy(PS::USER_ID);
    PS::POA_var persistent =
        root->create_POA("persistent", root.manager(), policies);
    PS::ObjectId_var id = transient->activate_object(&servant);
    PS::ObjectId echo;
    echo.length(4);
    echo[0] = 'e', echo[1] = 'c', echo[2] = 'h', echo[3] = 'o';
    persistent->activate_object_with_id(echo, &servant);
    const CORBA::Object_var references[] = {transient->id_to_reference(id.in()),
                                            persistent->id_to_reference(echo)};

    ZOT_Acceptor_Registry *const registry =
        orb->orb_core()->lane_resources()->acceptor_registry();
    const auto *acceptor = dynamic_cast<ZOT_IIOP_Acceptor *>(
        registry->get_acceptor(IOP::TAG_INTERNET_IOP));
    ASSERT_NE(nullptr, acceptor);
    const std::string port =
        std::to_string(acceptor->default_address().get_port_number());

    zot_test::ORB_Runners runner(orb.in());
    for (const CORBA::Object_var &reference : references) {
      CORBA::String_var ior = orb->object_to_string(reference.in());
      const std::string key = escaped_key(reference.in());
      for (const char *version : {"1.0", "1.1", "1.2"}) {
        const std::string corbaloc = std::string("corbaloc:iiop:") + version +
                                     "@127.0.0.1:" + port + "/" + key;
        for (const std::string &address : {std::string(ior.in()), corbaloc}) {
          SCOPED_TRACE(std::string(version) + " " + address.substr(0, 40));
          int status = 0;
          const std::string output = qel_test::run_program(
              QEL_OMNI_ECHO_CLIENT,
              {"-ORBmaxGIOPVersion", version, address, "table"}, status, true);
          EXPECT_EQ(0, status) << output;
        }
      }
    }
    runner.stop();
  }
  orb->destroy();
}

// Our server with both POAs and one servant in each, served by a thread
// of its own; it can stop and start again on the same endpoint.
class Omni_Client_Test : public ::testing::Test {
protected:
  void SetUp() override {
    if (!have_peer())
      GTEST_SKIP() << "omniORB's Echo client was not built";
    start("iiop://127.0.0.1:0");
  }
  void TearDown() override {
    if (!CORBA::is_nil(orb_.in()))
      stop();
  }

  void start(const std::string &endpoint) {
    orb_ = zot_test::own_orb("poa_interop",
                             {"-ORBListenEndpoints", endpoint.c_str()});
    root_ = zot_test::Root_POA(orb_.in());
    PS::POA_var transient =
        root_->create_POA("transient", root_.manager(), CORBA::PolicyList());
    CORBA::PolicyList policies(2);
    policies.length(2);
    policies[0] = root_->create_lifespan_policy(PS::PERSISTENT);
    policies[1] = root_->create_id_assignment_policy(PS::USER_ID);
    PS::POA_var persistent =
        root_->create_POA("persistent", root_.manager(), policies);
    PS::ObjectId_var id = transient->activate_object(&servant_);
    PS::ObjectId echo;
    echo.length(4);
    echo[0] = 'e', echo[1] = 'c', echo[2] = 'h', echo[3] = 'o';
    persistent->activate_object_with_id(echo, &servant_);
    CORBA::Object_var made = transient->id_to_reference(id.in());
    transient_ior_ = ior_of(made.in());
    made = persistent->id_to_reference(echo);
    persistent_ior_ = ior_of(made.in());
    ZOT_Acceptor_Registry *const registry =
        orb_->orb_core()->lane_resources()->acceptor_registry();
    const auto *acceptor = dynamic_cast<ZOT_IIOP_Acceptor *>(
        registry->get_acceptor(IOP::TAG_INTERNET_IOP));
    ASSERT_NE(nullptr, acceptor);
    endpoint_ = "iiop://127.0.0.1:" +
                std::to_string(acceptor->default_address().get_port_number());
    runner_.emplace(orb_.in());
  }
  void stop() {
    runner_.reset();
    root_.reset();
    orb_->destroy();
    orb_ = CORBA::ORB::_nil();
  }

  std::string ior_of(CORBA::Object_ptr reference) {
    CORBA::String_var text = orb_->object_to_string(reference);
    return text.in();
  }

  // omniORB's client's one line for `command` on `ior`. It calls at once,
  // without first asking with a LocateRequest whether the object exists,
  // and gives up on a call unanswered for 20 s.
  static std::string omni(const std::string &ior, const char *command) {
    int status = 0;
    const std::string output = qel_test::run_program(
        QEL_OMNI_ECHO_CLIENT,
        {"-ORBverifyObjectExistsAndType", "0", "-ORBclientCallTimeOutPeriod",
         "20000", ior, command},
        status, true);
    EXPECT_EQ(0, status) << output;
    return output.substr(0, output.find('\n'));
  }

  CORBA::ORB_var orb_;
  zot_test::Root_POA root_;
  std::optional<zot_test::ORB_Runners> runner_;
  std::string transient_ior_;
  std::string persistent_ior_;
  std::string endpoint_;
  zot_test::POA_Echo_Servant servant_;
};

TEST_F(Omni_Client_Test, AHoldingManagerIsTransientUntilActivated) {
  root_.manager()->hold_requests(false);
  for (const std::string &ior : {transient_ior_, persistent_ior_})
    EXPECT_EQ("TRANSIENT 0x5a4f0209", omni(ior, "probe"));
  root_.manager()->activate();
  for (const std::string &ior : {transient_ior_, persistent_ior_})
    EXPECT_EQ("ok 5", omni(ior, "probe"));
}

// Shut down while the program still holds its ORB and POAs: the client is
// refused at once (TRANSIENT_ConnectFailed), not left waiting for a reply.
TEST_F(Omni_Client_Test, AfterAShutdownItIsRefusedAtOnce) {
  runner_->stop();
  for (const std::string &ior : {transient_ior_, persistent_ior_})
    EXPECT_EQ("TRANSIENT 0x41540002", omni(ior, "probe"));
}

TEST_F(Omni_Client_Test, AnUnknownOperationIsBadOperation) {
  for (const std::string &ior : {transient_ior_, persistent_ior_})
    EXPECT_EQ("BAD_OPERATION 0x00000000", omni(ior, "unknown"));
}

TEST_F(Omni_Client_Test, AfterARestartOnlyThePersistentReferenceWorks) {
  const std::string transient = transient_ior_;
  const std::string persistent = persistent_ior_;
  stop();
  start(endpoint_);
  EXPECT_EQ("ok 5", omni(persistent, "probe"));
  EXPECT_EQ("OBJECT_NOT_EXIST 0x4f4d0002", omni(transient, "probe"));
}

} // namespace
