// omniORB 4.2.5's Echo client calling servants of our POAs over 127.0.0.1:
// a transient SYSTEM_ID child and a persistent USER_ID one (id "echo"),
// by IOR and by corbaloc with the escaped object key, with omniORB limited
// to GIOP 1.0, 1.1 and 1.2 in turn. Skipped when the peer was not built.

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Own_ORB.h"
#include "support/POA_Echo_Servant.h"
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
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PS::POA_var root = PS::POA::_narrow(obj.in());
    PS::POAManager_var manager = root->the_POAManager();
    manager->activate();
    PS::POA_var transient =
        root->create_POA("transient", manager.in(), CORBA::PolicyList());
    CORBA::PolicyList policies(2);
    policies.length(2);
    policies[0] = root->create_lifespan_policy(PS::PERSISTENT);
    policies[1] = root->create_id_assignment_policy(PS::USER_ID);
    PS::POA_var persistent =
        root->create_POA("persistent", manager.in(), policies);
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

    std::thread runner([&] { orb->run(); });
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
    orb->shutdown(true);
    runner.join();
  }
  orb->destroy();
}

} // namespace
