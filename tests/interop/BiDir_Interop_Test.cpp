// Bidirectional GIOP with omniORB 4.2.5 over GIOP 1.2, both ways: our
// server calls omniORB's client back over the connection the client
// opened (omniORB takes no connection of ours), and omniORB's server
// calls our client back over ours.

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/BiDir_Peer.h"
#include "support/Callback_Stub.h"
#include "support/Child_Process.h"
#include "support/Echo_Peer_Process.h"
#include "support/Open_Connections.h"
#include "zot/types/SystemException.h"

namespace {

using zot_test::Arrival;
using zot_test::BiDir_Peer;

bool have(const char *program) {
  return std::string(program).size() > 0 && ::access(program, X_OK) == 0;
}

// omniORB's client offers its listen points and takes no connection.
const std::vector<std::string> omni_client_options = {
    "-ORBofferBiDirectionalGIOP",
    "1",
    "-ORBclientTransportRule",
    "* unix,ssl,tcp,bidir",
    "-ORBendPoint",
    "giop:tcp:127.0.0.1:",
    "-ORBserverTransportRule",
    "* none"};

// What our server's call back gave: the text, or the exception's name.
std::string call_back(BiDir_Peer &server, const std::string &ior) {
  CORBA::Object_var obj = server.orb()->string_to_object(ior.c_str());
  Demo::Echo_var cb = Demo::Echo::_unchecked_narrow(obj.in());
  try {
    CORBA::String_var text = cb->echo_string("back");
    return text.in();
  } catch (const CORBA::SystemException &e) {
    return e._name();
  }
}

// Only a server under the policy takes omniORB's listen points; without
// it the call back needs a connection of its own, which omniORB refuses.
TEST(BiDir_Interop, OmniClientIsCalledBackOverItsConnection) {
  if (!have(QEL_OMNI_BIDIR_CLIENT))
    GTEST_SKIP() << "omniORB's bidirectional client was not built";
  struct Case {
    const char *name;
    CORBA::UShort server_policy;
    const char *waits;  // how long the peer stays for a call back
    const char *answer; // the connection refused: either failure
    const char *peer_saw;
  };
  const Case cases[] = {{"server BOTH", 1, "60", "back", "callbacks 1 back"},
                        {"server NORMAL", 0, "3", "FAILURE", "callbacks 0"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BiDir_Peer server("omni_bidir_server_side");
    ASSERT_TRUE(server.opened());
    server.validate_policy(c.server_policy);
    std::vector<std::string> args = {
        "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(server.port()) +
            "/echo",
        c.waits};
    args.insert(args.end(), omni_client_options.begin(),
                omni_client_options.end());
    int status = -1;
    std::string output;
    std::thread peer([&] {
      output = qel_test::run_program(QEL_OMNI_BIDIR_CLIENT, args, status, true);
    });
    const std::string ior = server.wait_for_text("IOR:");
    const std::string answer = ior.empty() ? "no IOR" : call_back(server, ior);
    peer.join();
    if (std::string(c.answer) == "FAILURE")
      EXPECT_TRUE(answer == "TRANSIENT" || answer == "COMM_FAILURE") << answer;
    else
      EXPECT_EQ(c.answer, answer);
    EXPECT_EQ(0, status) << output;
    EXPECT_NE(std::string::npos, output.find(c.peer_saw)) << output;
    // omniORB sends its listen points with its first Request.
    const std::vector<Arrival> seen = server.arrivals();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen[0].listen_points);
    EXPECT_EQ(c.server_policy == 1 ? 0 : -1, seen[0].bidir_flag);
  }
}

// omniORB's server, in a POA under the policy, calls our client back over
// the connection our client opened (a LocateRequest first, then the call,
// both with odd ids): our acceptor sees no connection.
TEST(BiDir_Interop, OmniServerCallsOurClientBackOverOurConnection) {
  if (!have(QEL_OMNI_BIDIR_SERVER))
    GTEST_SKIP() << "omniORB's bidirectional server was not built";
  zot_test::Echo_Peer_Process omni(QEL_OMNI_BIDIR_SERVER,
                                   {"-ORBacceptBiDirectionalGIOP", "1",
                                    "-ORBserverTransportRule",
                                    "* unix,ssl,tcp,bidir"});
  ASSERT_FALSE(omni.ior().empty());
  BiDir_Peer client("omni_bidir_client_side");
  ASSERT_TRUE(client.opened());
  client.validate_policy(1);
  const std::string own =
      "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(client.port()) + "/echo";
  CORBA::Object_var cb_obj = client.orb()->string_to_object(own.c_str());
  Demo::Echo_var cb = Demo::Echo::_unchecked_narrow(cb_obj.in());
  CORBA::Object_var obj = client.orb()->string_to_object(omni.ior().c_str());
  Demo::Callback_Server_var server =
      Demo::Callback_Server::_unchecked_narrow(obj.in());
  for (const char *text : {"first", "second"}) {
    CORBA::String_var answer = server->call_back(cb.in(), text);
    EXPECT_STREQ(text, answer.in());
  }
  EXPECT_TRUE(zot_test::connections_to(client.port()).empty());
  // The two calls back, and what omniORB asks before them.
  EXPECT_LE(2u, client.arrivals().size());
  for (const Arrival &a : client.arrivals(true)) {
    EXPECT_EQ(ZOT_CLIENT_ROLE, a.role);
    EXPECT_EQ(1, a.bidir_flag);
    EXPECT_EQ(1u, a.request_id & 1U) << a.request_id;
  }
}

} // namespace
